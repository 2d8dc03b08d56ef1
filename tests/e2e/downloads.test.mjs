// Finished downloads in the real program: files that curl, wget and headless chromium fetch
// from a local HTTP server into the user's Downloads folder ($XDG_CONFIG_HOME/user-dirs.dirs
// of the test home) show the beacon's download view; its "Папка" button reaches a
// FileManager1 service on the private bus (file_manager.py) and "Открыть" the default
// program of the file's type. Runs under a display (scripts/with-display.sh) inside a
// network namespace of its own (scripts/own-network.sh).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import readline from 'node:readline';
import { pathToFileURL } from 'node:url';
import { promisify } from 'node:util';
import {
  startProgram, startBus, makeHome, waitFor, findWindows, screenshot, inputShape, watchBeacon,
  now, x, sleep, root, scratch, alive, BEACON_NAME,
} from './program.mjs';
import { chromiumPath } from '../chromium.mjs';

const run = promisify(execFile);

const settings = (notify) =>
  JSON.stringify({
    style: 'float', color: '#C66B3D', magnet: false, strength: 0.55, breathe: false,
    notify_downloads: notify, notify_media: true, autostart: false,
  });

// The download view: 440 x 70 at the top centre, 10 px down, measured on its middle row.
const VIEW = { width: 440, height: 70, row: 45 };
const FAR = [960, 700];

// ---- the local HTTP server ------------------------------------------------------------

