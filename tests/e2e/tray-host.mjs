// A tray host for the end-to-end tests: sni_watcher.py, a small StatusNotifierWatcher, on
// the program's private session bus, through which a test sees the tray item and calls its
// methods and menu as a tray host would; and the names on that bus.
import { spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { root, waitFor, x } from './program.mjs';

const watcherScript = path.join(root, 'tests/e2e/sni_watcher.py');

// Names on the private bus, as the bus daemon lists them.
export function busNames(address) {
  const out = x('gdbus', [
    'call', '--address', address, '--dest', 'org.freedesktop.DBus',
    '--object-path', '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.ListNames',
  ]);
  return out.match(/[\w.:-]+/g) ?? [];
}

// sni_watcher.py: its events arrive as lines of JSON; requests are answered by seq.
export function startWatcher(address) {
  const child = spawn('/usr/bin/python3', [watcherScript], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const events = [];
  const pending = new Map();
  let seq = 0;
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    const message = JSON.parse(line);
    if (message.seq !== undefined && pending.has(message.seq)) {
      const { resolve, reject } = pending.get(message.seq);
      pending.delete(message.seq);
      if (message.ok) resolve(message.result);
      else reject(new Error(message.error));
    } else {
      events.push(message);
    }
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  return {
    event: (kind) =>
      waitFor(() => events.find((e) => e.event === kind), 15000, `the watcher's "${kind}"`),
    request(command) {
      const id = ++seq;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        child.stdin.write(JSON.stringify({ seq: id, ...command }) + '\n');
      });
    },
    async stop() {
      child.stdin.end();
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
    },
  };
}

// The tray menu's items as the watcher reads them: label -> dbusmenu id.
export async function menuItems(watcher) {
  const [, layout] = await watcher.request({
    op: 'call',
    target: 'menu',
    interface: 'com.canonical.dbusmenu',
    method: 'GetLayout',
    signature: '(iias)',
    args: [0, -1, []],
  });
  return Object.fromEntries(layout[2].map(([id, props]) => [props.label, id]));
}
