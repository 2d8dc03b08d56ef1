#!/usr/bin/env node
// Runs the tests side by side, prints each suite's output whole when it ends, then a summary
// whose last line is "N passed, N failed"; exits non-zero when anything failed.
//
//   unit    ctest in build/, several tests at once (half the jobs, at least one)
//   ui      every tests/ui/*.test.mjs file on its own (node --test: the pages in headless Chromium)
//   runner  every tests/runner/*.test.mjs file on its own (node --test: this runner on small files)
//   e2e     every tests/e2e/*.test.mjs file on its own: an Xvfb display with xcompmgr and a session
//           bus (scripts/with-display.sh), a network and mount namespace (scripts/own-network.sh), and a
//           home, temporary folder and scratch folder (VB_TEST_DIR) of its own
//
//   node scripts/run-tests.mjs                          all four
//   node scripts/run-tests.mjs e2e                      only some: unit, ui, runner, e2e
//   node scripts/run-tests.mjs tests/e2e/tray.test.mjs  only these files (a .mjs file under tests/e2e
//                                                       runs as e2e, any other with node --test alone)
//
// Tests are counted, not files: a suite or file that runs no test fails (ctest --no-tests=error;
// for node --test, scripts/count-tests.mjs counts beside the spec output), and so does one whose
// process cannot be started. Whatever the runner ends on, it ends the suites still running.
//
// Environment: VB_TEST_JOBS, how many jobs run at once (half the cores, at least one, by
// default): a file is one job, the unit tests are as many jobs as ctest runs at once;
// VB_TEST_TIMEOUT_S, how long one suite or file may take before it is ended (1800);
// VB_BUILD_DIR, the build folder whose ctest runs and which keeps the times (build/).
// Each run works in a fresh folder under the temporary folder; the folders of what failed are
// kept, with its log and screenshots. The longest files start first, by the times of the last
// run (build/test-times.json), or on a first run by those of a run on an 8-core machine
// (scripts/test-times.json).
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const cores = os.availableParallelism();
const jobs = Math.max(1, Number(process.env.VB_TEST_JOBS) || Math.floor(cores / 2));
// ctest runs this many tests at once, and takes as many of the jobs: the files beside it
// have the rest.
const unitJobs = Math.max(1, Math.floor(jobs / 2));
const timeoutS = Number(process.env.VB_TEST_TIMEOUT_S) || 1800;
const buildDir = path.resolve(root, process.env.VB_BUILD_DIR || 'build');
const timesFile = path.join(buildDir, 'test-times.json');
const runDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vb-test-'));
// Without the rights for a network namespace (scripts/own-network.sh) every program under test
// would share 127.0.0.1:47821: the end-to-end files then run one after another.
const ownNetwork = spawnSync('sh', ['-c', '[ "$(id -u)" -eq 0 ] && unshare -n true']).status === 0;

// The suites asked for.
const args = process.argv.slice(2);
const testFiles = (dir) =>
  fs.readdirSync(path.join(root, dir))
    .filter((f) => f.endsWith('.test.mjs'))
    .map((f) => `${dir}/${f}`);
const wanted = args.length ? args : ['unit', 'ui', 'runner', 'e2e'];
const suites = [];
for (const a of wanted) {
  const file = path.relative(root, path.resolve(root, a));
  if (a === 'unit') suites.push(unitSuite());
  else if (a === 'ui') suites.push(...testFiles('tests/ui').map(nodeSuite));
  else if (a === 'runner') suites.push(...testFiles('tests/runner').map(nodeSuite));
  else if (a === 'e2e') suites.push(...testFiles('tests/e2e').map(e2eSuite));
  else if (file.endsWith('.mjs') && fs.statSync(path.join(root, file), { throwIfNoEntry: false })?.isFile()) {
    suites.push(file.startsWith('tests/e2e/') ? e2eSuite(file) : nodeSuite(file));
  } else {
    console.error(`run-tests: no suite or file '${a}' (unit, ui, runner, e2e, or a .mjs test file)`);
    process.exit(2);
  }
}

function folder(name) {
  const dir = path.join(runDir, name);
  fs.mkdirSync(path.join(dir, 'tmp'), { recursive: true });
  return dir;
}

