// A local HTTPS update host for the real program: a test certificate authority made with
// openssl, a server certificate for 127.0.0.1 and localhost, and the CA bundle that the
// program trusts when it runs with it bind-mounted over the system's (startProgram's
// caBundle); builds of the program pointed at such a host; minisign keys and signatures.
import { execFile, execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { root, dark, waitFor, x, sleep, scratch } from './program.mjs';

const execFileAsync = promisify(execFile);

export const SYSTEM_BUNDLE = '/etc/ssl/certs/ca-certificates.crt';

const openssl = (args, cwd) => execFileSync('openssl', args, { cwd, stdio: ['ignore', 'ignore', 'pipe'] });

// A fresh CA and server certificate in a temporary folder:
// {dir, key, cert, ca, bundle (system bundle + the test CA), remove()}.
export function makeTestCa() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vb-test-ca-'));
  openssl(['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-days', '2',
    '-subj', '/CN=Varrow Beacon test CA', '-keyout', 'ca.key', '-out', 'ca.pem'], dir);
  openssl(['req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-subj', '/CN=127.0.0.1',
    '-keyout', 'server.key', '-out', 'server.csr'], dir);
  fs.writeFileSync(path.join(dir, 'server.ext'),
    'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n');
  openssl(['x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
    '-days', '2', '-extfile', 'server.ext', '-out', 'server.pem'], dir);
  const bundle = path.join(dir, 'bundle.crt');
  fs.writeFileSync(bundle, fs.readFileSync(SYSTEM_BUNDLE, 'utf8') + '\n' + fs.readFileSync(path.join(dir, 'ca.pem'), 'utf8'));
  return {
    dir,
    key: fs.readFileSync(path.join(dir, 'server.key')),
    cert: fs.readFileSync(path.join(dir, 'server.pem')),
    ca: fs.readFileSync(path.join(dir, 'ca.pem')),
    bundle,
    remove: () => fs.rmSync(dir, { recursive: true, force: true }),
  };
}

// An HTTPS server on 127.0.0.1:port with the CA's server certificate; every request is
// recorded ({url, headers, at}) before `handler(req, res)` answers it.
export function serveHttps(ca, port, handler) {
  const requests = [];
  const server = https.createServer({ key: ca.key, cert: ca.cert }, (req, res) => {
    requests.push({ url: req.url, headers: req.headers, at: Date.now() });
    handler(req, res);
  });
  return new Promise((resolve, reject) => {
    server.on('error', reject);
    server.listen(port, '127.0.0.1', () =>
      resolve({
        server,
        requests,
        close: () => {
          server.closeAllConnections();
          return new Promise((r) => server.close(r));
        },
      }));
  });
}

// A build of the program with its own build-time settings in `dir` (a relative dir is taken
// under build/), linked against the libraries that build/ holds (scripts/build-variant.sh):
// a few seconds the first time, rebuilt only where the settings or build/ changed. Test files
// side by side may ask for the same one. Returns the binary.
export function testBuild(dir, settings) {
  dir = path.resolve(root, 'build', dir);
  const defs = Object.entries(settings).map(([k, v]) => `-D${k}=${v}`);
  try {
    execFileSync(path.join(root, 'scripts/build-variant.sh'), [dir, ...defs], { stdio: ['ignore', 'ignore', 'pipe'] });
  } catch (e) {
    throw new Error(`building ${dir} failed:\n${e.stderr}`);
  }
  return path.join(dir, 'varrow-beacon');
}

// A minisign key pair kept in `dir` (build/e2e-minisign by default; the same key across
// runs, so the test builds stay built): {pubBase64, sign(file, trustedComment) -> base64
// of the .minisig}.
export function minisignKey(dir = path.join(root, 'build', 'e2e-minisign')) {
  const pub = path.join(dir, 'test.pub');
  const sec = path.join(dir, 'test.key');
  if (!fs.existsSync(pub) || !fs.existsSync(sec)) {
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(dir, { recursive: true });
    execFileSync('minisign', ['-G', '-W', '-p', pub, '-s', sec], { stdio: 'ignore' });
  }
  return {
    pubBase64: fs.readFileSync(pub).toString('base64'),
    sign(file, trustedComment) {
      const sig = `${file}.minisig`;
      fs.rmSync(sig, { force: true });
      execFileSync('minisign', ['-S', '-s', sec, '-m', file, '-x', sig, '-t', trustedComment], { stdio: 'ignore' });
      return fs.readFileSync(sig).toString('base64');
    },
  };
}

