// Start-up of the real program: settings file, autostart entry, the beacon window's place,
// hints, click-through and look, and the single instance.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import {
  startProgram, startBus, makeHome, programEnv, waitFor, waitForEndpoint, findWindows, geometry, x,
  screenshot, pixel, binary, sleep, scratch, dark, inputShape, BEACON_NAME, SETTINGS_NAME, QUIET_SETTINGS,
  assertNoGlibComplaints, childPids,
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

// A screenshot once the page has drawn the pill as `isDrawn(file)` expects (the page loader
// first asks the update host, which the tests cannot reach, and the stored settings apply
// only after the page's first paint). The file is in this run's folder (scratch).
async function shotWhenDrawn(name, isDrawn) {
  const file = scratch(`${name}.png`);
  return waitFor(() => {
    screenshot(file);
    // Until the compositor paints, the whole screen is black.
    return !dark(pixel(file, 100, 200)) && isDrawn(file) && file;
  }, 60000, 'the pill to be drawn');
}

// `settings`: the text of settings.json, or a function that puts something at its path;
// `broken`: what settings.json.broken then holds (bytes, or a check of its kind), or
// undefined when nothing may be moved aside.
const bytes = (text) => (file) => fs.readFileSync(file).equals(Buffer.from(text));
const NUL_JUNK = Buffer.concat([Buffer.from('{"color":"#000000","autostart":false}'), Buffer.from([0]), Buffer.from('junk')]);
for (const c of [
  { name: 'no settings file', settings: undefined },
  { name: 'a file that is not JSON', settings: '{"style": "float",', broken: bytes('{"style": "float",') },
  { name: 'a file that is not UTF-8', settings: Buffer.from([0x7b, 0xff, 0x7d]), broken: bytes([0x7b, 0xff, 0x7d]) },
  { name: 'a file with a repeated key', settings: '{"magnet":true,"magnet":false}', broken: bytes('{"magnet":true,"magnet":false}') },
  { name: 'a file with a byte-order mark', settings: '\ufeff{"autostart":false}', broken: bytes('\ufeff{"autostart":false}') },
  { name: 'a file with a NUL byte and more after the value', settings: NUL_JUNK, broken: bytes(NUL_JUNK) },
  {
    name: 'a file of 2 MB',
    settings: `{"autostart":false,"x":"${'a'.repeat(2 << 20)}"}`,
    broken: (file) => fs.statSync(file).size > 2 << 20,
  },
  // Opening a pipe waits for a writer: the start once hung there for ever.
  {
    name: 'a pipe',
    settings: (file) => spawnSync('mkfifo', [file]),
    broken: (file) => fs.lstatSync(file).isFIFO(),
  },
  // A device that never ends once ate memory without end.
  {
    name: 'a link to /dev/zero',
    settings: (file) => fs.symlinkSync('/dev/zero', file),
    broken: (file) => fs.readlinkSync(file) === '/dev/zero',
  },
]) {
  test(`start with ${c.name}: defaults written, autostart on, settings window opens`, async () => {
    const home = makeHome({ settings: typeof c.settings === 'function' ? undefined : c.settings });
    if (typeof c.settings === 'function') {
      fs.mkdirSync(home.configDir, { recursive: true });
      c.settings(home.settingsFile);
    }
    const p = await startProgram({ home });
    try {
      await waitFor(() => findWindows(SETTINGS_NAME).length === 1, 30000, 'the settings window');
      assert.equal(fs.readFileSync(home.settingsFile, 'utf8'), DEFAULT_FILE);
      const entry = fs.readFileSync(autostartEntry(home), 'utf8');
      assert.match(entry, /^\[Desktop Entry\]\nType=Application\nName=Varrow Beacon\n/);
      assert.ok(entry.includes(`Exec="${binary}"`), entry);
      const g = geometry(findWindows(SETTINGS_NAME)[0]);
      assert.deepEqual([g.width, g.height], [480, 780]);
      // centred on the 1920 x 1080 screen
      assert.deepEqual([g.x, g.y], [(1920 - 480) / 2, (1080 - 780) / 2]);
      // What the user wrote is kept beside it, and standard error says so.
      const broken = `${home.settingsFile}.broken`;
      if (c.broken) {
        assert.ok(c.broken(broken), `${broken} holds the file that was there`);
        // (Standard error is read as the test's event loop gets to it.)
        const said = /settings\.json cannot be used \(.+\); it was moved to .*settings\.json\.broken/;
        await waitFor(() => said.test(p.stderr()), 10000, 'the notice on standard error');
      } else {
        assert.equal(fs.existsSync(broken), false);
        assert.equal(p.stderr().includes('settings.json'), false, p.stderr());
      }
    } finally {
      await p.stop();
    }
  });
}

test('a newer unusable file takes the place of an older settings.json.broken', async () => {
  const home = makeHome({ settings: '{"color": "#606C38",}' });
  fs.writeFileSync(`${home.settingsFile}.broken`, 'older');
  const p = await startProgram({ home });
  try {
    await waitFor(() => findWindows(SETTINGS_NAME).length === 1, 30000, 'the settings window');
    assert.equal(fs.readFileSync(`${home.settingsFile}.broken`, 'utf8'), '{"color": "#606C38",}');
    assert.equal(fs.readFileSync(home.settingsFile, 'utf8'), DEFAULT_FILE);
  } finally {
    await p.stop();
  }
});

