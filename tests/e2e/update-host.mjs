// A local HTTPS update host for the real program: a test certificate authority made with
// openssl, a server certificate for 127.0.0.1 and localhost, and the CA bundle that the
// program trusts when it runs with it bind-mounted over the system's (startProgram's
// caBundle); hosts in this process or in one of their own; builds of the program pointed at
// such a host; minisign keys and signatures; the update view on the screen; and what the
// update tests (update-check, update-refused, update-install) share.
import { execFile, execFileSync, fork } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import {
  root, dark, waitFor, x, sleep, scratch, ocr, makeHome, startProgram, closeAll, QUIET_SETTINGS,
} from './program.mjs';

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
// recorded ({url, headers, at}) before `handler(req, res)` answers it. It runs in this
// process: while a blocking call (execFileSync: a screenshot, xdotool) holds the process, it
// answers nothing. A test that makes such calls while the program asks uses startHost.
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

// A local host on 127.0.0.1:port in a process of its own (answering-host.mjs), which
// answers at once whatever this process is doing: HTTPS with the CA's server certificate, or
// plain HTTP when `ca` is null. It answers each path (the URL without its query) as the test
// last set it (`answers` at the start: {path: reply}), 404 for the rest; `headers` go with
// every answer. Returns {proc, requests (filled as they come: {url, headers, at}),
// answer(path, reply), held(), release(), close()}, all but proc and requests async: a reply
// is {status (200), headers, body} or {hold: true} (the request is held unanswered); held()
// tells of each held request whether it still waits; release() ends them. A call to a host
// whose process has ended rejects; close() ends the process whatever its last answer.
export async function startHost(ca, port, { headers, answers = {} } = {}) {
  const child = fork(path.join(root, 'tests/e2e/answering-host.mjs'), [], {
    serialization: 'advanced',
    stdio: ['ignore', 'inherit', 'inherit', 'ipc'],
  });
  const requests = [];
  const waiting = new Map();
  let next = 0;
  // Why the host takes no more calls, once it does not: every call waiting and every later
  // one rejects with it.
  let gone = null;
  const end = (error) => {
    gone ??= error;
    for (const { reject } of waiting.values()) reject(gone);
    waiting.clear();
  };
  const exited = new Promise((resolve) => child.on('exit', resolve));
  exited.then(() => end(new Error('the host process ended')));
  // A process that could not be started (it has no pid, and no exit will come) or a channel
  // that broke: not an error thrown at the test.
  child.on('error', end);
  child.on('message', (m) => {
    if (m.op === 'request') return requests.push({ url: m.url, headers: m.headers, at: m.at });
    const call = waiting.get(m.id);
    if (!call) return;
    waiting.delete(m.id);
    if (m.error) call.reject(new Error(m.error));
    else call.resolve(m.value);
  });
  const call = (op, args = {}) =>
    new Promise((resolve, reject) => {
      if (gone) return reject(gone);
      const id = ++next;
      waiting.set(id, { resolve, reject });
      // A channel closed under the message: the host is as good as gone.
      child.send({ op, id, ...args }, (e) => e && end(e));
    });
  // Ends the process: without its channel it exits by itself; killed when it would not.
  const stop = async () => {
    if (child.pid === undefined) return;
    if (child.connected) child.disconnect();
    else if (child.exitCode === null && child.signalCode === null) child.kill();
    await exited;
  };
  try {
    await call('listen', { port, key: ca?.key, cert: ca?.cert, headers });
    for (const [urlPath, reply] of Object.entries(answers)) await call('answer', { path: urlPath, reply });
  } catch (e) {
    await stop();
    throw e;
  }
  return {
    proc: child,
    requests,
    answer: (urlPath, reply) => call('answer', { path: urlPath, reply }),
    held: () => call('held'),
    release: () => call('release'),
    // Throws what the host answered to its closing, once the process has ended; a host that
    // had already ended has nothing to close.
    async close() {
      const failure = await call('close').then(() => null, (e) => (e === gone ? null : e));
      await stop();
      if (failure) throw failure;
    },
  };
}

// A build of the program with its own build-time settings in `dir` (a relative dir is taken
// under build/), linked against the libraries that build/ holds (scripts/build-variant.sh):
// a few seconds the first time, rebuilt only where the settings or build/ changed. Test files
// side by side may ask for the same one. Returns the binary.
export function testBuild(dir, settings) {
  const [args, binary] = variant(dir, settings);
  try {
    execFileSync(args[0], args.slice(1), { stdio: ['ignore', 'ignore', 'pipe'] });
  } catch (e) {
    throw new Error(`building ${binary} failed:\n${e.stderr}`);
  }
  return binary;
}

