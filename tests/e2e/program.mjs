// The real program under test: build/varrow-beacon started with HOME and the XDG folders in
// a fresh temporary directory, on a private session bus, on the DISPLAY the test runner was
// given (scripts/with-display.sh starts Xvfb and xcompmgr).
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const binary = path.join(root, 'build/varrow-beacon');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// This run's folder for screenshots and scratch files: VB_TEST_DIR, which the test runner
// (scripts/run-tests.mjs) makes for each test file, or a fresh one under the temporary
// folder. Runs side by side never write each other's files.
let scratchDir = process.env.VB_TEST_DIR;
export function scratch(name) {
  if (!scratchDir) scratchDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vb-e2e-run-'));
  fs.mkdirSync(scratchDir, { recursive: true });
  return path.join(scratchDir, name);
}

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

// Runs each of `closers` (functions that end something, async or not), the last made first,
// each whatever became of the ones before it; then throws the first error. One that fails to
// end leaves none of the others running, to hold the test file until its time-out.
export async function closeAll(closers) {
  let failed = false;
  let first;
  for (const close of [...closers].reverse()) {
    try {
      await close();
    } catch (e) {
      if (!failed) [failed, first] = [true, e];
    }
  }
  if (failed) throw first;
}

// The pids of the children of `pid`, only those whose command line matches `pattern` when
// it is given.
export function childPids(pid, pattern) {
  const args = ['-P', String(pid), ...(pattern ? ['-f', pattern] : [])];
  return spawnSync('pgrep', args, { encoding: 'utf8' }).stdout.split('\n').filter(Boolean).map(Number);
}

// True while process `pid` (or, negative, the process group -pid) exists.
export function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// A private session bus: {address, stop()}. It has a runtime folder of its own, as a user's
// session has: the accessibility bus that WebKit starts on it puts its socket there, where
// no other run on this machine can take it away (by default it would be ~/.cache/at-spi,
// shared by every run, and a web process would then complain that it cannot connect).
export async function startBus() {
  const runtime = fs.mkdtempSync(path.join(os.tmpdir(), 'vb-e2e-bus-'));
  // The address comes on a descriptor of its own: the services the bus starts (the
  // accessibility bus and its registry) inherit the daemon's standard output, and would hold
  // a pipe there open, and with it this test process, after the bus is gone.
  const proc = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=3'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    env: { ...process.env, XDG_RUNTIME_DIR: runtime },
  });
  const address = await new Promise((resolve, reject) => {
    let out = '';
    proc.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(out.trim().split('\n')[0]);
    });
    proc.on('exit', () => reject(new Error('dbus-daemon ended')));
  });
  return {
    address,
    proc,
    stop: () => {
      proc.kill();
      fs.rmSync(runtime, { recursive: true, force: true });
    },
  };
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

// The command that runs `program` trusting the certificates of `caBundle` (a file with
// the system's bundle and a test CA): in a private mount namespace where the bundle lies
// over the system's, which both libcurl and WebKit read. The program keeps the pid.
export function trustingCommand(caBundle, program, args = []) {
  return [
    'unshare',
    ['-m', 'sh', '-c', 'mount --bind "$0" /etc/ssl/certs/ca-certificates.crt && exec "$@"', caBundle, program, ...args],
  ];
}

// GLib's warning, critical and error lines, as g_warning and g_critical print them:
// "(varrow-beacon:4242): Gtk-WARNING **: 12:00:00.000: …", "** (process:4242): CRITICAL **: …".
// The program's own notices on standard error have other forms.
const GLIB_COMPLAINT = /\b(?:WARNING|CRITICAL|ERROR) \*\*/;

// Throws when `stderr` holds a GLib warning or critical line: a normal run prints none.
export function assertNoGlibComplaints(stderr, who = 'the program') {
  const lines = String(stderr ?? '').split('\n').filter((l) => GLIB_COMPLAINT.test(l));
  if (lines.length) throw new Error(`${who} printed GLib complaints on standard error:\n${lines.join('\n')}`);
}

// Starts the program. Options: home (from makeHome; a new one with QUIET_SETTINGS, so no
// settings window opens, by default), bus (from startBus; a new private one by default),
// binary (build/varrow-beacon by default), caBundle (certificates to trust, see
// trustingCommand), env (added to the program's environment).
// Returns {proc, home, bus, env, exited: Promise<code>, stderr(), stop()}; stop() throws
// when the program printed a GLib warning or critical line.
export async function startProgram({ home, bus, binary: program = binary, caBundle, env: extra } = {}) {
  home ||= makeHome({ settings: QUIET_SETTINGS });
  const ownBus = !bus;
  bus ||= await startBus();
  const env = { ...programEnv(home, bus), ...extra };
  const [cmd, args] = caBundle ? trustingCommand(caBundle, program) : [program, []];
  const proc = spawn(cmd, args, { env, cwd: home.dir, stdio: ['ignore', 'ignore', 'pipe'] });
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
        // WebKit's processes outlive the program by a second or two and finish their writes
        // (the pages' local storage) as they go. A next start in this home must find them
        // done, as a user's next start would.
        const helpers = childPids(proc.pid);
        proc.kill('SIGTERM');
        await exited;
        await waitFor(() => !helpers.some(alive), 15000, "the program's WebKit processes to end");
      }
      if (ownBus) bus.stop();
      assertNoGlibComplaints(stderr);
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

