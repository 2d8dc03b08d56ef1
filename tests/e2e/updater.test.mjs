// The self-updater of the real program against a local HTTPS update host (a test CA that
// the program trusts, builds pointed at the host with a test minisign key): the background
// check 15 s after start, the tray item and "Проверить" reporting every outcome, a
// start refused for a feed in the clear, a feed or package in the clear refused, a silent
// host that holds nothing but its own checks, a tampered package refused, a package for
// another machine refused before anything is written, a program that cannot start replaced
// by the previous one again, and a good package that replaces the program and comes back as
// the new version, one instance on the bus.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import {
  startProgram, makeHome, waitFor, findWindows, screenshot, x, sleep, QUIET_SETTINGS,
  SETTINGS_NAME, BEACON_NAME, programEnv, waitForEndpoint, scratch, ocr, inputShape, move, shot,
  shapeSize, near, PILL, FAR,
} from './program.mjs';
import {
  makeTestCa, serveHttps, testBuild, minisignKey, updateView, restingPill, clickUpdate,
} from './update-host.mjs';
import { busNames, startWatcher, menuItems } from './tray-host.mjs';

const PORT = 47831;
const BASE = `https://127.0.0.1:${PORT}`;
// A plain HTTP host that would serve the same feed and package in the clear.
const PLAIN_PORT = 47832;
const PLAIN = `http://127.0.0.1:${PLAIN_PORT}`;
const INSECURE_TEXT =
  'Varrow Beacon не запустился: The configured updater endpoint must use a secure protocol like `https`.';

// Steady colours (no breathing) so the accent button can be found; no settings window.
const SETTINGS = QUIET_SETTINGS.replace('"breathe":true', '"breathe":false');

let ca;
let key;
let oldBinary;
let newBinary;
let insecureBinary;
let packageFile;
let goodSignature;
let aarch64File;
let noInterpreterFile;
let host;
let plain;
const plainRequests = [];
// Feed requests the host keeps unanswered (an answer {hold: true}), as a stalled host does.
const held = [];
// What the update host answers, changed by each test: `feed` (a function of the request:
// {status, headers, body} or {hold: true}) and `pkg` (the package's bytes).
let feed = () => ({ status: 204 });
let pkg = Buffer.alloc(0);

const offering = (version, signature, url = `${BASE}/pkg`) =>
  JSON.stringify({ version, platforms: { 'linux-x86_64': { url, signature } } });

before(async () => {
  ca = makeTestCa();
  key = minisignKey();
  const common = { VB_UPDATE_BASE: BASE, VB_MINISIGN_PUBKEY: key.pubBase64 };
  oldBinary = testBuild('e2e-update', common);
  newBinary = testBuild('e2e-update-next', { ...common, VB_VERSION: '0.2.0' });
  insecureBinary = testBuild('e2e-update-http', { ...common, VB_UPDATE_BASE: `http://127.0.0.1:${PORT}` });
  packageFile = path.join(ca.dir, 'varrow-beacon-0.2.0');
  fs.copyFileSync(newBinary, packageFile);
  goodSignature = key.sign(packageFile, 'version:0.2.0');
  // The new program as a build for AArch64 would label itself (e_machine 183), and one whose
  // program interpreter (PT_INTERP) names a file that does not exist: the kernel refuses to
  // start either (ENOEXEC, ENOENT).
  aarch64File = patchedCopy(newBinary, 'varrow-beacon-aarch64', (b) => b.writeUInt16LE(183, 18));
  noInterpreterFile = patchedCopy(newBinary, 'varrow-beacon-no-interpreter', (b) => {
    const at = interpreterOffset(b);
    const wanted = b.toString('latin1', at, b.indexOf(0, at));
    const missing = '/nonexistent/ld.so'.padEnd(wanted.length, 'x');
    assert.equal(missing.length, wanted.length);
    b.write(missing, at, 'latin1');
  });
  host = await serveHttps(ca, PORT, (req, res) => {
    if (req.url === '/latest.json') {
      const answer = feed(req);
      if (answer.hold) return held.push(res);
      res.writeHead(answer.status, { 'Content-Type': 'application/json', ...answer.headers });
      return res.end(answer.body ?? '');
    }
    if (req.url === '/pkg') {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      return res.end(pkg);
    }
    res.writeHead(404);
    res.end();
  });
  plain = http.createServer((req, res) => {
    plainRequests.push(req.url);
    if (req.url === '/latest.json') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      return res.end(offering('0.2.0', goodSignature));
    }
    res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
    res.end(pkg);
  });
  await new Promise((resolve) => plain.listen(PLAIN_PORT, '127.0.0.1', resolve));
});