// A member that names no setting is skipped whatever it holds, also what the JSON reader
// refuses elsewhere (a number beyond a double, half a surrogate pair).
for (const text of [
  '{ "autostart": false, "unknown": [1, 2],\n "color": "#606C38" }\n',
  '{"x":1e400,"color":"#606C38","autostart":false}',
  '{"x":"\\ud800","color":"#606C38","autostart":false}',
]) {
  test(`a valid file with autostart false is neither rewritten nor touched: ${text}`, async () => {
    const home = makeHome({ settings: text });
    const before = fs.statSync(home.settingsFile).mtimeMs;
    // Temporary files of writes cut short by a kill: the stale ones go at start, one that a
    // write may still be using stays.
    const autostartDir = path.dirname(autostartEntry(home));
    fs.mkdirSync(autostartDir, { recursive: true });
    const hourAgo = new Date(Date.now() - 3600 * 1000);
    const stale = [
      path.join(home.configDir, 'settings.json.tmp-AbC123'),
      path.join(autostartDir, 'Varrow Beacon.desktop.tmp-XyZ789'),
    ];
    const fresh = path.join(home.configDir, 'settings.json.tmp-Fresh1');
    const foreign = path.join(autostartDir, 'other.desktop.tmp-AbC123');
    for (const file of [...stale, fresh, foreign]) fs.writeFileSync(file, 'partial');
    for (const file of [...stale, foreign]) fs.utimesSync(file, hourAgo, hourAgo);
    const p = await startProgram({ home });
    try {
      await waitForEndpoint();
      await sleep(500);
      assert.equal(fs.readFileSync(home.settingsFile, 'utf8'), text);
      assert.equal(fs.statSync(home.settingsFile).mtimeMs, before);
      assert.equal(fs.existsSync(autostartEntry(home)), false);
      assert.deepEqual(findWindows(SETTINGS_NAME), []);
      assert.equal(fs.existsSync(`${home.settingsFile}.broken`), false);
      for (const file of stale) assert.equal(fs.existsSync(file), false, file);
      for (const file of [fresh, foreign]) assert.equal(fs.existsSync(file), true, file);
    } finally {
      await p.stop();
    }
  });
}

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

// The web process draws on the CPU and gives freed memory back; the program sets both for it
// where the user has not, and (tests/e2e/downloads.test.mjs) for it alone.
test('the web process is started with CPU drawing and a fixed trim threshold', async () => {
  const p = await startProgram();
  try {
    const web = await waitFor(() => childPids(p.proc.pid, 'WebKitWebProcess')[0], 20000, 'the web process');
    const env = fs.readFileSync(`/proc/${web}/environ`, 'utf8').split('\0');
    const value = (name) => env.find((e) => e.startsWith(`${name}=`))?.slice(name.length + 1);
    for (const [name, ours] of [['WEBKIT_SKIA_ENABLE_CPU_RENDERING', '1'], ['MALLOC_TRIM_THRESHOLD_', '131072']]) {
      assert.equal(value(name), process.env[name] ?? ours, name);
    }
  } finally {
    await p.stop();
  }
});

test('the pill shows the accent colour of settings.json, and in the edge style sits at the top edge', async () => {
  // Sage green, so the rim is told from the default terracotta.
  const sage = '{"style":"float","color":"#8B9D83","breathe":false,"autostart":false}';
  let p = await startProgram({ home: makeHome({ settings: sage }) });
  try {
    const sageRim = (f) => pixel(f, 960, 9)[1] > pixel(f, 960, 9)[0];
    const file = await shotWhenDrawn('float', (f) => dark(pixel(f, 1040, 29)) && sageRim(f));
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
    const file = await shotWhenDrawn('edge', (f) => dark(pixel(f, 1040, 1)));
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
    assertNoGlibComplaints(second.stderr, 'the second launch');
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

test('a second launch while the running instance does not answer still exits 0, after a short wait', async () => {
  const bus = await startBus();
  const first = await startProgram({ bus });
  try {
    await waitForEndpoint();
    first.proc.kill('SIGSTOP');
    let second;
    try {
      // A launch that waited for the default D-Bus time-out (25 s) would be cut off here.
      second = spawnSync(binary, [], { env: first.env, timeout: 10000, encoding: 'utf8' });
    } finally {
      first.proc.kill('SIGCONT');
    }
    assert.equal(second.status, 0, `signal ${second.signal}, stderr ${second.stderr}`);
    await waitForEndpoint();
    assert.equal(first.proc.exitCode, null, 'the first instance runs on');
  } finally {
    await first.stop();
    bus.stop();
  }
});

for (const c of [
  { name: 'no display', env: { DISPLAY: undefined }, error: /cannot open display/ },
  { name: 'no session bus', env: { DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/vb-bus' }, error: /session bus/ },
  { name: 'neither display nor session bus', env: { DISPLAY: undefined, DBUS_SESSION_BUS_ADDRESS: undefined }, error: /session bus/ },
]) {
  test(`start with ${c.name}: it says so on stderr and ends before touching any settings`, async () => {
    const home = makeHome();
    const bus = await startBus();
    try {
      const env = { ...programEnv(home, bus), ...c.env };
      for (const [k, v] of Object.entries(env)) if (v === undefined) delete env[k];
      const r = spawnSync(binary, [], { env, cwd: home.dir, timeout: 30000, encoding: 'utf8' });
      assert.equal(r.signal, null, `ended by ${r.signal}; stderr ${r.stderr}`);
      assert.notEqual(r.status, 0);
      assert.match(r.stderr, /^Varrow Beacon не запустился: /m);
      assert.match(r.stderr, c.error);
      assert.equal(fs.existsSync(home.configDir), false, 'no settings folder');
      assert.equal(fs.existsSync(autostartEntry(home)), false, 'no autostart entry');
    } finally {
      bus.stop();
    }
  });
}
