// Update: milliseconds from a click on "Обновить" to the new version's first clock on the
// screen, with a 15 MB package on a local HTTPS update host (a test CA that the program
// trusts), and the peak memory of the download against the package's size.
//
// The two builds of the end-to-end update tests (0.1.1 and 0.2.0, both pointed at the
// local host and a test minisign key). The package is the 0.2.0 program without its
// debugging sections, with bytes appended to 15 MB (a program runs with a tail). Each run starts a copy of 0.1.1 in a fresh home, waits for the offer
// (the background check 15 s after start), resets the process's peak-memory mark
// (/proc/PID/clear_refs), clicks the button, follows VmHWM until the process image is
// replaced (same pid, new inode), then waits for the clock with bench/clock_probe.
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { startProgram, makeHome } from '../tests/e2e/program.mjs';
import {
  makeTestCa, serveHttps, testBuild, minisignKey, updateView, clickUpdate,
} from '../tests/e2e/update-host.mjs';
import { fmt, loadLine, median, probe, run, settingsText, sleep, table, x } from './lib.mjs';

const RUNS = Number(process.env.BENCH_UPDATE_RUNS || 3);
// The builds of the end-to-end update tests (their host's port and test key).
const PORT = 47831;
const SIZE = 15 * 1000 * 1000;
const base = `https://127.0.0.1:${PORT}`;

const key = minisignKey();
const common = { VB_UPDATE_BASE: base, VB_MINISIGN_PUBKEY: key.pubBase64 };
console.log('building build/e2e-update and build/e2e-update-next (0.2.0) when not built');
const oldBinary = testBuild('e2e-update', common);
const newBinary = testBuild('e2e-update-next', { ...common, VB_VERSION: '0.2.0' });

const ca = makeTestCa();
// The 0.2.0 program without its debugging sections, so that it fits in the package.
const stripped = path.join(ca.dir, 'varrow-beacon-0.2.0');
execFileSync('objcopy', ['--strip-debug', newBinary, stripped]);
const program = fs.readFileSync(stripped);
const packageFile = path.join(ca.dir, 'package');
fs.writeFileSync(packageFile, Buffer.concat([program, crypto.randomBytes(Math.max(0, SIZE - program.length))]));
const pkg = fs.readFileSync(packageFile);
const signature = key.sign(packageFile, 'version:0.2.0');
const feed = JSON.stringify({
  version: '0.2.0',
  platforms: { 'linux-x86_64': { url: `${base}/pkg`, signature } },
});
const host = await serveHttps(ca, PORT, (req, res) => {
  if (req.url === '/latest.json') {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    return res.end(feed);
  }
  res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': pkg.length });
  res.end(pkg);
});

const kb = (pid, field) => {
  const m = fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm'));
  return m ? Number(m[1]) : NaN;
};

async function once(i) {
  const home = makeHome({ settings: settingsText({ breathe: false }) });
  const appDir = path.join(home.dir, 'app');
  const tmp = path.join(home.dir, 'tmp');
  fs.mkdirSync(appDir);
  fs.mkdirSync(tmp);
  const binary = path.join(appDir, 'varrow-beacon');
  fs.copyFileSync(oldBinary, binary);
  fs.chmodSync(binary, 0o755);
  const p = await startProgram({ home, binary, caBundle: ca.bundle, env: { TMPDIR: tmp } });
  try {
    const view = await updateView(`bench-${i}`, { button: true });
    await sleep(1000);
    const pid = p.proc.pid;
    const inode = fs.statSync(`/proc/${pid}/exe`).ino;
    const rssBefore = kb(pid, 'VmRSS');
    fs.writeFileSync(`/proc/${pid}/clear_refs`, '5'); // VmHWM := VmRSS
    const t0 = await clickUpdate(view, { leave: false });
    let peak = kb(pid, 'VmHWM');
    let execAt;
    for (;;) {
      let now;
      try {
        now = fs.statSync(`/proc/${pid}/exe`).ino;
      } catch {
        now = inode;
      }
      if (now !== inode) {
        execAt = performance.now();
        break;
      }
      const hwm = kb(pid, 'VmHWM');
      if (Number.isFinite(hwm)) peak = Math.max(peak, hwm);
      if (performance.now() - t0 > 120000) throw new Error('the program was not replaced');
      await sleep(1);
    }
    const started = performance.now();
    x('xdotool', ['mousemove', '960', '700']);
    const r = await run(probe, ['wait', '--timeout-ms', '30000']);
    const m = r.stdout.match(/clock_ms ([\d.]+)/);
    if (!m) throw new Error(`no clock after the update: ${r.stdout}${r.stderr}`);
    const total = started - t0 + Number(m[1]);
    return { total, toExec: execAt - t0, rssBefore, peak };
  } finally {
    await p.stop();
    fs.rmSync(home.dir, { recursive: true, force: true });
    await sleep(500);
  }
}

console.log(`# Update: "Обновить" to the new version's clock, ${fmt(pkg.length / 1e6, 1)} MB package (${loadLine()})`);
const results = [];
for (let i = 0; i < RUNS; i++) results.push(await once(i));
await host.close();
ca.remove();

const mb = (k) => k / 1024;
const rows = [['run', 'to clock ms', 'to exec ms', 'RSS before MB', 'peak MB', 'peak - before MB', 'x package']];
results.forEach((r, i) =>
  rows.push([
    String(i + 1),
    fmt(r.total, 0),
    fmt(r.toExec, 0),
    fmt(mb(r.rssBefore)),
    fmt(mb(r.peak)),
    fmt(mb(r.peak - r.rssBefore)),
    fmt((r.peak - r.rssBefore) * 1024 / pkg.length, 2),
  ]));
table(rows);
const growth = median(results.map((r) => (r.peak - r.rssBefore) * 1024));
console.log(
  `median: ${fmt(median(results.map((r) => r.total)), 0)} ms to the new clock; download peak ` +
    `${fmt(growth / 1e6, 1)} MB over the resting process for a ${fmt(pkg.length / 1e6, 1)} MB package ` +
    `(${fmt(growth / pkg.length, 2)} x); ${loadLine()}`,
);