function unitSuite() {
  return {
    name: 'unit',
    jobs: unitJobs,
    cmd: ['ctest', '--output-on-failure', '--no-tests=error', `-j${unitJobs}`],
    cwd: buildDir,
    env: () => ({ ...process.env, TMPDIR: path.join(folder('unit'), 'tmp') }),
    dir: path.join(runDir, 'unit'),
  };
}

// The folder of a file's run: its folder's name and its own, "ui-loader" for tests/ui/loader.test.mjs.
function folderName(file) {
  return `${path.basename(path.dirname(file))}-${path.basename(file).replace(/(\.test)?\.mjs$/, '')}`;
}

// node --test on `file`: the spec reporter for the log, and the counts (scripts/count-tests.mjs)
// in the file's folder.
function nodeTest(file, dir) {
  return [process.execPath, '--test', '--test-reporter=spec', '--test-reporter-destination=stdout',
    `--test-reporter=${path.join(root, 'scripts/count-tests.mjs')}`,
    `--test-reporter-destination=${path.join(dir, 'counts.json')}`, file];
}

function nodeSuite(file) {
  const name = folderName(file);
  const dir = path.join(runDir, name);
  return {
    name: file,
    file,
    cmd: nodeTest(file, dir),
    cwd: root,
    env: () => ({ ...process.env, TMPDIR: path.join(folder(name), 'tmp') }),
    dir,
  };
}

function e2eSuite(file) {
  const name = folderName(file);
  const dir = path.join(runDir, name);
  return {
    name: file,
    file,
    e2e: true,
    cmd: ['scripts/own-network.sh', 'scripts/with-display.sh', ...nodeTest(file, dir)],
    cwd: root,
    env: () => {
      folder(name);
      const env = {
        ...process.env,
        HOME: path.join(dir, 'home'),
        XDG_RUNTIME_DIR: path.join(dir, 'run'),
        TMPDIR: path.join(dir, 'tmp'),
        VB_TEST_DIR: dir,
      };
      // A display and a bus of its own (scripts/with-display.sh starts them when none is set).
      for (const k of ['DISPLAY', 'WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS', 'XDG_CONFIG_HOME',
        'XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_STATE_HOME']) delete env[k];
      fs.mkdirSync(env.HOME);
      fs.mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
      return env;
    },
    dir,
  };
}

// What a suite ran, {pass, fail, skipped}: a test file's from scripts/count-tests.mjs, ctest's
// from the summary it prints last; null when it ended before it could tell.
function counts(suite, log) {
  if (suite.file) {
    try {
      return JSON.parse(fs.readFileSync(path.join(suite.dir, 'counts.json'), 'utf8'));
    } catch {
      return null;
    }
  }
  const ctest = [...log.matchAll(/tests passed, (\d+) tests? failed out of (\d+)/g)].at(-1);
  if (ctest) return { pass: Number(ctest[2]) - Number(ctest[1]), fail: Number(ctest[1]), skipped: 0 };
  return /^No tests were found/m.test(log) ? { pass: 0, fail: 0, skipped: 0 } : null;
}

let previous = {};
for (const file of [timesFile, path.join(root, 'scripts/test-times.json')]) {
  try {
    previous = JSON.parse(fs.readFileSync(file, 'utf8'));
    break;
  } catch {}
}
// The longest first; without a time, the larger file first.
const estimate = (s) => previous[s.name] ?? (s.file ? fs.statSync(path.join(root, s.file)).size / 100 : 60);
const queue = [...suites].sort((a, b) => estimate(b) - estimate(a));

const running = new Set();
const results = [];
const started = Date.now();
const clock = (ms) => {
  const s = Math.round(ms / 1000);
  return `${Math.floor(s / 60)}m${String(s % 60).padStart(2, '0')}s`;
};

