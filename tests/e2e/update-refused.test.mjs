// Update packages that the real program refuses, from a local HTTPS update host (a test CA
// that the program trusts, builds pointed at the host with a test minisign key;
// update-host.mjs): a package offered in the clear, a tampered package, a package for another
// machine refused before anything is written, and a program whose loader is missing here
// refused before it takes the program's name, after which a good package still lands.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { waitFor, findWindows, BEACON_NAME, programEnv, waitForEndpoint } from './program.mjs';
import {
  prepareUpdateTests, offering, updateView, restingPill, clickUpdate, clickUpdateUntilRefused, sha,
  running, failureView, PLAIN_BASE,
} from './update-host.mjs';
import { startWatcher, menuItems } from './tray-host.mjs';

let u;
let aarch64File;
let noInterpreterFile;

before(async () => {
  u = await prepareUpdateTests();
  // The new program as a build for AArch64 would label itself (e_machine 183), and one whose
  // program interpreter (PT_INTERP) names a file that does not exist: the kernel refuses to
  // start either (ENOEXEC, ENOENT).
  aarch64File = patchedCopy(u.newBinary, 'varrow-beacon-aarch64', (b) => b.writeUInt16LE(183, 18));
  noInterpreterFile = patchedCopy(u.newBinary, 'varrow-beacon-no-interpreter', (b) => {
    const at = interpreterOffset(b);
    const wanted = b.toString('latin1', at, b.indexOf(0, at));
    const missing = '/nonexistent/ld.so'.padEnd(wanted.length, 'x');
    assert.equal(missing.length, wanted.length);
    b.write(missing, at, 'latin1');
  });
});
after(() => u?.close());

// A copy of `binary` in the test CA's folder, its bytes changed by `edit`.
function patchedCopy(binary, name, edit) {
  const bytes = Buffer.from(fs.readFileSync(binary));
  edit(bytes);
  const file = path.join(u.ca.dir, name);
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

const exeLink = (p) => fs.readlinkSync(`/proc/${p.proc.pid}/exe`);

test('a package offered in plain http is never fetched: "Обновить" fails and the program stays', async () => {
  await u.pkg(fs.readFileSync(u.packageFile));
  await u.feed({ status: 200, body: offering('0.2.0', u.goodSignature, `${PLAIN_BASE}/pkg`) });
  const p = await u.startCopy(u.oldBinary, 'plain-package');
  const before = sha(p.program);
  try {
    const view = await updateView('plain-package-available', { button: true });
    await clickUpdate(view);
    // "Не удалось обновиться" with the HTTP layer's text naming the package's URL.
    await failureView('plain-package-refused', /error sending request for url \(http/);
    assert.deepEqual(u.plain.requests, [], 'nothing may be fetched in the clear');
    assert.ok(running(p));
    assert.equal(sha(p.program), before);
    assert.deepEqual(fs.readdirSync(p.appDir), ['varrow-beacon']);
    assert.deepEqual(fs.readdirSync(p.tmp), []);
  } finally {
    await p.stop();
  }
});

test('a package whose signature does not verify is refused and never written', async () => {
  const tampered = Buffer.from(fs.readFileSync(u.packageFile));
  tampered[tampered.length - 100] ^= 0xff;
  await u.pkg(tampered);
  await u.feed({ status: 200, body: offering('0.2.0', u.goodSignature) });
  const p = await u.startCopy(u.oldBinary, 'tampered');
  const before = sha(p.program);
  try {
    const view = await updateView('tampered-available', { button: true });
    const count = u.host.requests.length;
    await clickUpdate(view);
    // "Устанавливаю обновление…", then "Не удалось обновиться" with the signature's text.
    const installing = await updateView('tampered-installing', { button: false });
    await waitFor(() => u.host.requests.slice(count).some((r) => r.url === '/pkg'), 20000, 'the download');
    const pkgRequest = u.host.requests.slice(count).find((r) => r.url === '/pkg');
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

test('a signed package built for another machine is refused before anything is written', async () => {
  await u.offer(aarch64File);
  const p = await u.startCopy(u.oldBinary, 'aarch64');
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

test('a program whose interpreter is missing here is refused before it takes the name, and the next update still lands under it', async () => {
  await u.offer(noInterpreterFile);
  const p = await u.startCopy(u.oldBinary, 'no-interpreter');
  const watcher = startWatcher(p.bus.address);
  const before = sha(p.program);
  try {
    await watcher.event('registered');
    await waitForEndpoint(30000);
    const refused = await clickUpdateUntilRefused('no-interpreter');
    assert.match(refused.detail, /No such file or directory \(os error 2\)/);
    // The same process runs on from the file it was started from, never replaced: the same
    // bytes, nothing beside it and nothing left in the temporary folder.
    assert.ok(running(p), p.stderr());
    assert.equal(exeLink(p), p.program);
    assert.equal(sha(p.program), before);
    assert.deepEqual(fs.readdirSync(p.appDir), ['varrow-beacon']);
    assert.deepEqual(fs.readdirSync(p.tmp), []);
    await waitForEndpoint(5000);
    assert.ok(findWindows(BEACON_NAME, { onlyVisible: true })[0], 'the beacon window');
    // The program on disk starts: a second launch is handed over to this one and ends with 0.
    const second = spawn(p.program, [], { env: programEnv(p.home, p.bus), stdio: 'ignore' });
    assert.equal(await new Promise((r) => second.on('exit', r)), 0);

    // A good package now, asked for from the tray.
    await u.pkg(fs.readFileSync(u.packageFile));
    await u.feed({ status: 200, body: offering('0.2.0', u.goodSignature) });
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
    await waitFor(() => exeLink(p) === p.program && sha(p.program) === sha(u.newBinary), 60000, 'the new program running');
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