// What the beacon shows, watched by a small tool of the build (tests/e2e/view_probe.cpp)
// that reads a row and a column of the screen every 2 ms, so no view is missed however
// loaded the machine. `view` is the size of the view looked for ({width, height, row}).
// Returns {states, state(), count(), waitForState(state, ms), waitForSteady(state, holdMs, ms),
// waitForCount(n, ms), stop()}; states are {state: 'rest' | 'view' | 'other', t, width,
// height} with t on the monotonic clock (now()) and the shape's size as first seen in that
// state. A view springs as it opens and closes: on a loaded machine a frame of the spring can
// hold long enough to be read as a state of its own, so count() counts the views that came
// up from the resting pill, and waitForSteady waits for a state to have held for a while.
export function watchBeacon({ width, height, row }) {
  const child = spawn(path.join(root, 'build/vb_view_probe'), [width, height, row].map(String), {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const states = [];
  let buf = '';
  child.stdout.on('data', (d) => {
    buf += d;
    for (let i; (i = buf.indexOf('\n')) >= 0; buf = buf.slice(i + 1)) {
      const [state, t, width, height] = buf.slice(0, i).split(' ').map((v, k) => (k ? Number(v) : v));
      states.push({ state, t, width, height });
    }
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const count = () => {
    let n = 0;
    let rested = true;
    for (const { state } of states) {
      if (state === 'rest') rested = true;
      if (state === 'view' && rested) {
        n++;
        rested = false;
      }
    }
    return n;
  };
  return {
    states,
    state: () => states.at(-1)?.state,
    count,
    waitForState: (state, ms = 60000) =>
      waitFor(() => states.at(-1)?.state === state, ms, `the beacon's ${state} state`),
    waitForSteady: (state, holdMs = 1000, ms = 60000) =>
      waitFor(() => states.at(-1)?.state === state && now() - states.at(-1).t >= holdMs, ms,
        `the beacon's ${state} state held for ${holdMs} ms`),
    waitForCount: (n, ms = 60000) => waitFor(() => count() >= n, ms, `view number ${n}`),
    async stop() {
      child.stdin.end();
      await exited;
    },
  };
}

// Milliseconds on the monotonic clock that watchBeacon's times use.
export const now = () => Number(process.hrtime.bigint()) / 1e6;

// Waits until the beacon answers on its hook endpoint, which it opens at the end of setup.
export async function waitForEndpoint(ms = 60000) {
  await waitFor(async () => {
    try {
      const r = await fetch('http://127.0.0.1:47821/ping');
      return (await r.text()) === 'varrow-beacon';
    } catch {
      return false;
    }
  }, ms, 'the hook endpoint');
}

/* ---- the overlay on the 1920 x 1080 screen ---- */

// The beacon window, and the resting pill in it (screen px).
export const BEACON_WINDOW = { x: 640, y: 0, width: 640, height: 240 };
export const PILL = { left: 865, right: 1055, top: 10, bottom: 48, cx: 960, cy: 29 };
export const FAR = [960, 700]; // well beyond the magnet's reach

export const near = (a, b, tol = 5) => Math.abs(a - b) <= tol;

export function move(px, py) {
  x('xdotool', ['mousemove', String(px), String(py)]);
}

// A screenshot of the whole screen, kept as NAME.png in this run's folder (scratch) for a look
// when a test fails, read back as raw RGB once so that many pixels cost one conversion.
export function shot(name) {
  const file = screenshot(scratch(`${name}.png`));
  const raw = readRgb(file, 0, 0, 1920, 1080);
  const at = (px, py) => {
    const i = (py * 1920 + px) * 3;
    return [raw[i], raw[i + 1], raw[i + 2]];
  };
  return { file, at };
}

// First and last dark pixel on a row or column through the beacon window, as a size. The
// rounded ends of the resting pill, blended into its accent rim, make its middle row come
// out a few px short.
export function darkExtent(s, { row, column }) {
  const W = BEACON_WINDOW;
  const hits = [];
  if (row !== undefined) {
    for (let px = W.x; px < W.x + W.width; px++) if (dark(s.at(px, row))) hits.push(px);
  } else {
    for (let py = W.y; py < W.y + W.height; py++) if (dark(s.at(column, py))) hits.push(py);
  }
  return hits.length ? { from: hits[0], to: hits.at(-1), size: hits.at(-1) - hits[0] + 1 } : null;
}

// Width on a row through the middle of the shape, height on its centre column.
export const shapeSize = (s, middleRow) => [
  darkExtent(s, { row: middleRow }),
  darkExtent(s, { column: PILL.cx }),
];

// Steady colours (no breathing accent) and no settings window at start.
export const OVERLAY_SETTINGS =
  '{"style":"float","color":"#C66B3D","magnet":true,"strength":0.55,"breathe":false,' +
  '"notify_downloads":true,"notify_media":true,"autostart":false}';

// The program with the pointer out of the way, once its page has drawn the resting pill
// (the page loader first gives up on the update host, which the tests cannot reach).
// Returns {p, id}: the program (startProgram) and the beacon's window id.
export async function startOverlay(name) {
  move(...FAR);
  const p = await startProgram({ home: makeHome({ settings: OVERLAY_SETTINGS }) });
  try {
    const id = await waitFor(() => findWindows(BEACON_NAME)[0], 60000, 'the beacon window');
    await waitFor(() => {
      const s = shot(`${name}-start`);
      // The screen outside the window is painted (it starts black) and the pill is there.
      if (dark(s.at(100, 600)) || !dark(s.at(PILL.right - 15, PILL.cy))) return false;
      const [w, h] = shapeSize(s, PILL.cy);
      return w && h && near(w.size, 190) && near(h.size, 38);
    }, 60000, 'the resting pill');
    return { p, id };
  } catch (e) {
    await p.stop();
    throw e;
  }
}

// The text that tesseract reads in a region of a screenshot: light text on the dark
// overlay, scaled up and inverted first, as OCR reads dark text on light best. `psm` is
// tesseract's page segmentation: 6 for one block of text, 11 for scattered words.
export function ocr(file, x0, y0, w, h, psm = 6) {
  const png = execFileSync('convert', [file, '-crop', `${w}x${h}+${x0}+${y0}`, '+repage', '-resize', '300%',
    '-colorspace', 'Gray', '-negate', 'png:-']);
  return execFileSync('tesseract', ['stdin', 'stdout', '--psm', String(psm)], {
    input: png, encoding: 'utf8', stdio: ['pipe', 'pipe', 'ignore'],
  });
}

/* ---- a media player: mpv with its MPRIS plugin ---- */

// A 30 s stereo tone at `hz` as Ogg Vorbis at `file`, tagged with the given TITLE and ARTIST.
export function makeTrack(file, { title, artist, hz = 440 }) {
  const tags = [];
  if (title !== undefined) tags.push(`TITLE=${title}`);
  if (artist !== undefined) tags.push(`ARTIST=${artist}`);
  const comments = tags.flatMap((t, i) => [i ? '--add-comment' : '--comment', t]);
  execFileSync('sox', ['-n', '-r', '44100', '-c', '2', ...comments, file, 'synth', '30', 'sine', String(hz)]);
  return file;
}

// mpv playing `files`, each in a loop until skipped, without video or sound output, on the
// session bus `bus`
// (from startBus), where its mpv-mpris plugin (loaded from /etc/mpv/scripts) shows it as a
// media player. Options: paused (start paused), ipc (the path of mpv's JSON IPC socket).
// Returns {proc, ipc, command(args) → the answer's data, stop()}.
export function startMpv(bus, files, { paused = false, ipc } = {}) {
  const args = ['--no-video', '--ao=null', '--no-terminal', '--loop-file=inf'];
  if (paused) args.push('--pause');
  if (ipc) args.push(`--input-ipc-server=${ipc}`);
  const proc = spawn('mpv', [...args, ...files], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address },
    stdio: 'ignore',
  });
  const exited = new Promise((resolve) => proc.on('exit', resolve));
  return {
    proc,
    exited,
    // One command over the IPC socket: the answer's data, or an error.
    command: (cmd) =>
      new Promise((resolve, reject) => {
        const sock = net.connect(ipc);
        let buf = '';
        sock.on('error', reject);
        sock.on('connect', () => sock.write(JSON.stringify({ command: cmd }) + '\n'));
        sock.on('data', (d) => {
          buf += d;
          for (const line of buf.split('\n')) {
            if (!line.trim()) continue;
            const msg = JSON.parse(line);
            if (!('error' in msg)) continue; // an event, not the answer
            sock.end();
            if (msg.error === 'success') resolve(msg.data);
            else reject(new Error(msg.error));
            return;
          }
        });
      }),
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) {
        proc.kill('SIGTERM');
        await exited;
      }
    },
  };
}

// A property of a media player's org.mpris.MediaPlayer2.Player interface as dbus-send
// prints it, or '' when the player does not answer.
export function mprisProperty(bus, name, property) {
  try {
    return execFileSync('dbus-send', ['--session', '--print-reply', `--dest=${name}`, '/org/mpris/MediaPlayer2',
      'org.freedesktop.DBus.Properties.Get', 'string:org.mpris.MediaPlayer2.Player', `string:${property}`], {
      encoding: 'utf8', env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address },
      stdio: ['ignore', 'pipe', 'ignore'], timeout: 5000,
    });
  } catch {
    return '';
  }
}

// Calls a method of a media player, as a desktop's media keys would.
export function mprisCall(bus, name, iface, method) {
  execFileSync('dbus-send', ['--session', '--type=method_call', `--dest=${name}`, '/org/mpris/MediaPlayer2',
    `${iface}.${method}`], { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address }, timeout: 5000 });
}
