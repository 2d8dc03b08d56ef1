// Helpers of the benchmark scripts: the program in a fresh home on a private bus, the
// clock probe, process figures from /proc, and printing.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {
  makeHome, programEnv, sleep, root, startProgram, x, findWindows, geometry, waitFor, SETTINGS_NAME,
} from '../tests/e2e/program.mjs';

export { programEnv, sleep, root, x };

export const defaultBinary = process.env.BENCH_BINARY || path.join(root, 'build/varrow-beacon');
export const benchDir = path.join(root, 'build-bench');
export const benchBinary = path.join(benchDir, 'varrow-beacon');
export const probe = path.join(root, 'build/vb_clock_probe');

// Figures are taken over this many seconds, and repeated this many times (environment
// overrides for quick tries).
export const WINDOW_S = Number(process.env.BENCH_WINDOW_S || 30);
export const RUNS = Number(process.env.BENCH_RUNS || 3);

export const settingsText = ({ breathe = true } = {}) =>
  JSON.stringify({
    style: 'float',
    color: '#C66B3D',
    magnet: true,
    strength: 0.55,
    breathe,
    notify_downloads: true,
    notify_media: true,
    autostart: false,
  });

export function newHome(opts) {
  return makeHome({ settings: settingsText(opts) });
}

// Starts `binary` in a fresh home ({breathe}) on a private bus and waits until its clock
// shows. Returns {pid, bus, clockMs, openSettings(), stop()}: bus is the program's private
// session bus; openSettings() opens the settings window as a second launch does and waits
// until it is on the screen.
export async function startBeacon({ binary = defaultBinary, breathe = true } = {}) {
  const program = await startProgram({ home: newHome({ breathe }), binary });
  const stop = async () => {
    await program.stop();
    fs.rmSync(program.home.dir, { recursive: true, force: true });
    await sleep(500); // the web processes leave after their parent
  };
  const out = await run(probe, ['wait', '--timeout-ms', '30000']);
  const m = out.stdout.match(/clock_ms ([\d.]+)/);
  if (!m) {
    await stop();
    throw new Error('the beacon clock never showed');
  }
  const openSettings = async () => {
    await run(binary, [], { env: program.env, cwd: program.home.dir });
    await waitFor(() => findWindows(SETTINGS_NAME).some((id) => geometry(id).viewable), 20000, 'the settings window');
  };
  return { pid: program.proc.pid, bus: program.bus, clockMs: Number(m[1]), openSettings, stop };
}

// Runs a command to its end: {code, stdout, stderr}.
export function run(cmd, args, opts = {}) {
  return new Promise((resolve) => {
    const child = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'], ...opts });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    child.on('exit', (code) => resolve({ code, stdout, stderr }));
  });
}

/* ---- /proc ---- */

const CLK_TCK = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());

function readStat(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    // The name is in parentheses and may hold spaces; the fields after it are plain.
    const close = text.lastIndexOf(')');
    const fields = text.slice(close + 2).split(' ');
    return {
      comm: text.slice(text.indexOf('(') + 1, close),
      ppid: Number(fields[1]),
      ticks: Number(fields[11]) + Number(fields[12]), // utime + stime
    };
  } catch {
    return null;
  }
}

function allPids() {
  return fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d)).map(Number);
}

// `pid` and every process below it.
export function tree(pid) {
  const children = new Map();
  for (const p of allPids()) {
    const s = readStat(p);
    if (!s) continue;
    if (!children.has(s.ppid)) children.set(s.ppid, []);
    children.get(s.ppid).push(p);
  }
  const out = [];
  const todo = [pid];
  while (todo.length) {
    const p = todo.pop();
    out.push(p);
    todo.push(...(children.get(p) || []));
  }
  return out;
}

// The group a process is counted in.
export function groupOf(pid, ourPid) {
  if (pid === ourPid) return 'varrow-beacon';
  const comm = readStat(pid)?.comm || '?';
  if (comm.startsWith('WebKitWebProces')) return 'WebKitWebProcess';
  if (comm.startsWith('WebKitNetworkPr')) return 'WebKitNetworkProcess';
  return comm;
}

// {pss, uss} in kB: the proportional set, and the pages of this process alone (private).
function memKb(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const field = (name) => Number(text.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))?.[1] ?? 0);
    return { pss: field('Pss'), uss: field('Private_Clean') + field('Private_Dirty') };
  } catch {
    return { pss: 0, uss: 0 };
  }
}

