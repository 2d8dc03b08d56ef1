// scripts/run-tests.mjs run on small files of tests/runner/fixtures (named so that no run takes
// them for tests of their own): it counts tests, not files, so a file or a ctest that runs no
// test fails, and a suite that cannot be started fails with the reason and leaves nothing
// running.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { alive, root } from '../e2e/program.mjs';

const fixture = (name) => `tests/runner/fixtures/${name}.mjs`;

// A folder for one run: an empty build folder (its times go there, not to build/) and a
// temporary folder for the run's own.
function workFolder(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vb-runner-'));
  fs.mkdirSync(path.join(dir, 'build'));
  fs.mkdirSync(path.join(dir, 'tmp'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// The runner on `args`, two jobs at a time, as a shell would start it: {code, out} once it has
// ended. (Under node --test's mark a node --test below would take itself for a nested run.)
function runTests(t, args, env = {}) {
  const dir = workFolder(t);
  const { NODE_TEST_CONTEXT, ...shell } = process.env;
  const child = spawn(process.execPath, [path.join(root, 'scripts/run-tests.mjs'), ...args], {
    cwd: root,
    env: { ...shell, VB_TEST_JOBS: '2', VB_BUILD_DIR: path.join(dir, 'build'), TMPDIR: path.join(dir, 'tmp'), ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  child.stdout.on('data', (d) => (out += d));
  child.stderr.on('data', (d) => (out += d));
  return new Promise((resolve) => child.on('close', (code) => resolve({ code, out })));
}

// The header line of a suite's output: "── NAME: passed in 0m01s (notes)".
const header = (out, name) => out.split('\n').find((l) => l.startsWith(`── ${name}: `));

test('a file that declares no test fails, and says it ran none', async (t) => {
  const { code, out } = await runTests(t, [fixture('empty')]);
  assert.match(header(out, fixture('empty')), /FAILED .*\(ran no test\)/);
  assert.match(out, /\n0 passed, 1 failed\n/);
  assert.equal(code, 1);
});

test('a file counts its tests, in suites and subtests, not itself; skipped and todo ones did not run', async (t) => {
  const { code, out } = await runTests(t, [fixture('counted')]);
  assert.match(header(out, fixture('counted')), /: passed in /);
  assert.match(out, /\n6 passed, 0 failed\n/);
  assert.equal(code, 0);
});

test('a file whose tests are all skipped ran no test', async (t) => {
  const { code, out } = await runTests(t, [fixture('skipped')]);
  assert.match(header(out, fixture('skipped')), /FAILED .*\(ran no test, 2 skipped\)/);
  assert.match(out, /\n0 passed, 1 failed\n/);
  assert.equal(code, 1);
});

test('ctest that finds no test fails', async (t) => {
  const { code, out } = await runTests(t, ['unit']);
  assert.match(header(out, 'unit'), /FAILED .*ran no test/);
  assert.match(out, /\n0 passed, 1 failed\n/);
  assert.equal(code, 1);
});

test('a build folder that is not there: the runner says so, fails, and leaves nothing running', async (t) => {
  const dir = workFolder(t);
  const pids = path.join(dir, 'pids');
  const missing = path.join(dir, 'gone');
  const { code, out } = await runTests(t, ['unit', fixture('lingering')], { VB_BUILD_DIR: missing, VB_FIXTURE_PIDS: pids });
  assert.match(header(out, 'unit'), new RegExp(`FAILED .*\\(could not start ctest: no folder ${missing}\\)`));
  assert.match(out, /\n1 passed, 1 failed\n/);
  assert.equal(code, 1);
  // The file beside it, and node --test above it, ran to their end before the runner did.
  for (const pid of fs.readFileSync(pids, 'utf8').split(' ').map(Number)) assert.ok(!alive(pid), `process ${pid} still runs`);
});

test('no ctest on the PATH: the runner says so and fails', async (t) => {
  // A PATH with node alone.
  const bin = path.join(workFolder(t), 'bin');
  fs.mkdirSync(bin);
  fs.symlinkSync(process.execPath, path.join(bin, 'node'));
  const { code, out } = await runTests(t, ['unit'], { PATH: bin });
  assert.match(header(out, 'unit'), /FAILED .*\(could not start ctest: .*ENOENT\)/);
  assert.match(out, /\n0 passed, 1 failed\n/);
  assert.equal(code, 1);
});
