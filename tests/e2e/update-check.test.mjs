// The update check of the real program against a local HTTPS update host (a test CA that the
// program trusts, builds pointed at the host with a test minisign key; update-host.mjs):
// a start refused for a feed in the clear, the background check 15 s after start, the tray
// item and "Проверить" reporting every outcome, a feed redirected to plain http refused, and
// a silent host that holds nothing but its own checks.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {
  startProgram, makeHome, waitFor, findWindows, screenshot, x, sleep, SETTINGS_NAME, BEACON_NAME,
  scratch, inputShape, move, shot, shapeSize, near, PILL, FAR,
} from './program.mjs';
import {
  prepareUpdateTests, offering, updateView, restingPill, running, failureView, trayCheck, PLAIN_BASE,
} from './update-host.mjs';
import { startWatcher, menuItems } from './tray-host.mjs';

const INSECURE_TEXT =
  'Varrow Beacon не запустился: The configured updater endpoint must use a secure protocol like `https`.';

let u;
before(async () => {
  u = await prepareUpdateTests();
});
after(() => u?.close());

// A copy of the 0.1.1 build (startCopy) with a tray watcher on its bus, once its item has
// registered: {p, watcher, items (the menu's ids by label), stop() (ends both)}.
async function startWithTray(name) {
  const p = await u.startCopy(u.oldBinary, name);
  const watcher = startWatcher(p.bus.address);
  const stop = async () => {
    await watcher.stop();
    await p.stop();
  };
  try {
    await watcher.event('registered');
    return { p, watcher, items: await menuItems(watcher), stop };
  } catch (e) {
    await stop();
    throw e;
  }
}

test('a build whose update host is not https does not start, and writes nothing', async () => {
  const home = makeHome();
  const p = await startProgram({ home, binary: u.insecureBinary });
  try {
    const code = await Promise.race([p.exited, sleep(20000).then(() => 'still running')]);
    assert.notEqual(code, 0);
    assert.notEqual(code, 'still running');
    assert.equal(p.stderr().trim(), INSECURE_TEXT);
    assert.ok(!fs.existsSync(home.settingsFile), 'no settings file may be written');
    assert.deepEqual(findWindows('^Varrow Beacon'), []);
  } finally {
    await p.stop();
    fs.rmSync(home.dir, { recursive: true, force: true });
  }
});

test('a newer version on the feed is announced 15 s after start-up', async () => {
  await u.feed({ status: 200, body: offering('v0.2.0', u.goodSignature) });
  const before = u.feedRequests().length;
  const p = await u.startCopy(u.oldBinary, 'background');
  try {
    await restingPill('background-rest');
    const first = await waitFor(() => u.feedRequests()[before], 60000, 'the first background check');
    const after = first.at - p.startedAt;
    assert.ok(after >= 14500, `the first check came ${after} ms after start`);
    assert.equal(first.headers.accept, 'application/json');
    assert.equal(first.headers['user-agent'], 'varrow-beacon/0.1.1');
    await updateView('background-available', { button: true });
    assert.ok(running(p));
  } finally {
    await p.stop();
  }
});

