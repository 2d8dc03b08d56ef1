// Pages in headless Chromium: serves ui/ the way the build makes it (sources inlined, with
// the @NAME@ settings of the test), installs a stand-in for the host's bridge object and
// records every command the page sends.
import { before, after, afterEach } from 'node:test';
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';
import { chromium } from 'playwright-core';
import { inlinePage } from '../../tools/inline-page.mjs';
import { chromiumPath } from '../chromium.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const fontDir = path.join(root, 'node_modules/@fontsource/lora/files');
const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
};

export const defaultConfig = {
  VB_UPDATE_BASE: 'http://127.0.0.1:9',
  VB_UPDATE_HOST: '127.0.0.1',
  VB_PAGE_KEY_X: 'qEVuwIrWepkz3m8LF_YkOUIIykbyi5SJ-I2YF5WXykg',
  VB_PAGE_KEY_Y: 'KMYJD99Ozn_wlC5Sj1Ioj-QK3XRR5G3I3ADeInnan_w',
};

// Runs classic scripts of ui/ (paths relative to it) in one fresh context, as the page
// runs them, and returns the named top-level declarations. For the page's pure parts.
export function loadScripts(files, names) {
  const code = files.map((f) => fs.readFileSync(path.join(root, 'ui', f), 'utf8')).join('\n');
  return vm.runInNewContext(`${code}\n;({ ${names.join(', ')} })`, {});
}

// The settings record as the program starts with it when nothing is stored (the overlay
// page's own copy).
export const DEFAULT_SETTINGS = structuredClone(
  loadScripts(['beacon/default-settings.js'], ['DEFAULT_SETTINGS']).DEFAULT_SETTINGS,
);

// Pages built from sources (style sheet and scripts inlined, as the build does).
const INLINED = new Set(['beacon-app.html']);

// Reads a page of ui/ as the build makes it: sources inlined, @NAME@ settings substituted.
export function readPage(name, config = {}) {
  const vars = { ...defaultConfig, ...config };
  const file = path.join(root, 'ui', name);
  const text = INLINED.has(name) ? inlinePage(file) : fs.readFileSync(file, 'utf8');
  return text.replace(/@([A-Z0-9_]+)@/g, (m, k) => (k in vars ? vars[k] : m));
}

// A local server for ui/ (and fonts/), as the asset set serves it. `extra` maps a
// path to a handler (req, res) for the test's own routes.
export async function serveUi(config = {}, extra = {}) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    if (extra[url.pathname]) return extra[url.pathname](req, res);
    let file;
    if (url.pathname.startsWith('/fonts/')) file = path.join(fontDir, path.basename(url.pathname));
    else file = path.join(root, 'ui', path.basename(url.pathname));
    if (!fs.existsSync(file)) {
      res.writeHead(404);
      return res.end();
    }
    const ext = path.extname(file);
    const body = ext === '.html' || ext === '.js' ? readPage(path.basename(file), config) : fs.readFileSync(file);
    res.writeHead(200, { 'Content-Type': types[ext] || 'application/octet-stream' });
    res.end(body);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}

// The stand-in bridge: window.__VARROW__ with core.invoke and event.listen.
// answers: {command: value | {reject: text} | {pending: true}}; each call is recorded
// in window.__calls as {cmd, args}. window.__emit(name, payload) fires an event.
function bridgeScript(answers) {
  window.__calls = [];
  window.__listeners = {};
  window.__answers = answers;
  window.__pending = [];
  window.__VARROW__ = {
    core: {
      invoke(cmd, args) {
        window.__calls.push({ cmd, args: args === undefined ? null : JSON.parse(JSON.stringify(args)) });
        const a = window.__answers[cmd];
        const boxed = a !== null && typeof a === 'object';
        if (boxed && a.pending) return new Promise((resolve, reject) => window.__pending.push({ cmd, resolve, reject }));
        if (boxed && 'reject' in a) return Promise.reject(a.reject);
        if (boxed && 'value' in a) return Promise.resolve(a.value);
        return Promise.resolve(a === undefined ? null : a);
      },
    },
    event: {
      listen(name, handler) {
        (window.__listeners[name] ||= []).push(handler);
        return Promise.resolve(() => {});
      },
    },
  };
  window.__emit = (name, payload) => (window.__listeners[name] || []).forEach((h) => h({ event: name, payload }));
}