// ---- the beacon's update view on the screen (1920 x 1080, the beacon at the top centre) -----

// The update view is 420 x 66 at the top of the beacon window (x 750..1170, y 10..76).
const VIEW = { left: 750, right: 1170, top: 10, bottom: 76, row: 43 };
const near = (a, b, tol = 6) => Math.abs(a - b) <= tol;
const accent = ([r, g, b]) => near(r, 198, 30) && near(g, 107, 30) && near(b, 61, 30);

// The strip above the beacon window's top edge (x 640..1280, y 0..120), read straight as RGB
// without blocking this process (a local update host in it keeps answering meanwhile), and
// what it shows. Cheap enough to catch a view that stays 3.5 s on a loaded machine.
const STRIP = { x: 640, width: 640, height: 120 };

async function grabStrip() {
  const { stdout } = await execFileAsync(
    'import',
    ['-window', 'root', '-crop', `${STRIP.width}x${STRIP.height}+${STRIP.x}+0`, '+repage', '-depth', '8', 'rgb:-'],
    { encoding: 'buffer', maxBuffer: 1 << 24 },
  );
  return stdout;
}

// Keeps a grabbed strip as PNG, for a look.
export function saveStrip(raw, file) {
  execFileSync('convert', ['-size', `${STRIP.width}x${STRIP.height}`, '-depth', '8', 'rgb:-', file], { input: raw });
  return file;
}

export async function updateShot() {
  const raw = await grabStrip();
  const at = (px, py) => {
    const i = (py * STRIP.width + (px - STRIP.x)) * 3;
    return [raw[i], raw[i + 1], raw[i + 2]];
  };
  // The dark shape's extent on a row (the update view's or the resting pill's middle row)
  // and on the centre column.
  const extent = (row) => {
    const xs = [];
    for (let px = STRIP.x; px < STRIP.x + STRIP.width; px++) if (dark(at(px, row))) xs.push(px);
    return xs.length ? xs.at(-1) - xs[0] + 1 : 0;
  };
  const ys = [];
  for (let py = 0; py < STRIP.height; py++) if (dark(at(960, py))) ys.push(py);
  // The last run of accent pixels inside the view, away from its rim, bridging the gaps of
  // the dark letters: the "Обновить" button (the first is the glyph's disc).
  const runs = [];
  for (let px = VIEW.left + 20; px < VIEW.right - 20; px++) {
    if (!accent(at(px, VIEW.row))) continue;
    if (runs.length && px - runs.at(-1).at(-1) <= 15) runs.at(-1).push(px);
    else runs.push([px]);
  }
  const button = runs.length > 1 ? runs.at(-1) : [];
  const text = raw.subarray(3 * STRIP.width * 18, 3 * STRIP.width * 68);
  return {
    raw,
    width: extent(VIEW.row),
    pillWidth: extent(29),
    height: ys.length ? ys.at(-1) - ys[0] + 1 : 0,
    button: button.length > 20 ? Math.round((button[0] + button.at(-1)) / 2) : null,
    text: crypto.createHash('sha256').update(text).digest('hex'),
  };
}

// Waits for the update view (its size), with or without the "Обновить" button.
// The strip is kept as update-NAME.png in this run's folder (scratch).
export async function updateView(name, { button }) {
  const s = await waitFor(async () => {
    const s = await updateShot();
    return near(s.width, 420) && near(s.height, 66) && !!s.button === button && s;
  }, 30000, `the update view (${name})`);
  s.file = saveStrip(s.raw, scratch(`update-${name}.png`));
  return s;
}

// Waits for the resting pill (its size).
export async function restingPill(name) {
  const s = await waitFor(async () => {
    const s = await updateShot();
    return near(s.pillWidth, 190, 8) && near(s.height, 38) && s;
  }, 60000, `the resting pill (${name})`);
  s.file = saveStrip(s.raw, scratch(`update-${name}.png`));
  return s;
}

// Clicks "Обновить" in `view` (from updateView) and, unless `leave` is false, moves the
// pointer away again; returns the time of the click (performance.now()).
export async function clickUpdate(view, { leave = true } = {}) {
  x('xdotool', ['mousemove', String(view.button), String(VIEW.row)]);
  await sleep(600); // the page makes the window take the mouse once the pointer is at the pill
  const at = performance.now();
  x('xdotool', ['click', '1']);
  if (leave) {
    await sleep(300);
    x('xdotool', ['mousemove', '960', '700']);
  }
  return at;
}