test('the tray item and "Проверить" report "none" and "error"', async () => {
  await u.feed({ status: 204 });
  const before = u.feedRequests().length;
  const { p, watcher, items, stop } = await startWithTray('manual');
  try {
    await restingPill('manual-rest');
    // The background check finds nothing and says nothing.
    await waitFor(() => u.feedRequests().length > before, 60000, 'the background check');
    await sleep(2000);
    await restingPill('manual-quiet');

    const outcomes = {};
    const check = async (name, answer, start) => {
      await u.feed(answer);
      const count = u.feedRequests().length;
      await start();
      await waitFor(() => u.feedRequests().length > count, 20000, `the check of ${name}`);
      outcomes[name] = await updateView(name, { button: false });
      await restingPill(`${name}-after`);
    };
    const tray = () => trayCheck(watcher, items);
    await check('tray-none', { status: 204 }, tray);
    await check('tray-error', { status: 500 }, tray);

    await watcher.request({ op: 'call', interface: 'org.kde.StatusNotifierItem', method: 'Activate', signature: '(ii)', args: [0, 0] });
    await waitFor(() => findWindows(SETTINGS_NAME, { onlyVisible: true })[0], 20000, 'the settings window');
    await sleep(3000); // its page is written and laid out
    x('xdotool', ['mousemove', '960', '700']);
    for (let i = 0; i < 15; i++) x('xdotool', ['click', '5']);
    await sleep(1000);
    // "Проверить" at the foot of the scrolled page (window at 720,150, 480 x 780).
    const button = async () => {
      x('xdotool', ['mousemove', '1106', '809']);
      x('xdotool', ['click', '1']);
    };
    await check('settings-none', { status: 204 }, button);
    screenshot(scratch('update-settings-none-page.png'));
    await check('settings-error', { status: 200, body: 'not json' }, button);
    screenshot(scratch('update-settings-error-page.png'));

    // Each outcome came with its own texts (the error ones with the failure's text).
    assert.notEqual(outcomes['tray-none'].text, outcomes['tray-error'].text);
    assert.notEqual(outcomes['settings-none'].text, outcomes['settings-error'].text);
    assert.notEqual(outcomes['tray-error'].text, outcomes['settings-error'].text);
    assert.ok(running(p));
  } finally {
    await stop();
  }
});

test('a feed redirected to plain http is not followed: the check reports the redirect failure', async () => {
  await u.feed({ status: 302, headers: { Location: `${PLAIN_BASE}/latest.json` } });
  const before = u.feedRequests().length;
  const { p, watcher, items, stop } = await startWithTray('redirect-plain');
  try {
    // The background check meets the same redirect: no offer, so nothing is shown.
    await waitFor(() => u.feedRequests().length > before, 60000, 'the background check');
    await sleep(2000);
    await restingPill('redirect-plain-quiet');
    const count = u.feedRequests().length;
    await trayCheck(watcher, items);
    await waitFor(() => u.feedRequests().length > count, 20000, 'the manual check');
    const view = await failureView('redirect-plain-error', /error following redirect for url/);
    assert.doesNotMatch(view.read, /http:\/\//, `the URL asked for is named: ${view.read}`);
    assert.deepEqual(u.plain.requests, [], 'nothing may be asked in the clear');
    assert.ok(running(p));
  } finally {
    await stop();
  }
});

// The home view (420 x 198 from the window's top centre, 10 px down) and its settings button
// at its top right.
const HOME_MIDDLE = 10 + 198 / 2;
const SETTINGS_BUTTON = [1136, 50];

test('a host that stays silent holds only its own checks: the home view still opens the settings', async () => {
  await u.feed({ hold: true });
  // Held before this copy asks (its first check comes 15 s after start): the others'.
  const from = (await u.host.held()).length;
  const { watcher, items, stop } = await startWithTray('silent');
  try {
    await restingPill('silent-rest');
    await trayCheck(watcher, items);
    await trayCheck(watcher, items);
    await waitFor(async () => (await u.host.held()).length >= from + 2, 20000, 'two checks held by the silent host');

    const id = findWindows(BEACON_NAME)[0];
    move(PILL.cx, PILL.cy);
    await waitFor(() => inputShape(id).count === 1, 20000, 'the beacon to take the mouse');
    x('xdotool', ['click', '1']);
    await waitFor(() => {
      const [w, h] = shapeSize(shot('updater-silent-home'), HOME_MIDDLE);
      return w && h && near(w.size, 420) && near(h.size, 198);
    }, 20000, 'the home view');
    move(...SETTINGS_BUTTON);
    await sleep(300);
    const clicked = performance.now();
    x('xdotool', ['click', '1']);
    await waitFor(() => findWindows(SETTINGS_NAME, { onlyVisible: true })[0], 20000, 'the settings window');
    console.log(`the settings window appeared ${Math.round(performance.now() - clicked)} ms after the click`);
    const silent = (await u.host.held()).slice(from);
    assert.ok(silent.length >= 2 && silent.every(Boolean), 'the host must still be silent');
    move(...FAR);
  } finally {
    await u.host.release();
    await stop();
  }
});