// The X server and compositor of this DISPLAY (scripts/with-display.sh starts them): their
// work for our windows is not in our processes' figures.
export function displayPids() {
  const display = process.env.DISPLAY;
  const out = {};
  // The X server: the process listening on this display's socket.
  const num = (display || '').match(/^:(\d+)/)?.[1];
  try {
    const sockets = execFileSync('ss', ['-Hxlp'], { encoding: 'utf8' });
    const line = sockets.split('\n').find((l) => l.includes(`/tmp/.X11-unix/X${num} `));
    const m = line?.match(/pid=(\d+)/);
    if (m) out.Xvfb = Number(m[1]);
  } catch {}
  // The compositor: the xcompmgr started with this DISPLAY.
  for (const p of allPids()) {
    if (readStat(p)?.comm !== 'xcompmgr') continue;
    try {
      const env = fs.readFileSync(`/proc/${p}/environ`, 'utf8').split('\0');
      if (env.includes(`DISPLAY=${display}`)) out.xcompmgr = p;
    } catch {}
  }
  return out;
}

// CPU use over `seconds`, as % of one core, of `pid`'s tree by group, and of the display's
// server and compositor. `during` (async) runs meanwhile, e.g. to move the pointer.
export async function cpuOver(pid, seconds, during) {
  const watched = () => {
    const m = new Map();
    for (const p of tree(pid)) m.set(p, groupOf(p, pid));
    for (const [name, p] of Object.entries(displayPids())) m.set(p, `(${name})`);
    return m;
  };
  const before = new Map();
  for (const p of watched().keys()) before.set(p, readStat(p)?.ticks ?? 0);
  const t0 = process.hrtime.bigint();
  const work = during ? during(seconds) : sleep(seconds * 1000);
  await work;
  const elapsed = Number(process.hrtime.bigint() - t0) / 1e9;
  const byGroup = {};
  for (const [p, group] of watched()) {
    const now = readStat(p)?.ticks;
    if (now === undefined) continue;
    const used = now - (before.get(p) ?? 0); // a process born meanwhile counts from zero
    byGroup[group] = (byGroup[group] || 0) + (used / CLK_TCK / elapsed) * 100;
  }
  return byGroup;
}

// PSS and USS in MB of `pid`'s tree by group, and how many processes each group has:
// {pss: {group: MB}, uss: {group: MB}, count: {group: n}}.
export function memByGroup(pid) {
  const out = { pss: {}, uss: {}, count: {} };
  for (const p of tree(pid)) {
    const g = groupOf(p, pid);
    const m = memKb(p);
    out.pss[g] = (out.pss[g] || 0) + m.pss / 1024;
    out.uss[g] = (out.uss[g] || 0) + m.uss / 1024;
    out.count[g] = (out.count[g] || 0) + 1;
  }
  return out;
}

/* ---- figures ---- */

export function median(values) {
  const v = values.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  if (!v.length) return NaN;
  const mid = Math.floor(v.length / 2);
  return v.length % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

export const fmt = (x, digits = 1) => (Number.isFinite(x) ? x.toFixed(digits) : '-');

// Ours first, then the WebKit processes, then the display's server and compositor.
export function groupOrder(a, b) {
  const rank = (g) => (g === 'varrow-beacon' ? 0 : g.startsWith('(') ? 2 : 1);
  return rank(a) - rank(b) || a.localeCompare(b);
}

// The WebKit processes and ours together (not the display's).
export const programTotal = (byGroup) =>
  Object.entries(byGroup)
    .filter(([g]) => !g.startsWith('('))
    .reduce((s, [, v]) => s + v, 0);

// Prints rows of cells as an aligned table.
export function table(rows) {
  const widths = rows[0].map((_, i) => Math.max(...rows.map((r) => String(r[i]).length)));
  for (const r of rows) {
    console.log(r.map((c, i) => (i === 0 ? String(c).padEnd(widths[i]) : String(c).padStart(widths[i]))).join('  '));
  }
}

export function loadLine() {
  const [a, b, c] = os.loadavg();
  return `load average ${a.toFixed(2)} ${b.toFixed(2)} ${c.toFixed(2)} on ${os.cpus().length} cores`;
}
