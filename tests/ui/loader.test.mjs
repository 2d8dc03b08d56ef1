// The shell pages and the signed page loader (hot.js) in headless Chromium, against a
// local stand-in of the update host. Pages are signed with a throw-away P-256 key made
// by openssl, whose public half the pages get through the build settings.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { readPage, usePages } from './harness.mjs';

const NAME = 'beacon-app.html';
const KEY = 'vb-ui:' + NAME;
const UNREACHABLE = 'http://127.0.0.1:9';

// --- signing -------------------------------------------------------------------------

const keyDir = fs.mkdtempSync(path.join(os.tmpdir(), 'vb-loader-'));
const keyFile = path.join(keyDir, 'page-key.pem');
execFileSync('openssl', ['ecparam', '-name', 'prime256v1', '-genkey', '-noout', '-out', keyFile]);
// The DER public key ends with the uncompressed point 04 || x || y.
const spki = execFileSync('openssl', ['ec', '-in', keyFile, '-pubout', '-outform', 'DER'], { stdio: 'pipe' });
const point = spki.subarray(spki.length - 65);
assert.equal(point[0], 4);
const config = {
  VB_UPDATE_BASE: UNREACHABLE,
  VB_PAGE_KEY_X: point.subarray(1, 33).toString('base64url'),
  VB_PAGE_KEY_Y: point.subarray(33).toString('base64url'),
};

// openssl writes SEQUENCE { INTEGER r, INTEGER s }; the pages take raw r || s.
function derToRaw(der) {
  let i = 2 + (der[1] & 0x80 ? der[1] & 0x7f : 0);
  const out = [];
  for (let k = 0; k < 2; k++) {
    assert.equal(der[i], 0x02);
    const len = der[i + 1];
    let n = der.subarray(i + 2, i + 2 + len);
    while (n.length > 32 && n[0] === 0) n = n.subarray(1);
    out.push(Buffer.concat([Buffer.alloc(32 - n.length), n]));
    i += 2 + len;
  }
  return Buffer.concat(out);
}

function sign(text) {
  const file = path.join(keyDir, 'page.html');
  fs.writeFileSync(file, text, 'utf8');
  return derToRaw(execFileSync('openssl', ['dgst', '-sha256', '-sign', keyFile, file])).toString('base64');
}

// --- pages and servers ---------------------------------------------------------------

// A stand-in application page: names itself, tells whether the host's bridge object
// survived the write, has a busy hook driven by window.__busy and starts the poller.
const appPage = (label, name = NAME) =>
  `<!doctype html><html><body><p id="who">${label}</p><script>
document.getElementById('who').dataset.bridge = typeof window.__VARROW__;
window.__busyCalls = 0;
window.vbBusy = () => (window.__busyCalls++, !!window.__busy);
watchUi(${JSON.stringify(name)});
</script></body></html>`;

const A = appPage('A');
const B = appPage('Новая B');
const sigA = sign(A);
const sigB = sign(B);

// The update host: answers `files` (path -> body) with CORS and records every request.
// `hold` keeps manifest requests unanswered.
function updateHost() {
  const host = { files: {}, hits: [], hold: false };
  const server = http.createServer((req, res) => {
    host.hits.push({ url: req.url, headers: req.headers });
    const body = host.files[new URL(req.url, 'http://x').pathname];
    if (host.hold && req.url.startsWith('/ui/manifest.json')) return;
    res.setHeader('Access-Control-Allow-Origin', '*');
    if (body === undefined) {
      res.writeHead(404);
      return res.end();
    }
    res.writeHead(200, { 'Content-Type': 'text/plain; charset=utf-8' });
    res.end(typeof body === 'string' ? body : JSON.stringify(body));
  });
  host.count = (p) => host.hits.filter((h) => h.url.split('?')[0] === p).length;
  host.listen = () =>
    new Promise((r) => server.listen(0, '127.0.0.1', () => r(`http://127.0.0.1:${server.address().port}`)));
  host.close = () => {
    server.closeAllConnections();
    server.close();
  };
  return host;
}

let host, hostUrl;
let shellHits = 0;

const html = (text) => (req, res) => {
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
  res.end(text);
};
const ui = usePages({
  config,
  extra: {
    '/seed.html': html('<!doctype html><title>seed</title>'),
    // Built-in application pages of our own, so that these tests do not depend on
    // the real pages' content.
    '/beacon-app.html': html(appPage('built-in beacon-app.html')),
    '/settings-app.html': html(appPage('built-in settings-app.html', 'settings-app.html')),
    '/beacon.html': (req, res) => {
      shellHits++;
      html(readPage('beacon.html', config))(req, res);
    },
  },
});

before(async () => {
  host = updateHost();
  hostUrl = await host.listen();
});

after(() => {
  host?.close();
  fs.rmSync(keyDir, { recursive: true, force: true });
});

