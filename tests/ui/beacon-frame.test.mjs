// Overlay page frame: start sequence, view switching, sizes, auto-return and settings.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DEFAULT_SETTINGS as SETTINGS, usePages, openBeacon, click, readPage } from './harness.mjs';

const pages = usePages();

// The page's clock is paused (time moves only by runFor) and transitions are off, so
// that boxes and styles read back at their end values.
async function open(settings = {}, answers = {}) {
  const page = await openBeacon(pages, settings, answers);
  await page.addStyleTag({ content: '*{transition:none!important}' });
  return page;
}

// Which views carry `on`, and the size written on the pill, its outline and the content.
const frame = (page) =>
  page.evaluate(() => {
    const size = (id) => {
      const st = document.getElementById(id).style;
      return ['--w', '--h', '--rad'].map((p) => st.getPropertyValue(p)).join(' ');
    };
    return {
      on: [...document.querySelectorAll('.view.on')].map((v) => v.id),
      sizes: [size('body'), size('bodyA'), size('beacon')],
    };
  });

const expectView = async (page, id, size) => {
  const f = await frame(page);
  assert.deepEqual(f.on, [id]);
  if (size) assert.deepEqual(f.sizes, [size, size, size]);
};

test('the page is one self-contained document with the marker after the doctype', () => {
  // As the build makes it from its sources.
  const text = readPage('beacon-app.html');
  const lines = text.split('\n');
  assert.equal(lines[0], '<!doctype html>');
  assert.equal(lines[1], '<!--varrow-beacon-ui-->');
  assert.doesNotMatch(text, /\s(src|href)\s*=/i);
  assert.doesNotMatch(text, /@import|<link\b/i);
  assert.deepEqual(text.match(/url\([^)]*\)/g), ['url(#goo)', 'url(#goo)']);
  // One style sheet in the head, one script at the end of the body.
  assert.equal(text.match(/<style>/g).length, 1);
  assert.match(text, /<head>[\s\S]*<style>[\s\S]*<\/style>[\s\S]*<\/head>/);
  assert.equal(text.match(/<script\b/g).length, 1);
  assert.match(text, /<script>[\s\S]*<\/script>\s*<\/body>\s*<\/html>\s*$/);
});

test('start: settings asked, clicks let through, resting pill shown at 190 x 38', async () => {
  const page = await open({ style: 'edge', breathe: false, color: '#8B9D83' });
  const calls = await page.calls();
  assert.deepEqual(calls, [
    { cmd: 'get_settings', args: {} },
    { cmd: 'set_interactive', args: { on: false } },
  ]);
  await expectView(page, 'v-idle', '190px 38px 20px');
  const look = await page.evaluate(() => ({
    body: document.body.className,
    accent: document.documentElement.style.getPropertyValue('--accent'),
    top: getComputedStyle(document.getElementById('body')).top,
    clock: document.getElementById('clock').textContent,
    busy: window.vbBusy(),
  }));
  assert.deepEqual(look, { body: 'edge', accent: '#8B9D83', top: '-1px', clock: '09:05', busy: false });
  assert.deepEqual(page.errors, []);
});

test('without an answer to get_settings the built-in settings hold', async () => {
  const page = await open({}, { get_settings: { pending: true } });
  const look = await page.evaluate(() => ({
    body: document.body.className,
    top: getComputedStyle(document.getElementById('body')).top,
    glow: getComputedStyle(document.getElementById('gooA')).animationName,
  }));
  assert.deepEqual(look, { body: 'breathe', top: '10px', glow: 'breathe' });
});

test('settings event: edge and breathe classes, accent colour, resting glow', async () => {
  const page = await open();
  const cases = [
    [{ style: 'edge', breathe: false, color: '#112233' }, 'edge', '-1px', 'none', '0.85'],
    [{ style: 'float', breathe: true, color: '#445566' }, 'breathe', '10px', 'breathe', null],
    [{ style: 'other', breathe: false, color: '#778899' }, '', '10px', 'none', '0.85'],
  ];
  for (const [s, cls, top, glow, opacity] of cases) {
    await page.fire('settings', { ...SETTINGS, ...s });
    const look = await page.evaluate(() => {
      const a = getComputedStyle(document.getElementById('gooA'));
      return {
        cls: document.body.className,
        accent: document.documentElement.style.getPropertyValue('--accent'),
        top: getComputedStyle(document.getElementById('body')).top,
        glow: a.animationName,
        opacity: a.opacity,
        radius: getComputedStyle(document.getElementById('body')).borderTopLeftRadius,
      };
    });
    assert.equal(look.cls, cls);
    assert.equal(look.accent, s.color);
    assert.equal(look.top, top);
    assert.equal(look.glow, glow);
    if (opacity) assert.equal(look.opacity, opacity);
    assert.equal(look.radius, s.style === 'edge' ? '10px' : '20px');
  }
});

test('each notice shows its view and size and returns to rest after its time', async () => {
  const page = await open();
  const cases = [
    ['download', { name: 'a.zip', path: '/d/a.zip' }, 'v-dl', '440px 70px 30px', 7000],
    ['notify', { src: 'claude', title: 'Claude Code', text: 'Закончил задачу' }, 'v-note', '420px 66px 30px', 6000],
    ['update', { state: 'available', version: '0.2.0' }, 'v-upd', '420px 66px 30px', 15000],
    ['update', { state: 'none', version: '' }, 'v-upd', '420px 66px 30px', 3500],
    ['update', { state: 'error', version: 'нет сети' }, 'v-upd', '420px 66px 30px', 5000],
    ['media', { has: true, title: 'Song', artist: 'Band', playing: true }, 'v-media', '380px 66px 30px', 4000],
  ];
  for (const [name, payload, id, size, ms] of cases) {
    await page.fire(name, payload);
    await expectView(page, id, size);
    assert.equal(await page.evaluate(() => window.vbBusy()), true);
    await page.clock.runFor(ms - 20);
    await expectView(page, id);
    await page.clock.runFor(40);
    await expectView(page, 'v-idle', name === 'media' ? '214px 38px 20px' : '190px 38px 20px');
  }
});

