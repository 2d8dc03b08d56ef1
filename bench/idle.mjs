// Idle cost: the program is started (breathing on, then off; autostart off), left alone for
// 30 s with the pointer away from the pill, then its CPU use is taken over 30 s (utime +
// stime of /proc/PID/stat, as % of one core) and its proportional memory at the end (Pss of
// /proc/PID/smaps_rollup), for our process and for each WebKit process below it. The X
// server and compositor are shown apart: what they spend drawing the window is not in the
// program's figures. Then the settings window is opened (a second launch) and, 10 s later,
// the memory is taken again. Last, the floor of the breath: a bare WebKit window
// (bench/bare_view.cpp --breathe) that shows one pill breathing by the page's own style
// rules, composited as the beacon is, measured the same way.
import { spawn } from 'node:child_process';
import path from 'node:path';
import {
  RUNS, WINDOW_S, cpuOver, fmt, groupOrder, loadLine, median, programTotal, memByGroup, root, sleep, startBeacon,
  table, x,
} from './lib.mjs';

const IDLE_S = Number(process.env.BENCH_IDLE_S || 30);
const SETTINGS_S = 10;
// Which breathing settings are measured ("on,off" by default); the breath's floor is measured
// only with breathing on.
const BREATHE = (process.env.BENCH_IDLE_BREATHE || 'on,off').split(',').map((v) => v.trim() === 'on');

async function once(breathe) {
  const b = await startBeacon({ breathe });
  try {
    x('xdotool', ['mousemove', '960', '900']);
    await sleep(IDLE_S * 1000);
    const cpu = await cpuOver(b.pid, WINDOW_S);
    const { pss, uss } = memByGroup(b.pid);
    await b.openSettings();
    await sleep(SETTINGS_S * 1000);
    const open = memByGroup(b.pid);
    return { cpu, pss, uss, open };
  } finally {
    await b.stop();
  }
}

// The bare window breathing: CPU of it and its WebKit processes, % of a core.
async function bareBreath() {
  const probe = spawn(path.join(root, 'build/vb_bare_view'), ['--breathe', path.join(root, 'ui/beacon/beacon.css')], {
    stdio: 'ignore',
    env: { ...process.env, NO_AT_BRIDGE: '1' }, // as the program is run: no accessibility bus
  });
  const exited = new Promise((resolve) => probe.on('exit', resolve));
  try {
    await sleep(IDLE_S * 1000);
    if (probe.exitCode !== null) throw new Error(`the bare window ended (${probe.exitCode})`);
    return programTotal(await cpuOver(probe.pid, WINDOW_S));
  } finally {
    probe.kill();
    await exited;
    await sleep(500); // its web processes leave after it
  }
}

console.log(`# Idle cost after ${IDLE_S} s idle, CPU over ${WINDOW_S} s (median of ${RUNS} runs; ${loadLine()})`);
const rows = [['breathe', 'process', 'CPU % of a core', 'PSS MB', 'USS MB', 'CPU per run']];
const openRows = [['breathe', 'process', 'processes', 'PSS MB', 'USS MB', 'PSS per run']];
const summary = [];
const breathAll = []; // CPU of ours + WebKit, breathing on then off
for (const breathe of BREATHE) {
  const results = [];
  for (let i = 0; i < RUNS; i++) results.push(await once(breathe));
  const groups = [...new Set(results.flatMap((r) => [...Object.keys(r.cpu), ...Object.keys(r.pss)]))].sort(groupOrder);
  for (const g of groups) {
    const cpu = results.map((r) => r.cpu[g] ?? 0);
    const mem = (k) => (g.startsWith('(') ? '' : fmt(median(results.map((r) => r[k][g] ?? 0))));
    rows.push([breathe ? 'on' : 'off', g, fmt(median(cpu), 2), mem('pss'), mem('uss'), cpu.map((v) => fmt(v, 2)).join(' ')]);
  }
  const cpuAll = results.map((r) => programTotal(r.cpu));
  rows.push([
    breathe ? 'on' : 'off',
    'all (ours + WebKit)',
    fmt(median(cpuAll), 2),
    fmt(median(results.map((r) => programTotal(r.pss)))),
    fmt(median(results.map((r) => programTotal(r.uss)))),
    cpuAll.map((v) => fmt(v, 2)).join(' '),
  ]);
  // With the settings window open: the same groups, and how many processes each has.
  const openGroups = [...new Set(results.flatMap((r) => Object.keys(r.open.pss)))].sort(groupOrder);
  for (const g of openGroups) {
    const pss = results.map((r) => r.open.pss[g] ?? 0);
    openRows.push([
      breathe ? 'on' : 'off', g, String(median(results.map((r) => r.open.count[g] ?? 0))),
      fmt(median(pss)), fmt(median(results.map((r) => r.open.uss[g] ?? 0))), pss.map((v) => fmt(v)).join(' '),
    ]);
  }
  const openAll = results.map((r) => programTotal(r.open.pss));
  openRows.push([
    breathe ? 'on' : 'off', 'all (ours + WebKit)', '', fmt(median(openAll)),
    fmt(median(results.map((r) => programTotal(r.open.uss)))), openAll.map((v) => fmt(v)).join(' '),
  ]);
  breathAll.push(median(cpuAll));
  const xserver = results.map((r) => r.cpu['(Xvfb)'] ?? NaN);
  summary.push(
    `breathing ${breathe ? 'on ' : 'off'}: CPU ours ${fmt(median(results.map((r) => r.cpu['varrow-beacon'] ?? 0)), 2)} %, ` +
      `all ${fmt(median(cpuAll), 2)} %, X server ${fmt(median(xserver), 2)} %; ` +
      `PSS all ${fmt(median(results.map((r) => programTotal(r.pss))))} MB, with the settings window open ${fmt(median(openAll))} MB`,
  );
}
const bare = [];
if (BREATHE.includes(true)) for (let i = 0; i < RUNS; i++) bare.push(await bareBreath());
table(rows);
console.log(`\n# Memory with the settings window open, ${SETTINGS_S} s after it showed`);
table(openRows);
console.log('\n# Summary (medians)');
for (const line of summary) console.log(line);
if (breathAll.length === 2) {
  console.log(
    `breathing on beside off, ours + WebKit: ${fmt(breathAll[0], 2)} % and ${fmt(breathAll[1], 2)} % of a core ` +
      `(breathing costs ${fmt(breathAll[0] - breathAll[1], 2)} %)`,
  );
}
if (bare.length) {
  console.log(
    `the floor of the breath, a bare WebKit window with one pill breathing by the same rules: ` +
      `${fmt(median(bare), 2)} % (runs ${bare.map((v) => fmt(v, 2)).join(' ')})`,
  );
  // Beside the floor, what the beacon's breath measured: the figure to judge it by.
  const on = breathAll[BREATHE.indexOf(true)];
  console.log(
    `breathing on, ours + WebKit ${fmt(on, 2)} % beside the floor's ${fmt(median(bare), 2)} %: ` +
      `${fmt(on - median(bare), 2)} % above it`,
  );
}
console.log(
  'PSS shares each page among the processes that map it, so other WebKit programs running on the\n' +
    'machine lower it; USS (pages of the process alone) does not depend on them.',
);
console.log(loadLine());