async function until(fn, what) {
  for (const end = Date.now() + 30000; Date.now() < end; ) {
    try {
      const v = await fn();
      if (v) return v;
    } catch {
      // The document is being replaced or reloaded: ask again.
    }
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error('not reached: ' + what);
}

// A fresh browser context with the given stored record, on the origin of the pages.
async function freshPage(stored, options = {}) {
  const page = await ui.open('seed.html', options);
  if (stored !== null) await page.evaluate(([k, v]) => localStorage.setItem(k, v), [KEY, stored]);
  return page;
}

const state = (page) =>
  page.evaluate((k) => {
    const who = document.getElementById('who');
    return {
      who: who && who.textContent,
      bridge: who && who.dataset.bridge,
      sig: window.__VB_SIG,
      stored: localStorage.getItem(k),
    };
  }, KEY);

async function booted(page, shell = 'beacon.html') {
  await page.goto(ui.url + shell);
  await until(() => page.evaluate(() => document.getElementById('who') !== null && window.__VB_SIG), 'page written');
  return state(page);
}

// --- tests ---------------------------------------------------------------------------

test('shell pages load hot.js and boot their own application page', async () => {
  for (const shell of ['beacon', 'settings']) {
    const text = readPage(`${shell}.html`, config);
    assert.match(text, /^<!doctype html>\s*<html lang="ru">/);
    assert.match(text, /<head>[\s\S]*<meta charset="UTF-8">[\s\S]*<\/head>/);
    assert.match(text, /<title>Varrow Beacon<\/title>/);
    assert.match(text, /<style>html,body\{background:transparent;margin:0\}<\/style>/);
    assert.match(text, /<head>[\s\S]*<script src="hot\.js"><\/script>[\s\S]*<\/head>/);
    assert.match(text, new RegExp(`<body>\\s*<script>boot\\('${shell}-app\\.html'\\);</script>\\s*</body>`));

    config.VB_UPDATE_BASE = UNREACHABLE;
    const page = await freshPage(null);
    const s = await booted(page, `${shell}.html`);
    assert.deepEqual(s, { who: `built-in ${shell}-app.html`, bridge: 'object', sig: 'local', stored: null });
    assert.deepEqual(page.errors, []);
    await page.context().close();
  }
  // Only the three build settings may look like @NAME@ in the loader and shells.
  const raw = ['hot.js', 'beacon.html', 'settings.html'].map((f) =>
    fs.readFileSync(new URL(`../../ui/${f}`, import.meta.url), 'utf8'),
  );
  assert.deepEqual(raw.join('\n').match(/@[A-Za-z0-9_]+@/g), ['@VB_UPDATE_BASE@', '@VB_PAGE_KEY_X@', '@VB_PAGE_KEY_Y@']);
});

const recA = JSON.stringify({ html: A, sig: sigA });
const recB = JSON.stringify({ html: B, sig: sigB });
const tamperedA = JSON.stringify({ html: A.replace('>A<', '>X<'), sig: sigA });

// reachable false: the update host does not answer at all.
const cases = [
  { name: 'unreachable host, nothing stored', reachable: false, stored: null, who: 'built-in beacon-app.html', sig: 'local', after: null },
  { name: 'unreachable host, verifying stored copy', reachable: false, stored: recA, who: 'A', sig: sigA, after: recA },
  { name: 'unreachable host, stored copy that fails', reachable: false, stored: tamperedA, who: 'built-in beacon-app.html', sig: 'local', after: tamperedA },
  { name: 'listed stored copy, no page request', manifest: { files: { [NAME]: sigA } }, stored: recA, who: 'A', sig: sigA, after: recA, pageHits: 0 },
  { name: 'listed valid page replaces the built-in one', manifest: { files: { [NAME]: sigB } }, page: B, stored: null, who: 'Новая B', sig: sigB, after: recB, pageHits: 1 },
  { name: 'listed valid page replaces the stored one', manifest: { files: { [NAME]: sigB }, other: 1 }, page: B, stored: recA, who: 'Новая B', sig: sigB, after: recB, pageHits: 1 },
  { name: 'bad signature, nothing stored', manifest: { files: { [NAME]: sigB } }, page: B + ' ', stored: null, who: 'built-in beacon-app.html', sig: 'local', after: null, pageHits: 1 },
  { name: 'bad signature, verifying stored copy wins', manifest: { files: { [NAME]: sigB } }, page: A, stored: recA, who: 'A', sig: sigA, after: recA, pageHits: 1 },
  { name: 'signature that is not base64', manifest: { files: { [NAME]: '%%%' } }, page: B, stored: null, who: 'built-in beacon-app.html', sig: 'local', after: null, pageHits: 1 },
  { name: 'page no longer listed, stored copy stays', manifest: { files: { 'settings-app.html': sigB } }, stored: recA, who: 'A', sig: sigA, after: recA, pageHits: 0 },
  { name: 'manifest that is not JSON', manifest: '{files', stored: recA, who: 'A', sig: sigA, after: recA, pageHits: 0 },
  { name: 'page request fails', manifest: { files: { [NAME]: sigB } }, stored: null, who: 'built-in beacon-app.html', sig: 'local', after: null, pageHits: 1 },
];

for (const c of cases) {
  test(`boot: ${c.name}`, async () => {
    config.VB_UPDATE_BASE = c.reachable === false ? UNREACHABLE : hostUrl;
    host.files = { '/ui/manifest.json': c.manifest, [`/ui/${NAME}`]: c.page };
    host.hits = [];
    const page = await freshPage(c.stored);
    const s = await booted(page);
    assert.deepEqual(s, { who: c.who, bridge: 'object', sig: c.sig, stored: c.after });
    if (c.reachable !== false) {
      assert.equal(host.count('/ui/manifest.json'), 1);
      assert.equal(host.count(`/ui/${NAME}`), c.pageHits);
      for (const h of host.hits) assert.equal(h.headers.pragma, 'no-cache', 'requests bypass the HTTP cache');
      assert.match(host.hits[0].url, /^\/ui\/manifest\.json\?t=\d+$/);
      if (c.pageHits) assert.equal(host.hits[1].url, `/ui/${NAME}?s=${encodeURIComponent(c.manifest.files[NAME].slice(0, 12))}`);
    }
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
}

test('a manifest slower than 2.5 s counts as no offer', async () => {
  config.VB_UPDATE_BASE = hostUrl;
  host.files = { '/ui/manifest.json': { files: { [NAME]: sigB } }, [`/ui/${NAME}`]: B };
  host.hits = [];
  host.hold = true;
  try {
    const page = await freshPage(null, { clock: true });
    await page.clock.pauseAt(new Date('2026-12-09T10:00:00'));
    await page.goto(ui.url + 'beacon.html');
    await until(() => host.count('/ui/manifest.json') === 1, 'manifest requested');
    assert.equal(await page.evaluate(() => window.__VB_SIG), undefined, 'nothing written while the manifest is pending');
    await page.clock.runFor(2501);
    await until(() => page.evaluate(() => window.__VB_SIG), 'page written');
    assert.deepEqual(await state(page), { who: 'built-in beacon-app.html', bridge: 'object', sig: 'local', stored: null });
    assert.equal(host.count(`/ui/${NAME}`), 0);
    await page.context().close();
  } finally {
    host.hold = false;
  }
});

test('the poller skips while busy and reloads only for a new signature', async () => {
  config.VB_UPDATE_BASE = hostUrl;
  host.files = { '/ui/manifest.json': { files: { [NAME]: sigA } }, [`/ui/${NAME}`]: A };
  host.hits = [];
  shellHits = 0;
  const page = await freshPage(null, { clock: true });
  await page.clock.pauseAt(new Date('2026-12-09T10:00:00'));
  assert.equal((await booted(page)).who, 'A');
  // Watch the poller's offers and any navigation away from this document.
  await page.evaluate(() => {
    window.__asked = 0;
    window.__answered = 0;
    const inner = vbRemote;
    vbRemote = async (n) => {
      window.__asked++;
      const r = await inner(n);
      window.__answered++;
      return r;
    };
    navigation.addEventListener('navigate', () => (window.__leaving = true));
  });
  const probe = () => page.evaluate(() => [window.__busyCalls, window.__asked, window.__answered, !!window.__leaving]);

  await page.evaluate(() => (window.__busy = true));
  await page.clock.runFor(600000);
  assert.deepEqual(await probe(), [1, 0, 0, false], 'busy: nothing asked');

  await page.evaluate(() => (window.__busy = false));
  await page.clock.runFor(600000);
  await until(async () => (await probe())[2] === 1, 'second tick answered');
  assert.deepEqual(await probe(), [2, 1, 1, false], 'same signature: no reload');
  assert.equal(host.count('/ui/manifest.json'), 2);

  host.files = { '/ui/manifest.json': { files: { [NAME]: sigB } }, [`/ui/${NAME}`]: B };
  await page.clock.runFor(600000);
  await until(async () => (await state(page)).who === 'Новая B', 'reloaded with the new page');
  assert.deepEqual(await state(page), { who: 'Новая B', bridge: 'object', sig: sigB, stored: recB });
  assert.equal(shellHits, 2, 'exactly one reload');
  assert.equal(host.count('/ui/manifest.json'), 4, 'boot, two ticks, boot after the reload');
  assert.equal(host.count(`/ui/${NAME}`), 2, 'page A at boot, page B once by the poller');
  assert.deepEqual(page.errors, []);
  await page.context().close();
});
