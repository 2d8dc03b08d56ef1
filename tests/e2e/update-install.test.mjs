// Good update packages in the real program, from a local HTTPS update host (a test CA that
// the program trusts, builds pointed at the host with a test minisign key; update-host.mjs):
// the new program itself or a ZIP archive holding it replaces the program, which comes back
// as the new version in the same process, one instance on the bus.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
  waitFor, findWindows, screenshot, x, sleep, SETTINGS_NAME, programEnv, waitForEndpoint, scratch,
} from './program.mjs';
import {
  prepareUpdateTests, offering, updateView, restingPill, clickUpdate, sha, running,
} from './update-host.mjs';
import { busNames } from './tray-host.mjs';

let u;
before(async () => {
  u = await prepareUpdateTests();
});
after(() => u?.close());

// The packages of a good update: the new program itself, and a ZIP archive whose first
// executable entry is the new program (a later one is the old program, which must not win).
const goodPackages = [
  { kind: 'the program itself', file: () => u.packageFile, written: () => ['varrow-beacon'] },
  {
    kind: 'a ZIP archive',
    file() {
      const zip = path.join(u.ca.dir, 'package.zip');
      fs.rmSync(zip, { force: true });
      execFileSync('/usr/bin/python3', ['-c', `
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('notes.txt', 'Varrow Beacon 0.2.0\\n')
    z.write(sys.argv[2], 'bin/varrow-beacon')
    z.write(sys.argv[3], 'bin/varrow-beacon-old')
`, zip, u.newBinary, u.oldBinary]);
      return zip;
    },
    written: () => ['bin', 'notes.txt'],
  },
];

for (const { kind, file, written: unpacked } of goodPackages) test(`a good package (${kind}) replaces the program, which comes back as the new version, one instance`, async () => {
  const name = kind === 'a ZIP archive' ? 'good-zip' : 'good';
  const packagePath = file();
  await u.pkg(fs.readFileSync(packagePath));
  const signature = u.key.sign(packagePath, 'version:0.2.0');
  await u.feed({ status: 200, body: offering('0.2.0', signature) });
  const p = await u.startCopy(u.oldBinary, name);
  const settingsBefore = fs.readFileSync(p.home.settingsFile, 'utf8');
  try {
    await waitForEndpoint(30000);
    const view = await updateView(`${name}-available`, { button: true });
    const count = u.host.requests.length;
    await clickUpdate(view);
    await waitFor(() => fs.existsSync(p.program) && sha(p.program) === sha(u.newBinary), 60000, 'the program replaced');
    // The same process, now running the new file, asks the feed as 0.2.0 15 s later.
    const asNew = await waitFor(
      () => u.host.requests.slice(count).find((r) => r.url === '/latest.json' && r.headers['user-agent'] === 'varrow-beacon/0.2.0'),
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
