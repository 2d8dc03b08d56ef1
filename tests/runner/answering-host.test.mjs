// The end-to-end tests' local host in a process of its own (startHost, tests/e2e/update-host.mjs),
// which needs no display: a host whose process has ended turns calls into rejections, not
// into an error thrown at the test, and its test file is never left waiting on it.
import test from 'node:test';
import assert from 'node:assert/strict';
import { once } from 'node:events';
import net from 'node:net';
import { childPids } from '../e2e/program.mjs';
import { startHost } from '../e2e/update-host.mjs';

test('a call to a host whose process has ended rejects, and close() still resolves', async () => {
  const host = await startHost(null, 0);
  host.proc.kill('SIGKILL');
  await once(host.proc, 'exit');
  await assert.rejects(host.answer('/latest.json', { status: 204 }));
  await assert.rejects(host.held());
  await host.close();
});

test('a host that cannot listen rejects, with its process ended', async (t) => {
  const taken = net.createServer();
  await new Promise((resolve) => taken.listen(0, '127.0.0.1', resolve));
  t.after(() => taken.close());
  await assert.rejects(startHost(null, taken.address().port), /EADDRINUSE/);
  assert.deepEqual(childPids(process.pid, 'answering-host'), []);
});

test('close() ends the host process', async () => {
  const host = await startHost(null, 0);
  await host.answer('/latest.json', { status: 204 });
  await host.close();
  assert.ok(host.proc.exitCode !== null || host.proc.signalCode !== null);
});