after(async () => {
  for (const res of held.splice(0)) res.destroy();
  await host?.close();
  plain?.closeAllConnections();
  await new Promise((r) => (plain ? plain.close(r) : r()));
  ca?.remove();
});

// A copy of `binary` in the test CA's folder, its bytes changed by `edit`.
function patchedCopy(binary, name, edit) {
  const bytes = Buffer.from(fs.readFileSync(binary));
  edit(bytes);
  const file = path.join(ca.dir, name);
  fs.writeFileSync(file, bytes);
  return file;
}

// Where the program interpreter's path starts in a 64-bit little-endian ELF file.
function interpreterOffset(b) {
  const phoff = Number(b.readBigUInt64LE(32));
  const phentsize = b.readUInt16LE(54);
  for (let i = 0; i < b.readUInt16LE(56); i++) {
    const ph = phoff + i * phentsize;
    if (b.readUInt32LE(ph) === 3) return Number(b.readBigUInt64LE(ph + 8));
  }
  throw new Error('no PT_INTERP');
}

const sha = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
const feedRequests = () => host.requests.filter((r) => r.url === '/latest.json');

// A copy of `binary` in a folder of its own (the file an update replaces), run in a fresh
// home with its own temporary folder, trusting the test CA.
async function startCopy(binary, name) {
  const home = makeHome({ settings: SETTINGS });
  const appDir = path.join(home.dir, 'app');
  fs.mkdirSync(appDir);
  const program = path.join(appDir, 'varrow-beacon');
  fs.copyFileSync(binary, program);
  fs.chmodSync(program, 0o755);
  const tmp = path.join(home.dir, 'tmp');
  fs.mkdirSync(tmp);
  x('xdotool', ['mousemove', '960', '700']);
  const p = await startProgram({ home, binary: program, caBundle: ca.bundle, env: { TMPDIR: tmp } });
  p.appDir = appDir;
  p.program = program;
  p.tmp = tmp;
  p.name = name;
  p.startedAt = Date.now();
  return p;
}

const running = (p) => p.proc.exitCode === null && p.proc.signalCode === null;
const exeLink = (p) => fs.readlinkSync(`/proc/${p.proc.pid}/exe`);

// "Обновить" in the offered update's view, then the update view after "Устанавливаю
// обновление…" once it has changed to the outcome: "Не удалось обновиться" with the
// command's rejection text, which is read back from the screen (the texts are English).
async function clickUpdateUntilRefused(name) {
  const view = await updateView(`${name}-available`, { button: true });
  await clickUpdate(view);
  const installing = await updateView(`${name}-installing`, { button: false });
  const refused = await waitFor(async () => {
    const now = await updateView(`${name}-refused`, { button: false });
    return now.text !== installing.text && now;
  }, 60000, 'the refusal in the update view');
  // The view's second line, in the saved strip (the view is at 110..530 x 10..76 in it).
  refused.detail = ocr(refused.file, 110, 40, 420, 36, 7);
  return refused;
}

// ---- tests ---------------------------------------------------------------------------------

test('a build whose update host is not https does not start, and writes nothing', async () => {
  const home = makeHome();
  const p = await startProgram({ home, binary: insecureBinary });
  try {
    const code = await Promise.race([p.exited, sleep(20000).then(() => 'still running')]);
    assert.notEqual(code, 0);
    assert.notEqual(code, 'still running');
    assert.equal(p.stderr().trim(), INSECURE_TEXT);
    assert.ok(!fs.existsSync(home.settingsFile), 'no settings file may be written');
    assert.deepEqual(findWindows('^Varrow Beacon'), []);
  } finally {
    await p.stop();
    fs.rmSync(home.dir, { recursive: true, force: true });
  }
});

