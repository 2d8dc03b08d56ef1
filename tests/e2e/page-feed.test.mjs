// The signed page feed in the real web view: a build pointed at a local HTTPS update host
// (a test CA that the program trusts) with a test key shows a newer signed page fetched from it, keeps it in the persistent local
// storage, and shows the stored copy again on the next start with the host gone.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import { makeHome, startProgram, waitFor, screenshot, pixel, scratch, closeAll, QUIET_SETTINGS } from './program.mjs';
import { makeTestCa, startHost, testBuild } from './update-host.mjs';

const PORT = 47830;
let feedBinary;
let ca;
const { privateKey, publicKey } = crypto.generateKeyPairSync('ec', { namedCurve: 'P-256' });
const jwk = publicKey.export({ format: 'jwk' });

// A page of the feed: a green block where the pill would be, and the bridge still there.
const PAGE = `<!doctype html>
<!--varrow-beacon-ui-->
<html lang="ru"><head><meta charset="utf-8"><title>Varrow Beacon</title></head>
<body style="margin:0;background:transparent">
<div id="feed" style="position:absolute;left:220px;top:0;width:200px;height:60px;background:#00c000"></div>
<script>if (!window.__VARROW__) document.getElementById('feed').style.background = '#c00000';</script>
</body></html>`;
const sign = (page) =>
  crypto.sign('sha256', Buffer.from(page), { key: privateKey, dsaEncoding: 'ieee-p1363' }).toString('base64');
const SIG = sign(PAGE);

// A page of the feed that saves the settings while it listens for them: green when the
// `settings` event came before the command's answer, red when the answer came first.
const ORDER_PAGE = `<!doctype html>
<!--varrow-beacon-ui-->
<html lang="ru"><head><meta charset="utf-8"><title>Varrow Beacon</title></head>
<body style="margin:0;background:transparent">
<div id="feed" style="position:absolute;left:220px;top:0;width:200px;height:60px;background:#0000c0"></div>
<script>
const { core, event } = window.__VARROW__;
const order = [];
const settings = { style: 'edge', color: '#606C38', autostart: false };
event.listen('settings', () => order.push('event')).then(() =>
  core.invoke('save_settings', { settings }).then(() => {
    order.push('answer');
    setTimeout(() => {
      const ok = order.join() === 'event,answer';
      document.getElementById('feed').style.background = ok ? '#00c000' : '#c00000';
    }, 300);
  }));
</script>
</body></html>`;

// The update host, in a process of its own: the test's screenshots block this one for
// seconds on a loaded machine, longer than the loader waits for the manifest (2.5 s).
function serveFeed(page = PAGE, sig = SIG) {
  return startHost(ca, PORT, {
    headers: { 'Access-Control-Allow-Origin': '*' },
    answers: {
      '/ui/manifest.json': {
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ files: { 'beacon-app.html': sig } }),
      },
      '/ui/beacon-app.html': { headers: { 'Content-Type': 'text/html; charset=utf-8' }, body: page },
    },
  });
}

before(() => {
  ca = makeTestCa();
  // Its own build: the update host and the page key are build-time settings.
  feedBinary = testBuild('e2e-feed', {
    VB_UPDATE_BASE: `https://127.0.0.1:${PORT}`,
    VB_PAGE_KEY_X: jwk.x,
    VB_PAGE_KEY_Y: jwk.y,
  });
});

after(() => ca?.remove());

const green = ([r, g, b]) => g > 150 && r < 60 && b < 60;
const red = ([r, g, b]) => r > 150 && g < 60 && b < 60;

async function feedPageShown(p) {
  return waitFor(() => {
    const file = screenshot(scratch('feed.png'));
    return green(pixel(file, 960, 30));
  }, 20000, 'the feed page');
}

test('a signed page of the update host is shown, stored, and shown again without the host', async () => {
  const home = makeHome({ settings: QUIET_SETTINGS });
  const feed = await serveFeed();
  let p;
  try {
    p = await startProgram({ home, binary: feedBinary, caBundle: ca.bundle });
    await feedPageShown(p);
    const urls = feed.requests.map((r) => r.url);
    assert.ok(urls.some((u) => u.startsWith('/ui/manifest.json?t=')));
    assert.ok(urls.includes('/ui/beacon-app.html?s=' + encodeURIComponent(SIG.slice(0, 12))));
  } finally {
    await closeAll([() => feed.close(), () => p?.stop()]);
  }
  // The host is gone now: the copy kept in the web view's storage still verifies.
  let again;
  try {
    again = await startProgram({ home, binary: feedBinary, caBundle: ca.bundle });
    await feedPageShown(again);
  } finally {
    await again?.stop();
  }
});

test('save_settings: the settings event reaches the calling page before the answer', async () => {
  const home = makeHome({ settings: QUIET_SETTINGS });
  const feed = await serveFeed(ORDER_PAGE, sign(ORDER_PAGE));
  let p;
  try {
    p = await startProgram({ home, binary: feedBinary, caBundle: ca.bundle });
    const shown = await waitFor(() => {
      const rgb = pixel(screenshot(scratch('feed-order.png')), 960, 30);
      return (green(rgb) || red(rgb)) && rgb;
    }, 30000, 'the order page to tell the order');
    assert.ok(green(shown), `the answer came first (${shown})`);
    assert.equal(JSON.parse(fs.readFileSync(home.settingsFile, 'utf8')).color, '#606C38');
  } finally {
    await closeAll([() => feed.close(), () => p?.stop()]);
  }
});