export async function launch() {
  return chromium.launch({
    executablePath: chromiumPath(),
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--autoplay-policy=no-user-gesture-required',
    ],
  });
}

// Opens `url` in a new page of `browser` with the stand-in bridge. Options:
// answers (see bridgeScript), clock (true: install Playwright's fake clock before load),
// viewport ({width, height}; 640 x 240 by default, the beacon window's size), init (a
// function run in the page before its own scripts, after the clock and the bridge).
// The page gets page.calls() (recorded commands) and page.fire(name, payload) (an event).
export async function openPage(browser, url, { answers = {}, clock = false, viewport, init } = {}) {
  const context = await browser.newContext({ viewport: viewport || { width: 640, height: 240 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  if (clock) await page.clock.install({ time: new Date('2026-12-09T09:05:00') });
  await page.addInitScript(bridgeScript, answers);
  if (init) await page.addInitScript(init);
  await page.goto(url);
  page.calls = () => page.evaluate(() => window.__calls);
  page.fire = (name, payload) => page.evaluate(([n, p]) => window.__emit(n, p), [name, payload]);
  page.errors = errors;
  return page;
}

// One server for ui/ (serveUi's config and extra) and one browser for the whole test
// file, started before its first test and closed after its last. open(name, options)
// opens ui/name as openPage does; every page opened so is closed after its test.
// url is the server's address, for pages that navigate themselves.
export function usePages({ config, extra } = {}) {
  let srv;
  let browser;
  const pages = [];
  before(async () => {
    srv = await serveUi(config, extra);
    browser = await launch();
  });
  after(async () => {
    await browser?.close();
    srv?.close();
  });
  afterEach(() => Promise.all(pages.splice(0).map((p) => p.context().close())));
  return {
    get url() {
      return srv.url;
    },
    async open(name, options) {
      const page = await openPage(browser, srv.url + name, options);
      pages.push(page);
      return page;
    },
  };
}

// Holds a page's fake clock still 1 s after its start: from then on only runFor moves
// its timers.
export async function pauseClock(page) {
  // The fake clock runs with real time until paused: on a loaded machine more than the
  // second may pass between reading the time and pausing, so read it again and retry.
  for (let tries = 1; ; tries++) {
    try {
      return await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    } catch (e) {
      if (tries >= 5 || !/to the past/.test(String(e))) throw e;
    }
  }
}

// The overlay page from `pages` (a usePages result), its clock paused by pauseClock.
// get_settings answers DEFAULT_SETTINGS with `settings` laid over it; `answers` adds to
// or replaces that answer; `init` as for openPage.
export async function openBeacon(pages, settings = {}, answers = {}, init) {
  const page = await pages.open('beacon-app.html', {
    answers: { get_settings: { value: { ...DEFAULT_SETTINGS, ...settings } }, ...answers },
    clock: true,
    init,
  });
  await pauseClock(page);
  return page;
}

// A click event dispatched on the element itself: no pointer movement, no hit test.
export const click = (page, sel) =>
  page.$eval(sel, (el) => el.dispatchEvent(new MouseEvent('click', { bubbles: true })));

// The ids of the views that carry `on`, joined by commas.
export const shownView = (page) =>
  page.evaluate(() => [...document.querySelectorAll('.view.on')].map((v) => v.id).join());

// The recorded calls of one command.
export const callsOf = async (page, cmd) => (await page.calls()).filter((c) => c.cmd === cmd);

// The page's glyphs, from their source.
export const GLYPHS = loadScripts(['beacon/glyphs.js'], ['ICON_CLAUDE', 'ICON_BELL', 'ICON_PLAY', 'ICON_PAUSE', 'ICON_TIMER']);

// Whether the element `sel` holds exactly the markup `html` (both as the page parses them).
export const holdsMarkup = (page, sel, html) =>
  page.$eval(
    sel,
    (el, h) => {
      const d = document.createElement('div');
      d.innerHTML = h;
      return el.innerHTML === d.innerHTML;
    },
    html,
  );
