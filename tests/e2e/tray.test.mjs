// The tray icon of the real program: a StatusNotifierItem with a dbusmenu menu, seen by a
// small StatusNotifierWatcher (sni_watcher.py) on a private session bus, as a tray host
// would see it. Runs under a display (scripts/with-display.sh); the program gets a fresh
// home and XDG folders with a valid settings file, so no settings window opens at start.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const binary = path.join(root, 'build/varrow-beacon');
const watcherScript = path.join(root, 'tests/e2e/sni_watcher.py');
const SETTINGS_TITLE = 'Varrow Beacon — настройки';
const BEACON_NAME = '^Varrow Beacon$';
const MENU = [
  ['settings', 'Настройки'],
  ['toggle', 'Скрыть / показать маячок'],
  ['update', 'Проверить обновления'],
  ['quit', 'Выход'],
];

const SETTINGS_FILE = `{
  "style": "float",
  "color": "#C66B3D",
  "magnet": true,
  "strength": 0.55,
  "breathe": true,
  "notify_downloads": true,
  "notify_media": true,
  "autostart": false
}`;

// ---- helpers ----------------------------------------------------------------------------

function delay(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function run(command, args, env = process.env) {
  return new Promise((resolve) => {
    execFile(command, args, { env, encoding: 'buffer', maxBuffer: 1 << 24 }, (error, stdout, stderr) =>
      resolve({ code: error ? error.code : 0, stdout, stderr: stderr.toString('utf8') }),
    );
  });
}

// Polls until check() gives a value other than undefined/false; a bound on the tries keeps
// a broken program from hanging the run.
async function waitFor(what, check, { tries = 300, every = 100 } = {}) {
  for (let i = 0; i < tries; i++) {
    const value = await check();
    if (value !== undefined && value !== false) return value;
    await delay(every);
  }
  assert.fail(`gave up waiting: ${what}`);
}

async function startBus() {
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const address = await new Promise((resolve, reject) => {
    let text = '';
    daemon.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.split('\n')[0].trim());
    });
    daemon.on('exit', (code) => reject(new Error(`dbus-daemon ended with ${code}`)));
  });
  return { daemon, address };
}

// Names on the private bus, through the bus daemon itself.
async function busNames(address) {
  const out = await run('gdbus', [
    'call', '--address', address, '--dest', 'org.freedesktop.DBus',
    '--object-path', '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.ListNames',
  ]);
  return out.stdout.toString('utf8').match(/[\w.:-]+/g) ?? [];
}