function start(suite) {
  const env = suite.env();
  fs.mkdirSync(suite.dir, { recursive: true });
  const logFile = path.join(suite.dir, 'output.log');
  const out = fs.openSync(logFile, 'w');
  const t0 = Date.now();
  // A process group of its own, so that a time-out ends the display and bus with it.
  const child = spawn(suite.cmd[0], suite.cmd.slice(1), { cwd: suite.cwd, env, stdio: ['ignore', out, out], detached: true });
  fs.closeSync(out);
  running.add(child);
  console.log(`▶ ${suite.name} (${clock(t0 - started)})`);
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {}
  }, timeoutS * 1000);
  return new Promise((resolve) => {
    // `exit`, or `error` when the process could not be started (no folder, no command): then
    // there is no exit to wait for.
    const end = (code, signal, error) => {
      if (!running.delete(child)) return;
      clearTimeout(timer);
      // What the group left behind (a display server, a bus) ends with it.
      if (child.pid) {
        try {
          process.kill(-child.pid, 'SIGTERM');
        } catch {}
      }
      const log = fs.readFileSync(logFile, 'utf8');
      const told = counts(suite, log);
      const c = told ?? { pass: 0, fail: 0 };
      const ranNone = told !== null && c.pass + c.fail === 0;
      const ok = code === 0 && c.fail === 0 && c.pass > 0;
      // A run that failed without a failed test (a crash, a time-out, no test) counts as one failure.
      if (!ok && c.fail === 0) c.fail = 1;
      const ms = Date.now() - t0;
      const notes = [];
      if (timedOut) notes.push(`ended after ${timeoutS} s`);
      else if (error) notes.push(`could not start ${suite.cmd[0]}: ${fs.existsSync(suite.cwd) ? error.message : `no folder ${suite.cwd}`}`);
      else if (code !== 0) notes.push(`exit ${code ?? signal}`);
      if (ranNone) notes.push(`ran no test${c.skipped ? `, ${c.skipped} skipped` : ''}`);
      else if (!told && code === 0) notes.push('told no count of its tests');
      process.stdout.write(`\n── ${suite.name}: ${ok ? 'passed' : 'FAILED'} in ${clock(ms)}${notes.length ? ` (${notes.join(', ')})` : ''}\n${log}\n`);
      results.push({ suite, ok, ms, pass: c.pass, fail: c.fail });
      resolve();
    };
    child.on('exit', (code, signal) => end(code, signal));
    child.on('error', (error) => end(null, null, error));
  });
}

// However the runner ends (done, a signal, an error of its own), the suites still running end
// with it: they run detached, and nothing else would stop them.
process.on('exit', () => {
  for (const child of running) {
    try {
      process.kill(-child.pid, 'SIGTERM');
    } catch {}
  }
});
process.on('SIGINT', () => process.exit(130));
process.on('SIGTERM', () => process.exit(143));

console.log(`${suites.length} suites and files, ${jobs} jobs at a time (${cores} cores); working folder ${runDir}`);
if (!ownNetwork) console.log('no network namespaces (not root?): the end-to-end files run one at a time');
const active = new Set();
let e2eActive = 0;
let busy = 0;
const slots = (s) => s.jobs ?? 1;
while (queue.length || active.size) {
  // The first in the queue that fits beside what runs.
  const i = queue.findIndex((s) => busy + slots(s) <= jobs && (!s.e2e || ownNetwork || e2eActive === 0));
  if (i >= 0) {
    const [suite] = queue.splice(i, 1);
    if (suite.e2e) e2eActive++;
    busy += slots(suite);
    const done = start(suite).then(() => {
      active.delete(done);
      if (suite.e2e) e2eActive--;
      busy -= slots(suite);
    });
    active.add(done);
  } else {
    await Promise.race(active);
  }
}

// The times of this run, for the order of the next.
const times = { ...previous };
for (const r of results) times[r.suite.name] = Math.round(r.ms / 1000);
try {
  fs.writeFileSync(timesFile, JSON.stringify(times, null, 1) + '\n');
} catch {}

const pass = results.reduce((s, r) => s + r.pass, 0);
const fail = results.reduce((s, r) => s + r.fail, 0);
console.log(`\n── summary (${clock(Date.now() - started)} in all)`);
const width = Math.max(...results.map((r) => r.suite.name.length));
for (const r of results) {
  console.log(`${r.ok ? 'ok    ' : 'FAILED'}  ${r.suite.name.padEnd(width)}  ${String(r.pass).padStart(4)} passed  ${String(r.fail).padStart(3)} failed  ${clock(r.ms)}`);
}
for (const r of results) {
  if (r.ok) fs.rmSync(r.suite.dir, { recursive: true, force: true });
}
const kept = results.filter((r) => !r.ok);
if (kept.length) console.log(`logs and screenshots of what failed: ${kept.map((r) => r.suite.dir).join(' ')}`);
else fs.rmSync(runDir, { recursive: true, force: true });
console.log(`${pass} passed, ${fail} failed`);
process.exit(fail ? 1 : 0);
