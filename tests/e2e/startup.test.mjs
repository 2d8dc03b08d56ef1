// Start-up of the real program: settings file, autostart entry, the beacon window's place,
// hints, click-through and look, and the single instance.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import {
  startProgram, startBus, makeHome, waitFor, waitForEndpoint, findWindows, geometry, x,
  screenshot, pixel, binary, sleep, dark, inputShape, BEACON_NAME, SETTINGS_NAME, QUIET_SETTINGS,
} from './program.mjs';

const DEFAULT_FILE = `{
  "style": "float",
  "color": "#C66B3D",
  "magnet": true,
  "strength": 0.55,
  "breathe": true,
  "notify_downloads": true,
  "notify_media": true,
  "autostart": true
}`;

const autostartEntry = (home) => path.join(home.env.XDG_CONFIG_HOME, 'autostart', 'Varrow Beacon.desktop');

// Screen pixels around the pill once the page has drawn it (the page loader first asks the
// update host, which the tests cannot reach).
async function shotWhenDrawn(file, px, py, isDrawn) {
  return waitFor(() => {
    screenshot(file);
    // Until the compositor paints, the whole screen is black.
    return !dark(pixel(file, 100, 200)) && isDrawn(pixel(file, px, py)) && file;
  }, 20000, 'the pill to be drawn');
}

for (const c of [
  { name: 'no settings file', settings: undefined },
  { name: 'a file that is not JSON', settings: '{"style": "float",' },
  { name: 'a file that is not UTF-8', settings: Buffer.from([0x7b, 0xff, 0x7d]) },
  { name: 'a file with a repeated key', settings: '{"magnet":true,"magnet":false}' },
]) {
  test(`start with ${c.name}: defaults written, autostart on, settings window opens`, async () => {
    const home = makeHome({ settings: c.settings });
    const p = await startProgram({ home });
    try {
      await waitFor(() => findWindows(SETTINGS_NAME).length === 1, 15000, 'the settings window');
      assert.equal(fs.readFileSync(home.settingsFile, 'utf8'), DEFAULT_FILE);
      const entry = fs.readFileSync(autostartEntry(home), 'utf8');
      assert.match(entry, /^\[Desktop Entry\]\nType=Application\nName=Varrow Beacon\n/);
      assert.ok(entry.includes(`Exec="${binary}"`), entry);
      const g = geometry(findWindows(SETTINGS_NAME)[0]);
      assert.deepEqual([g.width, g.height], [480, 780]);
      // centred on the 1920 x 1080 screen
      assert.deepEqual([g.x, g.y], [(1920 - 480) / 2, (1080 - 780) / 2]);
    } finally {
      await p.stop();
    }
  });
}

test('a valid file with autostart false is neither rewritten nor touched', async () => {
  const text = '{ "autostart": false, "unknown": [1, 2],\n "color": "#606C38" }\n';
  const home = makeHome({ settings: text });
  const before = fs.statSync(home.settingsFile).mtimeMs;
  const p = await startProgram({ home });
  try {
    await waitForEndpoint();
    await sleep(500);
    assert.equal(fs.readFileSync(home.settingsFile, 'utf8'), text);
    assert.equal(fs.statSync(home.settingsFile).mtimeMs, before);
    assert.equal(fs.existsSync(autostartEntry(home)), false);
    assert.deepEqual(findWindows(SETTINGS_NAME), []);
  } finally {
    await p.stop();
  }
});

test('the beacon window: place, size, hints, click-through', async () => {
  const p = await startProgram();
  try {
    const [id] = await waitFor(() => {
      const ids = findWindows(BEACON_NAME);
      return ids.length === 1 && geometry(ids[0]).viewable && ids;
    }, 15000, 'the beacon window');
    await waitForEndpoint();  // setup has run: placed and made click-through
    const g = geometry(id);
    assert.deepEqual([g.x, g.y, g.width, g.height], [(1920 - 640) / 2, 0, 640, 240]);
    const state = x('xprop', ['-id', id, '_NET_WM_STATE']);
    for (const atom of ['_NET_WM_STATE_ABOVE', '_NET_WM_STATE_SKIP_TASKBAR', '_NET_WM_STATE_SKIP_PAGER']) {
      assert.ok(state.includes(atom), `${atom} in ${state}`);
    }
    assert.equal(inputShape(id).count, 0, 'an empty input shape lets every click through');
    // It did not take the keyboard focus (with no window manager, nothing has it).
    let focused = '';
    try {
      focused = x('xdotool', ['getwindowfocus']).trim();
    } catch {}
    assert.notEqual(focused, id);
  } finally {
    await p.stop();
  }
});

test('the pill shows the accent colour of settings.json, and in the edge style sits at the top edge', async () => {
  // Sage green, so the rim is told from the default terracotta.
  const sage = '{"style":"float","color":"#8B9D83","breathe":false,"autostart":false}';
  let p = await startProgram({ home: makeHome({ settings: sage }) });
  try {
    const file = await shotWhenDrawn('/tmp/vb-e2e-float.png', 1040, 29, dark);
    // The rim above the pill's top edge (pill top at 10 px) is accent: green above red.
    const [r, g] = pixel(file, 960, 9);
    assert.ok(g > r, `rim ${pixel(file, 960, 9)} is sage, not terracotta`);
    // The window is transparent around the pill: the same colour as the screen outside it.
    assert.deepEqual(pixel(file, 700, 200), pixel(file, 100, 200));
    assert.deepEqual(pixel(file, 1200, 120), pixel(file, 100, 200));
    // Floating: the top rows above the glow are not the pill.
    assert.ok(!dark(pixel(file, 960, 1)));
  } finally {
    await p.stop();
  }
  const edge = '{"style":"edge","color":"#8B9D83","breathe":false,"autostart":false}';
  p = await startProgram({ home: makeHome({ settings: edge }) });
  try {
    const file = await shotWhenDrawn('/tmp/vb-e2e-edge.png', 1040, 1, dark);
    assert.ok(dark(pixel(file, 1040, 20)));
    assert.deepEqual(pixel(file, 700, 200), pixel(file, 100, 200));
  } finally {
    await p.stop();
  }
});

test('a second launch exits 0 at once and brings the settings window up', async () => {
  const bus = await startBus();
  const first = await startProgram({ bus });
  try {
    await waitForEndpoint();
    assert.deepEqual(findWindows(SETTINGS_NAME), []);
    const second = spawnSync(binary, ['--some', 'argument'], { env: first.env, timeout: 10000 });
    assert.equal(second.status, 0);
    await waitFor(() => findWindows(SETTINGS_NAME).length === 1, 10000, 'the settings window');
    // A third launch focuses the same window instead of opening another.
    assert.equal(spawnSync(binary, [], { env: first.env, timeout: 10000 }).status, 0);
    await sleep(1000);
    assert.equal(findWindows(SETTINGS_NAME).length, 1);
    assert.equal(first.proc.exitCode, null, 'the first instance runs on');
  } finally {
    await first.stop();
    bus.stop();
  }
});