// sni_watcher.py: its events arrive as lines of JSON; requests are answered by seq.
function startWatcher(address) {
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
    events,
    event: (kind) => waitFor(`watcher event ${kind}`, () => events.find((e) => e.event === kind)),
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

// The program with a home and XDG folders of its own and a valid settings file.
function startProgram(address) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vb-tray-e2e-'));
  for (const sub of ['home', 'config/app.quillet.beacon', 'data', 'cache', 'run']) {
    fs.mkdirSync(path.join(dir, sub), { recursive: true });
  }
  fs.chmodSync(path.join(dir, 'run'), 0o700);
  fs.writeFileSync(path.join(dir, 'config/app.quillet.beacon/settings.json'), SETTINGS_FILE);
  const env = {
    PATH: process.env.PATH,
    DISPLAY: process.env.DISPLAY,
    // As in any desktop session: without a UTF-8 locale GTK leaves WM_NAME unset for
    // the Cyrillic title, and xdotool finds windows by WM_NAME.
    LANG: 'C.UTF-8',
    HOME: path.join(dir, 'home'),
    XDG_CONFIG_HOME: path.join(dir, 'config'),
    XDG_DATA_HOME: path.join(dir, 'data'),
    XDG_CACHE_HOME: path.join(dir, 'cache'),
    XDG_RUNTIME_DIR: path.join(dir, 'run'),
    DBUS_SESSION_BUS_ADDRESS: address,
  };
  const child = spawn(binary, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  let exited = null;
  const gone = new Promise((resolve) =>
    child.on('exit', (code, signal) => resolve((exited = { code, signal }))),
  );
  return {
    stderr: () => stderr,
    exited: () => exited,
    gone,
    async stop() {
      if (exited === null) {
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
        await gone;
        clearTimeout(timer);
      }
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// ---- X11 -------------------------------------------------------------------------------

async function windowsNamed(regex, { onlyVisible = false } = {}) {
  const args = ['search', ...(onlyVisible ? ['--onlyvisible'] : []), '--name', regex];
  const out = await run('xdotool', args);
  return out.stdout.toString('utf8').split('\n').filter(Boolean);
}

async function windowInfo(id) {
  const text = (await run('xwininfo', ['-id', id])).stdout.toString('utf8');
  const field = (name) => text.match(new RegExp(`${name}:\\s*(\\S+)`))?.[1];
  return {
    x: Number(field('Absolute upper-left X')),
    y: Number(field('Absolute upper-left Y')),
    mapState: field('Map State'),
  };
}

// Top-level windows as xwininfo lists them: id, name and the geometry.
async function topLevels() {
  const text = (await run('xwininfo', ['-root', '-children'])).stdout.toString('utf8');
  return [...text.matchAll(/^\s+(0x[0-9a-f]+) (.*?)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/gm)].map((m) => ({
    id: m[1],
    name: m[2],
    width: Number(m[3]),
    height: Number(m[4]),
    x: Number(m[5]),
    y: Number(m[6]),
  }));
}

// Ids of the top-level windows that are on screen.
async function viewable() {
  const out = [];
  for (const w of await topLevels()) {
    if ((await windowInfo(w.id)).mapState === 'IsViewable') out.push(w.id);
  }
  return out.sort();
}

// The icon as the item must show it: ARGB32, network byte order, straight alpha, decoded
// by ImageMagick rather than by the program's own image loader.
async function expectedIcon() {
  const out = await run('/usr/bin/convert', [path.join(root, 'ui/icon.png'), '-depth', '8', 'rgba:-']);
  assert.equal(out.code, 0, `convert failed: ${out.stderr}`);
  const rgba = out.stdout;
  const argb = Buffer.alloc(rgba.length);
  for (let i = 0; i < rgba.length; i += 4) {
    argb[i] = rgba[i + 3];
    argb[i + 1] = rgba[i];
    argb[i + 2] = rgba[i + 1];
    argb[i + 3] = rgba[i + 2];
  }
  return crypto.createHash('sha256').update(argb).digest('hex');
}

// ---- the session under test --------------------------------------------------------------

let bus;
let program;
let watcher;
let itemName;
const menuIds = {}; // label -> dbusmenu id

before(async () => {
  assert.ok(process.env.DISPLAY, 'run under scripts/with-display.sh: DISPLAY is not set');
  assert.ok(fs.existsSync(binary), `${binary} is missing: build first`);
  bus = await startBus();
  program = startProgram(bus.address);
});

after(async () => {
  await watcher?.stop();
  await program?.stop();
  bus?.daemon.kill('SIGTERM');
});

function item(method, ...args) {
  return watcher.request({
    op: 'call',
    interface: 'org.kde.StatusNotifierItem',
    method,
    signature: '(ii)',
    args,
  });
}

function clickMenu(label) {
  assert.ok(menuIds[label] !== undefined, `no menu item "${label}"`);
  return watcher.request({ op: 'event', id: menuIds[label], event: 'clicked' });
}

// Every call is answered on the program's main thread after the work of earlier calls,
// so one answered call means the earlier requests have been carried out.
const settled = () => watcher.request({ op: 'props' });

test('the item registers with a watcher that appears after it, and again with the next one', async () => {
  itemName = await waitFor('the tray item on the bus', async () => {
    assert.equal(program.exited(), null, `the program ended early: ${program.stderr()}`);
    return (await busNames(bus.address)).find((n) => n.startsWith('org.kde.StatusNotifierItem-'));
  });

  const first = startWatcher(bus.address);
  const registered = await first.event('registered');
  assert.equal(registered.service, itemName);
  assert.equal(registered.path, '/StatusNotifierItem');
  await first.stop();

  watcher = startWatcher(bus.address);
  assert.equal((await watcher.event('registered')).service, itemName);
});

test('the item is "main" with the tooltip "Varrow Beacon" and the 128x128 icon', async () => {
  const props = await watcher.request({ op: 'props' });
  assert.equal(props.Id, 'main');
  assert.equal(props.ToolTip[2], 'Varrow Beacon');
  assert.equal(props.Status, 'Active');
  assert.equal(props.ItemIsMenu, false, 'a left click must reach the program, not open the menu');
  assert.equal(props.Menu, '/MenuBar');
  assert.deepEqual(props.IconPixmap, [[128, 128, 128 * 128 * 4, await expectedIcon()]]);
});

test('the menu holds the four items in order, plain and enabled', async () => {
  const [, layout] = await watcher.request({
    op: 'call',
    target: 'menu',
    interface: 'com.canonical.dbusmenu',
    method: 'GetLayout',
    signature: '(iias)',
    args: [0, -1, []],
  });
  const [rootId, , children] = layout;
  assert.equal(rootId, 0);
  assert.deepEqual(
    children.map(([, props]) => props.label),
    MENU.map(([, label]) => label),
  );
  for (const [id, props, sub] of children) {
    assert.notEqual(props.enabled, false);
    assert.notEqual(props.visible, false);
    assert.equal(props.type ?? 'standard', 'standard');
    assert.equal(props['toggle-type'] ?? '', '');
    assert.equal(props['children-display'], undefined);
    assert.deepEqual(sub, []);
    menuIds[props.label] = id;
  }
});

test('Activate opens the settings window, and a second one brings the same window forward', async () => {
  assert.deepEqual(await windowsNamed(SETTINGS_TITLE), [], 'a valid settings file opens no window at start');

  const before = await viewable();
  await item('Activate', 0, 0);
  const [opened] = await waitFor('the settings window', async () => {
    const found = await windowsNamed(SETTINGS_TITLE, { onlyVisible: true });
    return found.length > 0 && found;
  });
  const added = (await viewable()).filter((id) => !before.includes(id));
  assert.deepEqual(added.map(Number), [Number(opened)], 'a left click shows the window and no menu');

  await item('Activate', 0, 0);
  await settled();
  // A second window would show up within these polls; there is never more than one.
  for (let i = 0; i < 10; i++) {
    assert.deepEqual(await windowsNamed(SETTINGS_TITLE), [opened]);
    await delay(100);
  }
  assert.equal((await windowInfo(opened)).mapState, 'IsViewable');
});

async function beaconWindow() {
  const [id] = await waitFor('the beacon window', async () => {
    const found = await windowsNamed(BEACON_NAME, { onlyVisible: true });
    return found.length === 1 && found;
  });
  return id;
}

async function mapStateOf(id, state) {
  return waitFor(`beacon window ${state}`, async () => {
    const info = await windowInfo(id);
    return info.mapState === state && info;
  });
}

test('"Скрыть / показать маячок" hides the beacon and shows it again in the same place', async () => {
  const beacon = await beaconWindow();
  const shown = await windowInfo(beacon);

  await clickMenu('Скрыть / показать маячок');
  await mapStateOf(beacon, 'IsUnMapped');
  assert.deepEqual(await windowsNamed(BEACON_NAME, { onlyVisible: true }), []);

  await clickMenu('Скрыть / показать маячок');
  const again = await mapStateOf(beacon, 'IsViewable');
  assert.deepEqual([again.x, again.y], [shown.x, shown.y]);
});

test('ContextMenu pops the four items up at the pointer, and they act', async () => {
  const beacon = await beaconWindow();
  const at = { x: 200, y: 500 };
  await run('xdotool', ['mousemove', String(at.x), String(at.y)]);

  const popUp = async () => {
    await item('ContextMenu', at.x, at.y);
    return waitFor('the menu at the pointer', async () => {
      for (const w of await topLevels()) {
        if (w.x === at.x && w.y === at.y && (await windowInfo(w.id)).mapState === 'IsViewable') return w;
      }
      return undefined;
    });
  };

  // Keyboard choice of the second item, "Скрыть / показать маячок", hides and then shows.
  const menu = await popUp();
  assert.ok(menu.height > menu.width / 4, 'the menu has room for four rows');
  await run('xdotool', ['key', 'Down', 'Down', 'Return']);
  await mapStateOf(beacon, 'IsUnMapped');
  await mapStateOf(menu.id, 'IsUnMapped');

  await popUp();
  await run('xdotool', ['key', 'Down', 'Down', 'Return']);
  await mapStateOf(beacon, 'IsViewable');
});

test('SecondaryActivate and Scroll change nothing', async () => {
  const before = await viewable();
  await item('SecondaryActivate', 0, 0);
  await watcher.request({
    op: 'call',
    interface: 'org.kde.StatusNotifierItem',
    method: 'Scroll',
    signature: '(is)',
    args: [1, 'vertical'],
  });
  await settled();
  assert.deepEqual(await viewable(), before);
});

test('"Выход" ends the program with exit code 0 and the item leaves the bus', async () => {
  await clickMenu('Выход');
  const exit = await waitFor('the program to end', () => program.exited() ?? undefined);
  assert.deepEqual(exit, { code: 0, signal: null }, program.stderr());
  const gone = await watcher.event('unregistered');
  assert.equal(gone.service, itemName);
  assert.ok(!(await busNames(bus.address)).includes(itemName));
});