test('a newer version on the feed is announced 15 s after start-up', async () => {
  feed = () => ({ status: 200, body: offering('v0.2.0', goodSignature) });
  const before = feedRequests().length;
  const p = await startCopy(oldBinary, 'background');
  try {
    await restingPill('background-rest');
    const first = await waitFor(() => feedRequests()[before], 60000, 'the first background check');
    const after = first.at - p.startedAt;
    assert.ok(after >= 14500, `the first check came ${after} ms after start`);
    assert.equal(first.headers.accept, 'application/json');
    assert.equal(first.headers['user-agent'], 'varrow-beacon/0.1.1');
    await updateView('background-available', { button: true });
    assert.ok(running(p));
  } finally {
    await p.stop();
  }
});

test('the tray item and "Проверить" report "none" and "error"', async () => {
  feed = () => ({ status: 204 });
  const before = feedRequests().length;
  const p = await startCopy(oldBinary, 'manual');
  const watcher = startWatcher(p.bus.address);
  try {
    await watcher.event('registered');
    const items = await menuItems(watcher);
    await restingPill('manual-rest');
    // The background check finds nothing and says nothing.
    await waitFor(() => feedRequests().length > before, 60000, 'the background check');
    await sleep(2000);
    await restingPill('manual-quiet');

    const outcomes = {};
    const check = async (name, answer, start) => {
      feed = () => answer;
      const count = feedRequests().length;
      await start();
      await waitFor(() => feedRequests().length > count, 20000, `the check of ${name}`);
      outcomes[name] = await updateView(name, { button: false });
      await restingPill(`${name}-after`);
    };
    const tray = () => watcher.request({ op: 'event', id: items['Проверить обновления'], event: 'clicked' });
    await check('tray-none', { status: 204 }, tray);
    await check('tray-error', { status: 500 }, tray);

    await watcher.request({ op: 'call', interface: 'org.kde.StatusNotifierItem', method: 'Activate', signature: '(ii)', args: [0, 0] });
    await waitFor(() => findWindows(SETTINGS_NAME, { onlyVisible: true })[0], 20000, 'the settings window');
    await sleep(3000); // its page is written and laid out
    x('xdotool', ['mousemove', '960', '700']);
    for (let i = 0; i < 15; i++) x('xdotool', ['click', '5']);
    await sleep(1000);
    // "Проверить" at the foot of the scrolled page (window at 720,150, 480 x 780).
    const button = async () => {
      x('xdotool', ['mousemove', '1106', '809']);
      x('xdotool', ['click', '1']);
    };
    await check('settings-none', { status: 204 }, button);
    screenshot(scratch('update-settings-none-page.png'));
    await check('settings-error', { status: 200, body: 'not json' }, button);
    screenshot(scratch('update-settings-error-page.png'));

    // Each outcome came with its own texts (the error ones with the failure's text).
    assert.notEqual(outcomes['tray-none'].text, outcomes['tray-error'].text);
    assert.notEqual(outcomes['settings-none'].text, outcomes['settings-error'].text);
    assert.notEqual(outcomes['tray-error'].text, outcomes['settings-error'].text);
    assert.ok(running(p));
  } finally {
    await watcher.stop();
    await p.stop();
  }
});

// The second line of the update view (a strip from updateView), as OCR reads it.
const viewText = (view) => ocr(view.file, 150, 40, 380, 30, 7).replace(/\s+/g, ' ').trim();

// Waits for the update view without the button whose second line reads `pattern`.
const failureView = (name, pattern) =>
  waitFor(async () => {
    const view = await updateView(name, { button: false });
    view.read = viewText(view);
    return pattern.test(view.read) && view;
  }, 30000, `the update view reading ${pattern}`);

const trayCheck = (watcher, items) =>
  watcher.request({ op: 'event', id: items['Проверить обновления'], event: 'clicked' });

