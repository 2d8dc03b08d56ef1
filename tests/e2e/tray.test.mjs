// The tray icon of the real program: a StatusNotifierItem with a dbusmenu menu, seen by a
// small StatusNotifierWatcher (sni_watcher.py) on the program's private session bus, as a
// tray host would see it. Runs under a display (scripts/with-display.sh); the program
// starts with a valid settings file, so no settings window opens at start.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import {
  startProgram, waitFor, findWindows, geometry, x, binary, root, sleep, BEACON_NAME,
  SETTINGS_NAME,
} from './program.mjs';
import { busNames, startWatcher } from './tray-host.mjs';

const MENU = ['Настройки', 'Скрыть / показать маячок', 'Проверить обновления', 'Выход'];

// Without a UTF-8 locale GTK cannot write the Cyrillic title into WM_NAME, which is what
// xdotool searches; a desktop session always has one.
if (!process.env.LANG) process.env.LANG = 'C.UTF-8';

// ---- X11 -------------------------------------------------------------------------------

// Top-level windows as xwininfo lists them: id and the geometry.
function topLevels() {
  const text = x('xwininfo', ['-root', '-children']);
  return [...text.matchAll(/^\s+(0x[0-9a-f]+) .*?\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/gm)].map((m) => ({
    id: m[1],
    width: Number(m[2]),
    height: Number(m[3]),
    x: Number(m[4]),
    y: Number(m[5]),
  }));
}

// Ids of the top-level windows that are on screen.
function viewable() {
  return topLevels()
    .filter((w) => geometry(w.id).viewable)
    .map((w) => w.id)
    .sort();
}

// The icon as the item must show it: ARGB32 in network byte order, straight alpha,
// decoded by ImageMagick rather than by the image loader that the program uses.
function expectedIcon() {
  const rgba = execFileSync('/usr/bin/convert', [path.join(root, 'ui/icon.png'), '-depth', '8', 'rgba:-'], {
    maxBuffer: 1 << 24,
  });
  const argb = Buffer.alloc(rgba.length);
  for (let i = 0; i < rgba.length; i += 4) {
    argb[i] = rgba[i + 3];
    argb[i + 1] = rgba[i];
    argb[i + 2] = rgba[i + 1];
    argb[i + 3] = rgba[i + 2];
  }
  return crypto.createHash('sha256').update(argb).digest('hex');
}

// ---- one program for the whole file, in the order of the tests ------------------------------

let program;
let watcher;
let itemName;
const menuIds = {}; // label -> dbusmenu id

before(async () => {
  assert.ok(process.env.DISPLAY, 'run under scripts/with-display.sh: DISPLAY is not set');
  assert.ok(fs.existsSync(binary), `${binary} is missing: build first`);
  program = await startProgram();
});

after(async () => {
  await watcher?.stop();
  await program?.stop();
  if (program) fs.rmSync(program.home.dir, { recursive: true, force: true });
});

const running = () => program.proc.exitCode === null && program.proc.signalCode === null;

function item(method, ...args) {
  return watcher.request({
    op: 'call',
    interface: 'org.kde.StatusNotifierItem',
    method,
    signature: method === 'Scroll' ? '(is)' : '(ii)',
    args,
  });
}

function clickMenu(label) {
  assert.ok(menuIds[label] !== undefined, `no menu item "${label}"`);
  return watcher.request({ op: 'event', id: menuIds[label], event: 'clicked' });
}

// The program answers calls one after another on its main thread, so an answered call
// means that the work of the calls before it has been done.
const settled = () => watcher.request({ op: 'props' });

function mapped(id, viewable, what) {
  return waitFor(() => {
    const g = geometry(id);
    return g.viewable === viewable && g;
  }, 10000, what);
}

function beaconWindow() {
  return waitFor(() => {
    const found = findWindows(BEACON_NAME, { onlyVisible: true });
    return found.length === 1 && found[0];
  }, 15000, 'the beacon window');
}

