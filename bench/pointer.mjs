// Pointer cost: CPU (% of one core) of our process and of the WebKit processes over 30 s
//   at rest, away   the pointer still, far below the pill (960, 900)
//   at rest, near   the pointer still, 120 px below the pill's centre (960, 149): within the
//                   magnet's reach, the drop hangs pulled towards it
//   circling        the pointer going round a circle of radius 100 px centred 120 px below
//                   the pill's centre (960, 29), one turn per 2 s in 16 ms steps
//                   (xdotool), so the drop and the lean animate all the time
// after the program has run for 15 s, with breathing off (so that only the pointer's work
// shows) and on. The X server and compositor are shown apart.
import { spawn } from 'node:child_process';
import {
  WINDOW_S, cpuOver, fmt, groupOrder, loadLine, median, programTotal, sleep, startBeacon, table, x,
} from './lib.mjs';

const SETTLE_S = Number(process.env.BENCH_SETTLE_S || 15);
const POINTER_RUNS = Number(process.env.BENCH_POINTER_RUNS || 2);
const CX = 960;
const CY = 29 + 120;
const R = 100;
const STEPS = 120; // one turn per 120 steps of 16 ms

// One xdotool call per turn: moves and sleeps chained in one process.
function oneTurn() {
  const args = [];
  for (let i = 0; i < STEPS; i++) {
    const a = (2 * Math.PI * i) / STEPS;
    args.push('mousemove', String(Math.round(CX + R * Math.cos(a))), String(Math.round(CY + R * Math.sin(a))));
    args.push('sleep', '0.016');
  }
  return new Promise((resolve) => spawn('xdotool', args, { stdio: 'ignore' }).on('exit', resolve));
}

async function circle(seconds) {
  const end = Date.now() + seconds * 1000;
  while (Date.now() < end) await oneTurn();
}

const phases = [
  { name: 'at rest, away', at: [960, 900] },
  { name: 'at rest, near', at: [CX, CY] },
  { name: 'circling', at: [CX + R, CY], during: circle },
];

async function once(breathe) {
  const b = await startBeacon({ breathe });
  try {
    x('xdotool', ['mousemove', '960', '900']);
    await sleep(SETTLE_S * 1000);
    const out = {};
    for (const p of phases) {
      x('xdotool', ['mousemove', String(p.at[0]), String(p.at[1])]);
      await sleep(3000); // the drop settles where the pointer stopped
      out[p.name] = await cpuOver(b.pid, WINDOW_S, p.during);
    }
    return out;
  } finally {
    x('xdotool', ['mousemove', '960', '900']);
    await b.stop();
  }
}

console.log(
  `# Pointer: CPU over ${WINDOW_S} s after ${SETTLE_S} s running ` +
    `(median of ${POINTER_RUNS} runs; ${loadLine()})`,
);
const rows = [['breathe', 'pointer', 'process', 'CPU % of a core', 'per run']];
const summary = [];
for (const breathe of [false, true]) {
  const results = [];
  for (let i = 0; i < POINTER_RUNS; i++) results.push(await once(breathe));
  const b = breathe ? 'on' : 'off';
  for (const p of phases) {
    const per = results.map((r) => r[p.name]);
    const groups = [...new Set(per.flatMap((c) => Object.keys(c)))].sort(groupOrder);
    for (const g of groups) {
      const v = per.map((c) => c[g] ?? 0);
      rows.push([b, p.name, g, fmt(median(v), 2), v.map((n) => fmt(n, 2)).join(' ')]);
    }
    const all = per.map(programTotal);
    rows.push([b, p.name, 'all (ours + WebKit)', fmt(median(all), 2), all.map((n) => fmt(n, 2)).join(' ')]);
    summary.push(
      `breathing ${b.padEnd(3)} ${p.name.padEnd(13)}: ours ${fmt(median(per.map((c) => c['varrow-beacon'] ?? 0)), 2)} %, ` +
        `all ${fmt(median(all), 2)} %, X server ${fmt(median(per.map((c) => c['(Xvfb)'] ?? NaN)), 2)} %`,
    );
  }
}
table(rows);
console.log('\n# Summary (medians)');
for (const line of summary) console.log(line);
console.log('targets: at rest ours under 0.3 %; circling all (ours + WebKit) under 15 %');
console.log(loadLine());