test('a feed redirected to plain http is not followed: the check reports the redirect failure', async () => {
  feed = () => ({ status: 302, headers: { Location: `${PLAIN}/latest.json` } });
  const before = feedRequests().length;
  const p = await startCopy(oldBinary, 'redirect-plain');
  const watcher = startWatcher(p.bus.address);
  try {
    await watcher.event('registered');
    const items = await menuItems(watcher);
    // The background check meets the same redirect: no offer, so nothing is shown.
    await waitFor(() => feedRequests().length > before, 60000, 'the background check');
    await sleep(2000);
    await restingPill('redirect-plain-quiet');
    const count = feedRequests().length;
    await trayCheck(watcher, items);
    await waitFor(() => feedRequests().length > count, 20000, 'the manual check');
    const view = await failureView('redirect-plain-error', /error following redirect for url/);
    assert.doesNotMatch(view.read, /http:\/\//, `the URL asked for is named: ${view.read}`);
    assert.deepEqual(plainRequests, [], 'nothing may be asked in the clear');
    assert.ok(running(p));
  } finally {
    await watcher.stop();
    await p.stop();
  }
});

test('a package offered in plain http is never fetched: "Обновить" fails and the program stays', async () => {
  pkg = fs.readFileSync(packageFile);
  feed = () => ({ status: 200, body: offering('0.2.0', goodSignature, `${PLAIN}/pkg`) });
  const p = await startCopy(oldBinary, 'plain-package');
  const before = sha(p.program);
  try {
    const view = await updateView('plain-package-available', { button: true });
    await clickUpdate(view);
    // "Не удалось обновиться" with the HTTP layer's text naming the package's URL.
    await failureView('plain-package-refused', /error sending request for url \(http/);
    assert.deepEqual(plainRequests, [], 'nothing may be fetched in the clear');
    assert.ok(running(p));
    assert.equal(sha(p.program), before);
    assert.deepEqual(fs.readdirSync(p.appDir), ['varrow-beacon']);
    assert.deepEqual(fs.readdirSync(p.tmp), []);
  } finally {
    await p.stop();
  }
});

// The home view (420 x 198 from the window's top centre, 10 px down) and its settings button
// at its top right.
const HOME_MIDDLE = 10 + 198 / 2;
const SETTINGS_BUTTON = [1136, 50];

test('a host that stays silent holds only its own checks: the home view still opens the settings', async () => {
  feed = () => ({ hold: true });
  const p = await startCopy(oldBinary, 'silent');
  const watcher = startWatcher(p.bus.address);
  const from = held.length;
  try {
    await watcher.event('registered');
    const items = await menuItems(watcher);
    await restingPill('silent-rest');
    await trayCheck(watcher, items);
    await trayCheck(watcher, items);
    await waitFor(() => held.length >= from + 2, 20000, 'two checks held by the silent host');

    const id = findWindows(BEACON_NAME)[0];
    move(PILL.cx, PILL.cy);
    await waitFor(() => inputShape(id).count === 1, 20000, 'the beacon to take the mouse');
    x('xdotool', ['click', '1']);
    await waitFor(() => {
      const [w, h] = shapeSize(shot('updater-silent-home'), HOME_MIDDLE);
      return w && h && near(w.size, 420) && near(h.size, 198);
    }, 20000, 'the home view');
    move(...SETTINGS_BUTTON);
    await sleep(300);
    const clicked = performance.now();
    x('xdotool', ['click', '1']);
    await waitFor(() => findWindows(SETTINGS_NAME, { onlyVisible: true })[0], 20000, 'the settings window');
    console.log(`the settings window appeared ${Math.round(performance.now() - clicked)} ms after the click`);
    const silent = held.slice(from);
    assert.ok(silent.length >= 2 && silent.every((res) => !res.headersSent && !res.destroyed),
      'the host must still be silent');
    move(...FAR);
  } finally {
    for (const res of held.splice(from)) res.destroy();
    await watcher.stop();
    await p.stop();
  }
});

test('a package whose signature does not verify is refused and never written', async () => {
  const tampered = Buffer.from(fs.readFileSync(packageFile));
  tampered[tampered.length - 100] ^= 0xff;
  pkg = tampered;
  feed = () => ({ status: 200, body: offering('0.2.0', goodSignature) });
  const p = await startCopy(oldBinary, 'tampered');
  const before = sha(p.program);
  try {
    const view = await updateView('tampered-available', { button: true });
    const count = host.requests.length;
    await clickUpdate(view);
    // "Устанавливаю обновление…", then "Не удалось обновиться" with the signature's text.
    const installing = await updateView('tampered-installing', { button: false });
    await waitFor(() => host.requests.slice(count).some((r) => r.url === '/pkg'), 20000, 'the download');
    const pkgRequest = host.requests.slice(count).find((r) => r.url === '/pkg');
    assert.equal(pkgRequest.headers.accept, 'application/octet-stream');
    await waitFor(async () => {
      const now = await updateView('tampered-refused', { button: false });
      return now.text !== installing.text;
    }, 30000, 'the refusal in the update view');
    assert.ok(running(p));
    assert.equal(sha(p.program), before);
    assert.deepEqual(fs.readdirSync(p.appDir), ['varrow-beacon']);
    assert.deepEqual(fs.readdirSync(p.tmp), [], 'nothing may be written before the package verifies');
  } finally {
    await p.stop();
  }
});

// The packages of a good update: the new program itself, and a ZIP archive whose first
// executable entry is the new program (a later one is the old program, which must not win).
const goodPackages = [
  { kind: 'the program itself', file: () => packageFile, written: () => ['varrow-beacon'] },
  {
    kind: 'a ZIP archive',
    file() {
      const zip = path.join(ca.dir, 'package.zip');
      fs.rmSync(zip, { force: true });
      execFileSync('/usr/bin/python3', ['-c', `
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('notes.txt', 'Varrow Beacon 0.2.0\\n')
    z.write(sys.argv[2], 'bin/varrow-beacon')
    z.write(sys.argv[3], 'bin/varrow-beacon-old')
`, zip, newBinary, oldBinary]);
      return zip;
    },
    written: () => ['bin', 'notes.txt'],
  },
];

for (const { kind, file, written: unpacked } of goodPackages) test(`a good package (${kind}) replaces the program, which comes back as the new version, one instance`, async () => {
  const name = kind === 'a ZIP archive' ? 'good-zip' : 'good';
  const packagePath = file();
  pkg = fs.readFileSync(packagePath);
  const signature = key.sign(packagePath, 'version:0.2.0');
  feed = () => ({ status: 200, body: offering('0.2.0', signature) });
  const p = await startCopy(oldBinary, name);
  const settingsBefore = fs.readFileSync(p.home.settingsFile, 'utf8');
  try {
    await waitForEndpoint(30000);
    const view = await updateView(`${name}-available`, { button: true });
    const count = host.requests.length;
    await clickUpdate(view);
    await waitFor(() => fs.existsSync(p.program) && sha(p.program) === sha(newBinary), 60000, 'the program replaced');
    // The same process, now running the new file, asks the feed as 0.2.0 15 s later.
    const asNew = await waitFor(
      () => host.requests.slice(count).find((r) => r.url === '/latest.json' && r.headers['user-agent'] === 'varrow-beacon/0.2.0'),
      90000,
      "the new version's first check",
    );
    assert.ok(asNew);
    assert.ok(running(p), p.stderr());
    assert.equal(fs.readlinkSync(`/proc/${p.proc.pid}/exe`), p.program);
    await restingPill(`${name}-new-clock`);
    await waitForEndpoint(30000);

    // One instance: one tray item and the guard's name on the bus, and a second launch is
    // handed over to it (its settings window opens) and ends with 0.
    const names = busNames(p.bus.address);
    assert.equal(names.filter((n) => n.startsWith('org.kde.StatusNotifierItem-')).length, 1, names.join(' '));
    assert.ok(names.includes('app.quillet.beacon'));
    const second = spawn(p.program, [], { env: programEnv(p.home, p.bus), stdio: 'ignore' });
    assert.equal(await new Promise((r) => second.on('exit', r)), 0);
    await waitFor(() => findWindows(SETTINGS_NAME, { onlyVisible: true })[0], 20000, 'the settings window');
    await sleep(3000);
    x('xdotool', ['mousemove', '960', '700']);
    for (let i = 0; i < 15; i++) x('xdotool', ['click', '5']);
    await sleep(1000);
    // The settings page shows "Версия 0.2.0" (app_version) at its foot.
    screenshot(scratch(`update-${name}-settings.png`));

    assert.deepEqual(fs.readdirSync(p.appDir), ['varrow-beacon'], 'no staged copy is left');
    assert.equal(fs.readFileSync(p.home.settingsFile, 'utf8'), settingsBefore);
    const written = fs.readdirSync(p.tmp);
    assert.equal(written.length, 1);
    assert.match(written[0], /^Varrow Beacon-0\.2\.0-updater-[A-Za-z0-9]{6}$/);
    assert.deepEqual(fs.readdirSync(path.join(p.tmp, written[0])).sort(), unpacked());
  } finally {
    await p.stop();
  }
});

test('a signed package built for another machine is refused before anything is written', async () => {
  pkg = fs.readFileSync(aarch64File);
  feed = () => ({ status: 200, body: offering('0.2.0', key.sign(aarch64File, 'version:0.2.0')) });
  const p = await startCopy(oldBinary, 'aarch64');
  const before = sha(p.program);
  try {
    await waitForEndpoint(30000);
    const refused = await clickUpdateUntilRefused('aarch64');
    assert.match(refused.detail, /invalid updater binary format/);
    // The same process runs on from the same file, beacon and all; nothing was written.
    assert.ok(running(p), p.stderr());
    assert.equal(exeLink(p), p.program);
    assert.ok(findWindows(BEACON_NAME, { onlyVisible: true })[0], 'the beacon window');
    assert.equal(sha(p.program), before);
    assert.deepEqual(fs.readdirSync(p.appDir), ['varrow-beacon']);
    assert.deepEqual(fs.readdirSync(p.tmp), []);
    await waitForEndpoint(5000);
  } finally {
    await p.stop();
  }
});

test('a program that cannot start puts the previous one back, and the next update still lands under its name', async () => {
  pkg = fs.readFileSync(noInterpreterFile);
  feed = () => ({ status: 200, body: offering('0.2.0', key.sign(noInterpreterFile, 'version:0.2.0')) });
  const p = await startCopy(oldBinary, 'no-interpreter');
  const watcher = startWatcher(p.bus.address);
  const before = sha(p.program);
  try {
    await watcher.event('registered');
    await waitForEndpoint(30000);
    const refused = await clickUpdateUntilRefused('no-interpreter');
    assert.match(refused.detail, /No such file or directory \(os error 2\)/);
    // The same process runs on; the file it was started from went away and came back under
    // its name, the same bytes, nothing beside it and nothing left in the temporary folder.
    assert.ok(running(p), p.stderr());
    assert.equal(exeLink(p), `${p.program} (deleted)`);
    assert.equal(sha(p.program), before);
    assert.deepEqual(fs.readdirSync(p.appDir), ['varrow-beacon']);
    assert.deepEqual(fs.readdirSync(p.tmp), []);
    await waitForEndpoint(5000);
    assert.ok(findWindows(BEACON_NAME, { onlyVisible: true })[0], 'the beacon window');
    // The program on disk starts: a second launch is handed over to this one and ends with 0.
    const second = spawn(p.program, [], { env: programEnv(p.home, p.bus), stdio: 'ignore' });
    assert.equal(await new Promise((r) => second.on('exit', r)), 0);

    // A good package now, asked for from the tray, which came back with the program.
    pkg = fs.readFileSync(packageFile);
    feed = () => ({ status: 200, body: offering('0.2.0', goodSignature) });
    await restingPill('no-interpreter-rest');
    const items = await waitFor(async () => {
      try {
        return (await menuItems(watcher))['Проверить обновления'] !== undefined && (await menuItems(watcher));
      } catch {
        return false;
      }
    }, 20000, 'the tray menu');
    await watcher.request({ op: 'event', id: items['Проверить обновления'], event: 'clicked' });
    const view = await updateView('no-interpreter-then-good', { button: true });
    await clickUpdate(view);
    await waitFor(() => exeLink(p) === p.program && sha(p.program) === sha(newBinary), 60000, 'the new program running');
    await waitForEndpoint(30000);
    assert.ok(running(p), p.stderr());
    // One program file under its own name; the temporary folder of this update only.
    await waitFor(() => fs.readdirSync(p.appDir).length === 1, 10000, 'the previous program removed');
    assert.deepEqual(fs.readdirSync(p.appDir), ['varrow-beacon']);
    const written = fs.readdirSync(p.tmp);
    assert.equal(written.length, 1);
    assert.match(written[0], /^Varrow Beacon-0\.2\.0-updater-[A-Za-z0-9]{6}$/);
  } finally {
    await watcher.stop();
    await p.stop();
  }
});