// GET /N/MS/NAME: N chunks of 64 KiB, MS apart, as an attachment named NAME.
let server;
let base;
before(async () => {
  server = http.createServer(async (req, res) => {
    const [chunks, delay, name] = req.url.slice(1).split('/').map(decodeURIComponent);
    res.writeHead(200, {
      'Content-Type': 'application/octet-stream',
      'Content-Disposition': `attachment; filename="${name}"`,
      'Content-Length': Number(chunks) * 65536,
    });
    for (let i = 0; i < chunks; i++) {
      if (i) await sleep(Number(delay));
      res.write(Buffer.alloc(65536, 0x61 + (i % 26)));
    }
    res.end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${server.address().port}`;
});
after(() => server.close());

// ---- the program ----------------------------------------------------------------------

// A home whose user-dirs.dirs names a Downloads folder, an opener for text files as their
// default program, and the program started on a bus with a FileManager1 service, once its
// page rests; the screen is watched from then on.
async function startWatching(name, { notify = true } = {}) {
  const home = makeHome({ settings: settings(notify) });
  const downloads = path.join(home.dir, 'Загрузки');
  fs.mkdirSync(downloads);
  fs.writeFileSync(
    path.join(home.env.XDG_CONFIG_HOME, 'user-dirs.dirs'),
    'XDG_DESKTOP_DIR="$HOME/Desktop"\nXDG_DOWNLOAD_DIR="$HOME/Загрузки"\n',
  );
  const opened = path.join(home.dir, 'opened.txt');
  const opener = path.join(home.dir, 'opener.sh');
  // It also keeps the environment it was given, one name per line.
  fs.writeFileSync(opener, `#!/bin/sh\nenv | cut -d= -f1 > '${opened}.env'\nprintf '%s' "$1" > '${opened}'\n`, {
    mode: 0o755,
  });
  const apps = path.join(home.env.XDG_DATA_HOME, 'applications');
  fs.mkdirSync(apps, { recursive: true });
  fs.writeFileSync(
    path.join(apps, 'vb-test-opener.desktop'),
    `[Desktop Entry]\nType=Application\nName=Opener\nExec=${opener} %f\nMimeType=text/plain;\n`,
  );
  fs.writeFileSync(
    path.join(home.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\ntext/plain=vb-test-opener.desktop\n',
  );

  const bus = await startBus();
  const fm = spawn('/usr/bin/python3', [path.join(root, 'tests/e2e/file_manager.py')], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const calls = [];
  readline.createInterface({ input: fm.stdout }).on('line', (l) => calls.push(JSON.parse(l)));
  await waitFor(() => calls.find((c) => c.event === 'ready'), 30000, 'the file manager service');

  x('xdotool', ['mousemove', ...FAR.map(String)]);
  const p = await startProgram({ home, bus });
  const screen = watchBeacon(VIEW);
  const stop = async () => {
    await screen.stop();
    await p.stop();
    fm.stdin.end();
    bus.stop();
  };
  try {
    await waitFor(() => findWindows(BEACON_NAME)[0], 60000, 'the beacon window');
    await screen.waitForState('rest');
  } catch (e) {
    await stop();
    throw e;
  }
  return {
    downloads,
    opened,
    screen,
    shows: () => calls.filter((c) => c.event === 'call').map((c) => [c.method, c.uris]),
    stop,
    // Waits for the n-th download view since the start; keeps a screenshot of it unless a
    // button is to be clicked at once (click takes one then).
    async viewShown(n, what, { look = true } = {}) {
      await screen.waitForCount(n);
      if (look && screen.state() === 'view') screenshot(scratch(`downloads-${name}-${what}.png`));
    },
    rest: () => screen.waitForState('rest'),
  };
}

// The centres of the download view's buttons (screen px): "Открыть", the accent-coloured
// pill, and "Папка" right of it, before the view's right padding.
const BUTTONS = { open: [1047, VIEW.row], reveal: [1132, VIEW.row] };

// The pointer waits beside a button's place before the view comes up, and steps onto it
// once the view is drawn (the page hears of the pointer only when it moves): the view then
// stays while the pointer hovers, however slow the machine. The drop is kept out of the
// way by the settings (magnet off).
let button;
function pointAt(which) {
  button = BUTTONS[which];
  x('xdotool', ['mousemove', String(button[0]), String(button[1] + 3)]);
}

async function click(look) {
  x('xdotool', ['mousemove', ...button.map(String)]);
  const id = findWindows(BEACON_NAME)[0];
  await waitFor(() => inputShape(id).count === 1, 30000, 'the window to take the mouse');
  screenshot(scratch(`downloads-${look}.png`));
  x('xdotool', ['click', '1']);
}

function curl(url, file) {
  return run('curl', ['-sS', '--fail', '-o', file, url]);
}

// ---- the tests ------------------------------------------------------------------------

test('curl -o and wget into the folder show the download view; its buttons act on the file', async () => {
  const b = await startWatching('curl-wget');
  try {
    const curlFile = path.join(b.downloads, 'отчёт curl.txt');
    pointAt('reveal');
    await curl(`${base}/6/400/report.txt`, curlFile);
    await b.viewShown(1, 'curl', { look: false });
    await click('curl');
    await waitFor(() => b.shows().length, 30000, 'ShowItems');
    assert.deepEqual(b.shows(), [['ShowItems', [pathToFileURL(curlFile).href]]]);
    x('xdotool', ['mousemove', ...FAR.map(String)]);
    await b.rest();

    pointAt('open');
    await run('wget', ['-q', '-P', b.downloads, `${base}/3/300/wget-notes.txt`]);
    const wgetFile = path.join(b.downloads, 'wget-notes.txt');
    assert.ok(fs.existsSync(wgetFile));
    await b.viewShown(2, 'wget', { look: false });
    await click('wget');
    await waitFor(() => fs.existsSync(b.opened), 30000, 'the default program of text files');
    assert.equal(fs.readFileSync(b.opened, 'utf8'), wgetFile);
    // What the program sets for its web processes does not reach the programs it starts.
    const given = fs.readFileSync(`${b.opened}.env`, 'utf8').split('\n');
    for (const name of ['WEBKIT_SKIA_ENABLE_CPU_RENDERING', 'MALLOC_TRIM_THRESHOLD_']) {
      if (!(name in process.env)) assert.ok(!given.includes(name), `${name} reached the default program`);
    }
    assert.equal(b.shows().length, 1, 'no second ShowItems');
  } finally {
    await b.stop();
  }
});

// Ends every process of the group `pgid` (chromium and its helpers) and waits until none
// is left, so that nothing writes into its profile any more.
async function endGroup(pgid) {
  for (const [signal, ms] of [['SIGTERM', 10000], ['SIGKILL', 10000]]) {
    if (!alive(-pgid)) return;
    try {
      process.kill(-pgid, signal);
    } catch {}
    const end = Date.now() + ms;
    while (alive(-pgid) && Date.now() < end) await sleep(50);
  }
}

// Headless chromium told over its DevTools pipe to download into the folder; resolves with
// the names seen in the folder meanwhile and the time the download completed. Chromium and
// its helpers run in a process group of their own and have all ended when it resolves.
async function chromiumDownload(url, folder, profile) {
  const c = spawn(chromiumPath(), [
    '--headless=new', '--no-sandbox', '--disable-gpu', '--no-first-run',
    '--remote-debugging-pipe', `--user-data-dir=${profile}`, 'about:blank',
  ], { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'], detached: true });
  let buf = '';
  let id = 0;
  const replies = new Map();
  let completed;
  const done = new Promise((resolve) => (completed = resolve));
  c.stdio[4].on('data', (d) => {
    buf += d;
    for (let i; (i = buf.indexOf('\0')) >= 0;) {
      const m = JSON.parse(buf.slice(0, i));
      buf = buf.slice(i + 1);
      if (m.id && replies.has(m.id)) replies.get(m.id)(m);
      else if (m.method === 'Browser.downloadProgress' && m.params.state !== 'inProgress') {
        completed({ state: m.params.state, at: now() });
      }
    }
  });
  const send = (method, params = {}, sessionId) =>
    new Promise((resolve) => {
      const n = ++id;
      replies.set(n, resolve);
      c.stdio[3].write(JSON.stringify({ id: n, method, params, sessionId }) + '\0');
    });
  const seen = new Set();
  const look = setInterval(() => fs.readdirSync(folder).forEach((n) => seen.add(n)), 20);
  try {
    await send('Browser.setDownloadBehavior', {
      behavior: 'allow', downloadPath: folder, eventsEnabled: true,
    });
    const target = await send('Target.createTarget', { url: 'about:blank' });
    const attached = await send('Target.attachToTarget', {
      targetId: target.result.targetId, flatten: true,
    });
    await send('Page.navigate', { url }, attached.result.sessionId);
    const end = await Promise.race([done, sleep(60000).then(() => ({ state: 'time-out' }))]);
    return { ...end, seen: [...seen] };
  } finally {
    clearInterval(look);
    await endGroup(c.pid);
  }
}

test('a headless chromium download (the .crdownload rename) is announced once', async () => {
  const b = await startWatching('chromium');
  try {
    const profile = fs.mkdtempSync(scratch('chromium-'));
    const got = await chromiumDownload(`${base}/8/400/chromium-report.bin`,
      b.downloads, profile);
    fs.rmSync(profile, { recursive: true, force: true });
    assert.equal(got.state, 'completed');
    assert.ok(got.seen.some((n) => n.endsWith('.crdownload')), `names seen: ${got.seen}`);
    assert.ok(fs.statSync(path.join(b.downloads, 'chromium-report.bin')).size === 8 * 65536);
    await b.viewShown(1, 'chromium');
    await b.rest();
    await sleep(3000);
    assert.equal(b.screen.count(), 1, 'the download view came up once');
    assert.ok(b.screen.states.find((s) => s.state === 'view').t >= got.at,
      'not before the download completed');
  } finally {
    await b.stop();
  }
});

test('an empty final file beside a .part file is announced once, after the rename', async () => {
  const b = await startWatching('part');
  try {
    // As Firefox does: the final name is created empty at once, the data goes into
    // NAME.part, which is renamed onto the final name at the end.
    const final = path.join(b.downloads, 'film.mkv');
    fs.writeFileSync(final, '');
    await curl(`${base}/12/400/film.mkv`, final + '.part');
    const renamedAt = now();
    fs.renameSync(final + '.part', final);
    await b.viewShown(1, 'part');
    await b.rest();
    await sleep(3000);
    assert.equal(b.screen.count(), 1, 'the download view came up once');
    assert.ok(b.screen.states.find((s) => s.state === 'view').t >= renamedAt,
      'not before the rename');
  } finally {
    await b.stop();
  }
});

test('with notify_downloads false nothing shows', async () => {
  const b = await startWatching('off', { notify: false });
  try {
    await curl(`${base}/2/200/quiet.txt`, path.join(b.downloads, 'quiet.txt'));
    await run('wget', ['-q', '-P', b.downloads, `${base}/2/200/quiet2.txt`]);
    // Well past the quiet period and a sweep.
    await sleep(6000);
    // From the page's first resting pill on, nothing else showed.
    const states = b.screen.states.map((s) => s.state);
    assert.deepEqual(states.slice(states.indexOf('rest')), ['rest'], 'the pill rested throughout');
  } finally {
    await b.stop();
  }
});
