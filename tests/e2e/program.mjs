// The real program under test: build/varrow-beacon started with HOME and the XDG folders in
// a fresh temporary directory, on a private session bus, on the DISPLAY the test runner was
// given (scripts/with-display.sh starts Xvfb and xcompmgr).
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const binary = path.join(root, 'build/varrow-beacon');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `probe` (sync or async) until it returns a truthy value, or throws after `ms`.
export async function waitFor(probe, ms = 10000, what = 'condition') {
  const end = Date.now() + ms;
  for (;;) {
    const v = await probe();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// A private session bus: {address, stop()}.
export async function startBus() {
  const proc = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const address = await new Promise((resolve, reject) => {
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(out.trim().split('\n')[0]);
    });
    proc.on('exit', () => reject(new Error('dbus-daemon ended')));
  });
  return { address, proc, stop: () => proc.kill() };
}

// A fresh home: {dir, env, configDir, settingsFile}. `settings` (text) is written as
// settings.json when given.
export function makeHome({ settings } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vb-e2e-'));
  const env = {
    HOME: dir,
    XDG_CONFIG_HOME: path.join(dir, 'config'),
    XDG_DATA_HOME: path.join(dir, 'data'),
    XDG_CACHE_HOME: path.join(dir, 'cache'),
    XDG_RUNTIME_DIR: path.join(dir, 'run'),
  };
  fs.mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
  const configDir = path.join(env.XDG_CONFIG_HOME, 'app.quillet.beacon');
  const settingsFile = path.join(configDir, 'settings.json');
  if (settings !== undefined) {
    fs.mkdirSync(configDir, { recursive: true });
    fs.writeFileSync(settingsFile, settings);
  }
  return { dir, env, configDir, settingsFile };
}

export const QUIET_SETTINGS =
  '{"style":"float","color":"#C66B3D","magnet":true,"strength":0.55,"breathe":true,' +
  '"notify_downloads":true,"notify_media":true,"autostart":false}';

// The environment of the program: a home of its own and the given session bus.
export function programEnv(home, bus) {
  return {
    ...process.env,
    ...home.env,
    DBUS_SESSION_BUS_ADDRESS: bus.address,
    NO_AT_BRIDGE: '1',
    // Without a UTF-8 locale GTK leaves WM_NAME unset for the Cyrillic settings title, and
    // xdotool finds windows by that name.
    LANG: process.env.LANG || 'C.UTF-8',
  };
}

// Starts the program. Options: home (from makeHome; a new one with QUIET_SETTINGS, so no
// settings window opens, by default), bus (from startBus; a new private one by default),
// binary (build/varrow-beacon by default).
// Returns {proc, home, bus, env, exited: Promise<code>, stop()}.
export async function startProgram({ home, bus, binary: program = binary } = {}) {
  home ||= makeHome({ settings: QUIET_SETTINGS });
  const ownBus = !bus;
  bus ||= await startBus();
  const env = programEnv(home, bus);
  const proc = spawn(program, [], { env, cwd: home.dir, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve(code ?? signal)));
  return {
    proc,
    home,
    bus,
    env,
    exited,
    stderr: () => stderr,
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) {
        proc.kill('SIGTERM');
        await exited;
      }
      if (ownBus) bus.stop();
    },
  };
}

// X helpers (xdotool, xprop, xwininfo) on the test's DISPLAY.
export function x(cmd, args) {
  return execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
}

// Window ids whose name matches the regular expression (xdotool syntax), or [].
export function findWindows(nameRegex, { onlyVisible = false } = {}) {
  try {
    const args = ['search'];
    if (onlyVisible) args.push('--onlyvisible');
    args.push('--name', nameRegex);
    return x('xdotool', args).trim().split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

export const BEACON_NAME = '^Varrow Beacon$';
export const SETTINGS_NAME = '^Varrow Beacon — настройки$';

export function geometry(id) {
  const info = x('xwininfo', ['-id', id]);
  const num = (label) => Number(info.match(new RegExp(label + ':\\s+(-?\\d+)'))[1]);
  return {
    x: num('Absolute upper-left X'),
    y: num('Absolute upper-left Y'),
    width: num('Width'),
    height: num('Height'),
    viewable: /Map State: IsViewable/.test(info),
  };
}

// A screenshot of the whole screen as PNG at `file`.
export function screenshot(file) {
  execFileSync('import', ['-window', 'root', file]);
  return file;
}

// The raw RGB bytes (3 a pixel, row by row) of a region of a PNG.
export function readRgb(file, x0, y0, w, h) {
  return execFileSync('convert', [file, '-crop', `${w}x${h}+${x0}+${y0}`, '+repage', '-depth', '8', 'rgb:-'], {
    maxBuffer: 64 * 1024 * 1024,
  });
}

// The colour of one pixel of a PNG, as [r, g, b] (0-255).
export function pixel(file, px, py) {
  const b = readRgb(file, px, py, 1, 1);
  return [b[0], b[1], b[2]];
}

// The bark of the pill and the drop, as a screenshot shows it.
export const dark = ([r, g, b]) => r < 70 && g < 70 && b < 70;

// The X input shape of a window: {count, rects} (count 0: every click passes through).
// xwininfo shows only the bounding shape, so a small tool of the build reads it.
export function inputShape(id) {
  const out = x(path.join(root, 'build/vb_input_shape'), [id]);
  const [head, ...rects] = out.trim().split('\n');
  return { count: Number(head.split(' ')[1]), rects };
}

// Waits until the beacon answers on its hook endpoint, which it opens at the end of setup.
export async function waitForEndpoint(ms = 15000) {
  await waitFor(async () => {
    try {
      const r = await fetch('http://127.0.0.1:47821/ping');
      return (await r.text()) === 'varrow-beacon';
    } catch {
      return false;
    }
  }, ms, 'the hook endpoint');
}