test('the item registers with a watcher that appears after it, and again with the next one', async () => {
  itemName = await waitFor(() => {
    assert.ok(running(), `the program ended early: ${program.stderr()}`);
    return busNames(program.bus.address).find((n) => n.startsWith('org.kde.StatusNotifierItem-'));
  }, 20000, 'the tray item on the bus');

  const first = startWatcher(program.bus.address);
  const registered = await first.event('registered');
  assert.equal(registered.service, itemName);
  assert.equal(registered.path, '/StatusNotifierItem');
  await first.stop();

  watcher = startWatcher(program.bus.address);
  assert.equal((await watcher.event('registered')).service, itemName);
});

test('the item is "main" with the tooltip "Varrow Beacon" and the 128x128 icon', async () => {
  const props = await watcher.request({ op: 'props' });
  assert.equal(props.Id, 'main');
  assert.equal(props.ToolTip[2], 'Varrow Beacon');
  assert.equal(props.Status, 'Active');
  assert.equal(props.ItemIsMenu, false, 'a left click must reach the program, not open the menu');
  assert.equal(props.Menu, '/MenuBar');
  assert.deepEqual(props.IconPixmap, [[128, 128, 128 * 128 * 4, expectedIcon()]]);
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
    MENU,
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
  await beaconWindow();
  assert.deepEqual(findWindows(SETTINGS_NAME), [], 'a valid settings file opens no window at start');

  const before = viewable();
  await item('Activate', 0, 0);
  const opened = await waitFor(() => {
    const found = findWindows(SETTINGS_NAME, { onlyVisible: true });
    return found.length > 0 && found[0];
  }, 15000, 'the settings window');
  const added = viewable().filter((id) => !before.includes(id));
  assert.deepEqual(added.map(Number), [Number(opened)], 'a left click shows the window and no menu');

  await item('Activate', 0, 0);
  await settled();
  // A second window would show up within these polls; there is never more than one.
  for (let i = 0; i < 10; i++) {
    assert.deepEqual(findWindows(SETTINGS_NAME), [opened]);
    await sleep(100);
  }
  assert.ok(geometry(opened).viewable);
});

test('"Скрыть / показать маячок" hides the beacon and shows it again in the same place', async () => {
  const beacon = await beaconWindow();
  const shown = geometry(beacon);

  await clickMenu('Скрыть / показать маячок');
  await mapped(beacon, false, 'the beacon hidden');
  assert.deepEqual(findWindows(BEACON_NAME, { onlyVisible: true }), []);

  await clickMenu('Скрыть / показать маячок');
  const again = await mapped(beacon, true, 'the beacon shown');
  assert.deepEqual([again.x, again.y], [shown.x, shown.y]);
});

test('ContextMenu pops the four items up at the pointer, and they act', async () => {
  const beacon = await beaconWindow();
  const at = { x: 200, y: 500 };
  x('xdotool', ['mousemove', String(at.x), String(at.y)]);

  const popUp = async () => {
    await item('ContextMenu', at.x, at.y);
    return waitFor(
      () => topLevels().find((w) => w.x === at.x && w.y === at.y && geometry(w.id).viewable),
      10000,
      'the menu at the pointer',
    );
  };

  // The second item, chosen with the keyboard, is "Скрыть / показать маячок".
  const menu = await popUp();
  assert.ok(menu.height > menu.width / 4, 'the menu has room for four rows');
  x('xdotool', ['key', 'Down', 'Down', 'Return']);
  await mapped(beacon, false, 'the beacon hidden');
  await mapped(menu.id, false, 'the menu closed');

  await popUp();
  x('xdotool', ['key', 'Down', 'Down', 'Return']);
  await mapped(beacon, true, 'the beacon shown');
});

test('SecondaryActivate and Scroll change nothing', async () => {
  const before = viewable();
  await item('SecondaryActivate', 0, 0);
  await item('Scroll', 1, 'vertical');
  await settled();
  assert.deepEqual(viewable(), before);
  assert.ok(running());
});

test('"Выход" ends the program with exit code 0 and the item leaves the bus', async () => {
  await clickMenu('Выход');
  assert.equal(await program.exited, 0, program.stderr());
  const gone = await watcher.event('unregistered');
  assert.equal(gone.service, itemName);
  assert.ok(!busNames(program.bus.address).includes(itemName));
});