test('an update that is installing changes nothing', async () => {
  const page = await open();
  await page.fire('update', { state: 'installing', version: '0.2.0' });
  await expectView(page, 'v-idle');
  await page.fire('notify', { src: 'x', title: 'T', text: '' });
  await page.clock.runFor(3000);
  await page.fire('update', { state: 'installing', version: '0.2.0' });
  await page.clock.runFor(2980);
  await expectView(page, 'v-note');
  await page.clock.runFor(40);
  await expectView(page, 'v-idle');
});

test('the newest event wins and re-showing a view restarts its time', async () => {
  const page = await open();
  await page.fire('download', { name: 'a.zip', path: '/d/a.zip' });
  await page.clock.runFor(2000);
  await page.fire('notify', { src: 'claude', title: 'A', text: '' });
  await page.clock.runFor(5000); // 7 s after the download: its return was cancelled
  await expectView(page, 'v-note');
  await page.fire('notify', { src: 'claude', title: 'B', text: '' });
  await page.clock.runFor(5980);
  await expectView(page, 'v-note');
  await page.clock.runFor(40);
  await expectView(page, 'v-idle');
});

test('home view: opened by a click, never returns by timer, replaced by notices', async () => {
  const page = await open();
  await click(page, '#clock');
  await expectView(page, 'v-home', '420px 198px 34px');
  await page.clock.runFor(60000);
  await expectView(page, 'v-home');
  await page.fire('notify', { src: '', title: 'T', text: '' });
  await expectView(page, 'v-note', '420px 66px 30px');
  await click(page, '#nT'); // a click outside any button
  await expectView(page, 'v-idle', '190px 38px 20px');
  await click(page, '#v-idle');
  await expectView(page, 'v-home');
  await click(page, '#hTime');
  await expectView(page, 'v-idle');
});

test('the update view ignores clicks outside its button', async () => {
  const page = await open();
  await page.fire('update', { state: 'none', version: '' });
  await click(page, '#uT');
  await click(page, '#v-upd');
  await expectView(page, 'v-upd');
});

test('a notice held by the hovering pointer returns at the first try with the pointer away', async () => {
  const page = await open();
  await page.fire('notify', { src: '', title: 'T', text: '' });
  await page.fire('cursor', [320, 40]); // over the 420 x 66 pill
  assert.equal(await page.evaluate(() => window.vbBusy()), true);
  await page.clock.runFor(6000 + 1500 + 500); // retried at 6 s and 7.5 s
  await expectView(page, 'v-note');
  await page.fire('cursor', [320, 200]);
  await page.clock.runFor(980); // the next try, at 9 s
  await expectView(page, 'v-note');
  await page.clock.runFor(40);
  await expectView(page, 'v-idle');
  assert.equal(await page.evaluate(() => window.vbBusy()), false);
});

test('written into its shell page by the loader, the page starts the same way', async () => {
  const page = await pages.open('beacon.html', {
    answers: { get_settings: { value: SETTINGS } },
  });
  await page.locator('#v-idle.on').waitFor();
  await page.waitForFunction(() => window.__calls.length >= 2);
  assert.deepEqual(await page.calls(), [
    { cmd: 'get_settings', args: {} },
    { cmd: 'set_interactive', args: { on: false } },
  ]);
  const state = await page.evaluate(() => [window.__VB_SIG, typeof window.vbBusy, window.vbBusy()]);
  assert.deepEqual(state, ['local', 'function', false]);
  assert.deepEqual(page.errors, []);
});

test('the breath: 15 held steps of 0.3 s, from 0.45 up to its top and back', async () => {
  const page = await open();
  const anim = await page.evaluate(() => {
    const a = document.getElementById('gooA').getAnimations()[0];
    const t = a.effect.getTiming();
    return {
      name: a.animationName,
      duration: t.duration,
      iterations: t.iterations,
      frames: a.effect.getKeyframes().map((k) => [k.offset, Number(k.opacity), k.easing]),
    };
  });
  assert.equal(anim.name, 'breathe');
  assert.equal(anim.duration, 4500);
  assert.equal(anim.iterations, Infinity);
  assert.equal(anim.frames.length, 16);
  const values = anim.frames.map((f) => f[1]);
  anim.frames.forEach(([offset, , easing], i) => {
    assert.ok(Math.abs(offset - i / 15) < 1e-4, `offset ${offset}`);
    if (i < 15) assert.match(easing, /^steps\(1(, (end|jump-end))?\)$/);
  });
  assert.equal(values[0], 0.45);
  assert.equal(values[15], 0.45);
  assert.ok(Math.max(...values) > 0.99);
  for (let i = 1; i < 15; i++) assert.equal(values[i], values[15 - i], `step ${i} mirrors step ${15 - i}`);
  for (let i = 1; i <= 7; i++) assert.ok(values[i] > values[i - 1], `rising at step ${i}`);
});