// testBuild without holding this process, so that several build at once.
export async function testBuildAsync(dir, settings) {
  const [args, binary] = variant(dir, settings);
  try {
    await execFileAsync(args[0], args.slice(1));
  } catch (e) {
    throw new Error(`building ${binary} failed:\n${e.stderr}`);
  }
  return binary;
}

function variant(dir, settings) {
  dir = path.resolve(root, 'build', dir);
  const defs = Object.entries(settings).map(([k, v]) => `-D${k}=${v}`);
  return [[path.join(root, 'scripts/build-variant.sh'), dir, ...defs], path.join(dir, 'varrow-beacon')];
}

// A minisign key pair kept in `dir` (build/e2e-minisign by default; the same key across
// runs, so the test builds stay built): {pubBase64, sign(file, trustedComment) -> base64
// of the .minisig}.
export function minisignKey(dir = path.join(root, 'build', 'e2e-minisign')) {
  const pub = path.join(dir, 'test.pub');
  const sec = path.join(dir, 'test.key');
  const made = () => fs.existsSync(pub) && fs.existsSync(sec);
  if (!made()) {
    // Made aside and renamed into place: test files side by side may ask for it at once, and
    // all of them must get the same key.
    fs.mkdirSync(path.dirname(dir), { recursive: true });
    const aside = fs.mkdtempSync(`${dir}.new-`);
    execFileSync('minisign', ['-G', '-W', '-p', path.join(aside, 'test.pub'), '-s', path.join(aside, 'test.key')],
      { stdio: 'ignore' });
    try {
      fs.renameSync(aside, dir);
    } catch {
      // Another file's key came first, or a run that was cut short left half of one.
      if (!made()) {
        fs.rmSync(dir, { recursive: true, force: true });
        fs.renameSync(aside, dir);
      }
      fs.rmSync(aside, { recursive: true, force: true });
    }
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

// The second line of the update view (a strip from updateView), as OCR reads it.
export const viewText = (view) => ocr(view.file, 150, 40, 380, 30, 7).replace(/\s+/g, ' ').trim();

// Waits for the update view without the button whose second line reads `pattern`; the text
// read is its `read`.
export const failureView = (name, pattern) =>
  waitFor(async () => {
    const view = await updateView(name, { button: false });
    view.read = viewText(view);
    return pattern.test(view.read) && view;
  }, 30000, `the update view reading ${pattern}`);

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

// "Обновить" in the offered update's view, then the update view after "Устанавливаю
// обновление…" once it has changed to the outcome: "Не удалось обновиться" with the
// command's rejection text, which is read back from the screen into `detail` (the texts are
// English). A refusal that may come before "Устанавливаю обновление…" could be seen is told
// by its text instead: the first view without the button whose second line reads `reading`.
export async function clickUpdateUntilRefused(name, { reading } = {}) {
  const view = await updateView(`${name}-available`, { button: true });
  await clickUpdate(view);
  if (reading) {
    const refused = await failureView(`${name}-refused`, reading);
    refused.detail = refused.read;
    return refused;
  }
  const installing = await updateView(`${name}-installing`, { button: false });
  const refused = await waitFor(async () => {
    const now = await updateView(`${name}-refused`, { button: false });
    return now.text !== installing.text && now;
  }, 60000, 'the refusal in the update view');
  refused.detail = viewText(refused);
  return refused;
}

// ---- the program file that an update replaces ----------------------------------------------

// Steady colours (no breathing) so the accent button can be found; no settings window.
export const UPDATE_SETTINGS = QUIET_SETTINGS.replace('"breathe":true', '"breathe":false');

// Starts a copy of `binary` as the program file an update replaces: "varrow-beacon" in
// `appDir` (the folder "app" of the fresh home by default; `prepare(appDir)` runs once the
// copy is there), in a fresh home with its own temporary folder, trusting the test CA `ca`.
// Returns startProgram's object with appDir, program and tmp.
export async function startCopyIn(binary, { ca, appDir, prepare } = {}) {
  const home = makeHome({ settings: UPDATE_SETTINGS });
  appDir ??= path.join(home.dir, 'app');
  fs.mkdirSync(appDir, { recursive: true });
  const program = path.join(appDir, 'varrow-beacon');
  // Written rather than copied: FAT (through FUSE) has neither the kernel's file copy nor
  // modes to change.
  fs.writeFileSync(program, fs.readFileSync(binary), { mode: 0o755 });
  await prepare?.(appDir);
  const tmp = path.join(home.dir, 'tmp');
  fs.mkdirSync(tmp);
  x('xdotool', ['mousemove', '960', '700']);
  const p = await startProgram({ home, binary: program, caBundle: ca.bundle, env: { TMPDIR: tmp } });
  return Object.assign(p, { appDir, program, tmp });
}

// ---- the update tests' set-up (update-check, update-refused, update-install) ----------------

// The update host that the update tests' builds ask, and a plain HTTP host that would serve
// the same feed and package in the clear.
export const UPDATE_PORT = 47831;
export const UPDATE_BASE = `https://127.0.0.1:${UPDATE_PORT}`;
export const PLAIN_BASE = 'http://127.0.0.1:47832';

// The feed's offer of `version`: the package at `url`, signed with `signature`.
export const offering = (version, signature, url = `${UPDATE_BASE}/pkg`) =>
  JSON.stringify({ version, platforms: { 'linux-x86_64': { url, signature } } });

// What the update tests share: the test CA and minisign key (`ca`, `key`); the builds of
// 0.1.1 (`oldBinary`), 0.2.0 (`newBinary`) and one whose update host is plain http
// (`insecureBinary`), all pointed at UPDATE_BASE and the key; the 0.2.0 program as a package
// in the CA's folder (`packageFile`) and its signature (`goodSignature`); the update host
// (`host`, from startHost) and the plain one (`plain`), which would serve the good offer and
// package but must never be asked. feed(reply) and pkg(bytes) set what the update host
// answers for the feed (a JSON reply: {status, headers, body} or {hold: true}) and the
// package (until then: 204 and nothing); offer(file) has the host offer 0.2.0 as `file`,
// signed for that version; feedRequests() are the feed requests it had;
// startCopy(binary, name) runs a copy of a build; close() ends the hosts.
export async function prepareUpdateTests() {
  const ca = makeTestCa();
  // What is made, ended by close() or at once when a later step fails (closeAll).
  const made = [() => ca.remove()];
  try {
    const key = minisignKey();
    const common = { VB_UPDATE_BASE: UPDATE_BASE, VB_MINISIGN_PUBKEY: key.pubBase64 };
    const [oldBinary, newBinary, insecureBinary] = await Promise.all([
      testBuildAsync('e2e-update', common),
      testBuildAsync('e2e-update-next', { ...common, VB_VERSION: '0.2.0' }),
      testBuildAsync('e2e-update-http', { ...common, VB_UPDATE_BASE: `http://127.0.0.1:${UPDATE_PORT}` }),
    ]);
    const packageFile = path.join(ca.dir, 'varrow-beacon-0.2.0');
    fs.copyFileSync(newBinary, packageFile);
    const goodSignature = key.sign(packageFile, 'version:0.2.0');
    const feedReply = (reply) =>
      reply.hold ? reply : { ...reply, headers: { 'Content-Type': 'application/json', ...reply.headers } };
    const pkgReply = (bytes) => ({ headers: { 'Content-Type': 'application/octet-stream' }, body: bytes });
    const host = await startHost(ca, UPDATE_PORT, { answers: { '/latest.json': feedReply({ status: 204 }) } });
    made.push(() => host.close());
    const plain = await startHost(null, Number(new URL(PLAIN_BASE).port), {
      answers: {
        '/latest.json': feedReply({ body: offering('0.2.0', goodSignature) }),
        '/pkg': pkgReply(fs.readFileSync(packageFile)),
      },
    });
    made.push(() => plain.close());
    const u = {
      ca, key, oldBinary, newBinary, insecureBinary, packageFile, goodSignature, host, plain,
      feed: (reply) => host.answer('/latest.json', feedReply(reply)),
      pkg: (bytes) => host.answer('/pkg', pkgReply(bytes)),
      async offer(file) {
        await u.pkg(fs.readFileSync(file));
        await u.feed({ status: 200, body: offering('0.2.0', key.sign(file, 'version:0.2.0')) });
      },
      feedRequests: () => host.requests.filter((r) => r.url === '/latest.json'),
      // A copy of `binary` as the program file an update replaces (startCopyIn).
      async startCopy(binary, name) {
        const p = await startCopyIn(binary, { ca });
        return Object.assign(p, { name, startedAt: Date.now() });
      },
      close: () => closeAll(made),
    };
    return u;
  } catch (e) {
    await closeAll(made).catch(() => {});
    throw e;
  }
}

export const sha = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
export const running = (p) => p.proc.exitCode === null && p.proc.signalCode === null;

// "Проверить обновления" in the tray menu (`items` from menuItems), clicked.
export const trayCheck = (watcher, items) =>
  watcher.request({ op: 'event', id: items['Проверить обновления'], event: 'clicked' });
