// Start-up: milliseconds from the program's start to the first clock on the screen, read
// by bench/clock_probe. The page loader asks the update host for its manifest first (2.5 s
// time-out), so the figure is taken with three update hosts:
//   default build   build/varrow-beacon, host of the release build (not reachable here)
//   local host 404  build-bench/varrow-beacon, a local HTTPS server (a test CA that the
//                   program trusts) that answers 404 at once
//   local refused   build-bench/varrow-beacon, nothing listening: connection refused
// and with a bare window (bench/bare_view.cpp: one GTK window, one WebKit view with a text),
// the floor that GTK and WebKit alone set, to which the program's figure is compared.
// Each series runs in one home (the first start, which makes the home's files, is a
// warm-up and is not counted), on a private session bus per start.
import fs from 'node:fs';
import path from 'node:path';
import { startBus, trustingCommand } from '../tests/e2e/program.mjs';
import { makeTestCa, serveHttps } from '../tests/e2e/update-host.mjs';
import {
  benchDir, benchBinary, defaultBinary, fmt, loadLine, median, newHome, probe, programEnv, root, run,
  sleep, table,
} from './lib.mjs';

const RUNS = Number(process.env.BENCH_STARTUP_RUNS || 7);

function benchBase() {
  const cache = fs.readFileSync(path.join(benchDir, 'CMakeCache.txt'), 'utf8');
  return cache.match(/^VB_UPDATE_BASE:STRING=(.*)$/m)[1];
}

// Start-ups of `binary` in one home, trusting `caBundle` when given; `preload` is a library
// preloaded into the program. Returns the times to the clock, and with them (in `marks`)
// what bench/startup_marks.cpp wrote.
async function series(binary, { caBundle, preload } = {}) {
  const home = newHome({ breathe: true });
  const times = [];
  times.marks = [];
  // The preload goes to the program alone, not to the commands that start it.
  const [program, args] = preload ? ['env', [`LD_PRELOAD=${preload}`, binary]] : [binary, []];
  const command = caBundle ? trustingCommand(caBundle, program, args).flat() : [program, ...args];
  for (let i = 0; i <= RUNS; i++) {
    const bus = await startBus();
    const r = await run(probe, ['run', '--timeout-ms', '20000', '--', ...command], {
      env: programEnv(home, bus),
      cwd: home.dir,
    });
    bus.stop();
    const m = r.stdout.match(/clock_ms ([\d.]+)/);
    if (i > 0) times.push(m ? Number(m[1]) : NaN);
    if (i > 0 && m) {
      const marks = { clock: Number(m[1]) };
      for (const [, name, ms] of r.stderr.matchAll(/^mark (\w+) ([\d.]+)$/gm)) marks[name] = Number(ms);
      times.marks.push(marks);
    }
    if (!m) console.log(`  run ${i}: no clock (${(r.stdout + r.stderr).trim().split('\n').pop()})`);
    await sleep(1000); // the web processes leave after their parent
  }
  fs.rmSync(home.dir, { recursive: true, force: true });
  return times;
}

const base = benchBase();
const port = Number(new URL(base).port);
console.log(`# Start-up to the first clock (${RUNS} runs each after a warm-up; ${loadLine()})`);

const rows = [['update host', 'median ms', 'min', 'max', 'runs (ms)']];
const add = (name, t) =>
  rows.push([name, fmt(median(t), 0), fmt(Math.min(...t), 0), fmt(Math.max(...t), 0), t.map((x) => fmt(x, 0)).join(' ')]);

add('default build (release host unreachable)', await series(defaultBinary));

const ca = makeTestCa();
const host = await serveHttps(ca, port, (req, res) => {
  res.statusCode = 404;
  res.end('not found');
});
const ours = await series(benchBinary, { caBundle: ca.bundle });
add(`local host answering 404 (${base})`, ours);
// The same start-ups with marks in the program, for the breakdown below.
const marked = await series(benchBinary, {
  caBundle: ca.bundle,
  preload: path.join(root, 'build/vb_startup_marks.so'),
});
add('the same, with start-up marks', marked);
await host.close();

add(`local port closed (${base}, refused)`, await series(benchBinary, { caBundle: ca.bundle }));
ca.remove();
const bare = await series(path.join(root, 'build/vb_bare_view'));
add('bare window: one GTK window, one WebKit view with a text', bare);
table(rows);
console.log(`target: median under 500 ms with a reachable host; ${loadLine()}`);
const [oursMs, bareMs] = [median(ours), median(bare)];
console.log(`\n# Ours against the bare window, medians of this run`);
table([
  ['ours (local host answering 404)', 'bare window', 'ratio', 'ours beyond it'],
  [`${fmt(oursMs, 0)} ms`, `${fmt(bareMs, 0)} ms`, fmt(oursMs / bareMs, 2), `${fmt(oursMs - bareMs, 0)} ms`],
]);

// Where the time goes, from the marks (bench/startup_marks.cpp), medians in ms.
const phases = [
  ['libraries (exec to main)', null, 'libraries'],
  ['GTK (main to the web context)', 'libraries', 'gtk'],
  ['web context made', 'gtk', 'context'],
  ['beacon window and web view', 'context', 'load_uri'],
  ['web process (spawn to page request)', 'load_uri', 'load_start'],
  ['page (request to the clock on screen)', 'load_start', 'clock'],
];
const complete = marked.marks.filter((m) => phases.every(([, , to]) => to in m));
console.log(`\n# Start-up breakdown, local host answering 404 (${complete.length} runs with every mark)`);
const brk = [['phase', 'median ms', 'runs (ms)']];
for (const [name, from, to] of phases) {
  const d = complete.map((m) => m[to] - (from ? m[from] : 0));
  brk.push([name, fmt(median(d), 0), d.map((v) => fmt(v, 0)).join(' ')]);
}
table(brk);
