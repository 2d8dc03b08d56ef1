// Overlay page resting pill, home view, media pop-up and countdown timers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePages, openBeacon, click, holdsMarkup, GLYPHS } from './harness.mjs';

const pages = usePages();

// The page's clock is paused (time moves only by runFor); every page also counts the
// audio contexts it creates, so that a chime can be seen.
async function open(settings = {}) {
  const page = await openBeacon(pages, settings);
  await page.evaluate(() => {
    window.__chimes = 0;
    const Real = window.AudioContext;
    window.AudioContext = function (...a) {
      window.__chimes++;
      return new Real(...a);
    };
  });
  return page;
}

const track = (title, playing, artist = 'Группа') => ({ has: true, title, artist, playing });

// What the page shows, in one read.
const look = (page) =>
  page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    return {
      view: [...document.querySelectorAll('.view.on')].map((v) => v.id).join(),
      width: $('body').style.getPropertyValue('--w'),
      slot: $('slot').textContent,
      bars: $('slot').querySelectorAll('.bars i').length,
      mT: $('mT').textContent,
      mA: $('mA').textContent,
      hMedia: !$('hMedia').hidden,
      hmT: $('hmT').textContent,
      hmA: $('hmA').textContent,
      tBtns: !$('tBtns').hidden,
      tStop: !$('tStop').hidden,
      tLbl: $('tLbl').textContent,
      chimes: window.__chimes,
    };
  });

test('media pop-up only from rest, only for a new title or a resume', async () => {
  const page = await open();
  const steps = [
    [track('Первая', true), true],
    [track('Первая', true, 'Другой'), false], // same title, artist changed
    [track('Первая', true), false], // repeated report
    [track('Первая', false), false], // paused
    [track('Первая', true), true], // resumed
    [track('Вторая', true), true], // new track
    [track('', true), false],
    [track('Третья', false), false],
  ];
  for (const [payload, pops] of steps) {
    await page.fire('media', payload);
    const l = await look(page);
    assert.equal(l.view, pops ? 'v-media' : 'v-idle', JSON.stringify(payload));
    if (pops) assert.deepEqual([l.mT, l.mA], [payload.title, payload.artist]);
    await page.clock.runFor(4100);
  }
});

test('the media pop-up keeps the texts it opened with', async () => {
  const page = await open();
  await page.fire('media', track('Первая', true));
  await page.fire('media', track('Вторая', true, 'Другой'));
  const l = await look(page);
  assert.deepEqual([l.view, l.mT, l.mA], ['v-media', 'Первая', 'Группа']);
});

test('no pop-up over the home view or a notice, also not later', async () => {
  const page = await open();
  await click(page, '#v-idle');
  await page.fire('media', track('Дома', true));
  let l = await look(page);
  assert.deepEqual([l.view, l.hMedia, l.hmT, l.hmA], ['v-home', true, 'Дома', 'Группа']);
  await click(page, '#hTime');
  await page.fire('notify', { src: '', title: 'T', text: '' });
  await page.fire('media', track('Поверх', true));
  assert.equal((await look(page)).view, 'v-note');
  await page.clock.runFor(6100);
  l = await look(page);
  assert.deepEqual([l.view, l.width, l.bars], ['v-idle', '214px', 4]);
});

test('with notify_media off there is no pop-up, but slot, width and home row follow', async () => {
  const page = await open({ notify_media: false });
  await page.fire('media', track('Тихо', true));
  let l = await look(page);
  assert.deepEqual([l.view, l.width, l.bars], ['v-idle', '214px', 4]);
  await page.fire('media', track('Тихо', false));
  l = await look(page);
  assert.deepEqual([l.width, l.slot, l.bars], ['190px', '', 0]);
  await click(page, '#v-idle');
  l = await look(page);
  assert.deepEqual([l.view, l.hMedia, l.hmT], ['v-home', true, 'Тихо']);
  assert.ok(await holdsMarkup(page, '#hmPlay', GLYPHS.ICON_PLAY));
  await page.fire('media', track('Тихо', true));
  assert.ok(await holdsMarkup(page, '#hmPlay', GLYPHS.ICON_PAUSE));
  await page.fire('media', { has: false, title: '', artist: '', playing: false });
  l = await look(page);
  assert.deepEqual([l.view, l.hMedia, l.width], ['v-home', false, '420px']);
});

test('home view: time, date with a capital first letter, buttons send commands and stay', async () => {
  const page = await open();
  await page.fire('media', track('Песня', true));
  await page.clock.runFor(4100);
  await click(page, '#v-idle');
  const top = await page.evaluate(() => [
    document.getElementById('hTime').textContent,
    document.getElementById('hDate').textContent,
    document.getElementById('clock').textContent,
  ]);
  assert.deepEqual(top, ['09:05', 'Среда, 9 декабря', '09:05']);
  for (const id of ['#hSet', '#hmPrev', '#hmPlay', '#hmNext']) await click(page, id);
  const sent = (await page.calls()).slice(2);
  assert.deepEqual(sent, [
    { cmd: 'open_settings', args: {} },
    { cmd: 'media_cmd', args: { action: 'prev' } },
    { cmd: 'media_cmd', args: { action: 'toggle' } },
    { cmd: 'media_cmd', args: { action: 'next' } },
  ]);
  assert.equal((await look(page)).view, 'v-home');
});

test('a countdown widens the pill, counts down in the slot and wins over the equaliser', async () => {
  const page = await open();
  await page.fire('media', track('Песня', true));
  await page.clock.runFor(4100);
  await click(page, '#v-idle');
  await click(page, '#tBtns button:nth-child(1)');
  let l = await look(page);
  assert.deepEqual([l.view, l.width], ['v-idle', '214px']);
  await page.clock.runFor(1000);
  assert.ok(['05:00', '04:59'].includes((await look(page)).slot));
  await page.clock.runFor(120000);
  assert.ok(['03:00', '02:59'].includes((await look(page)).slot));
  await click(page, '#v-idle');
  l = await look(page);
  assert.deepEqual([l.tBtns, l.tStop, l.tLbl], [false, true, 'Таймер идёт']);
  await click(page, '#tStop');
  l = await look(page);
  assert.deepEqual([l.view, l.tBtns, l.tStop, l.tLbl, l.bars], ['v-home', true, false, 'Таймер', 4]);
  await page.clock.runFor(300000);
  assert.equal((await look(page)).chimes, 0);
});

test('the end of a countdown chimes once and replaces the home view with the note for 9 s', async () => {
  const page = await open();
  await click(page, '#v-idle');
  await click(page, '#tBtns button:nth-child(2)'); // 15 min
  await click(page, '#v-idle');
  await page.clock.runFor(15 * 60000 - 10);
  assert.equal((await look(page)).view, 'v-home');
  await page.clock.runFor(510);
  let l = await look(page);
  assert.deepEqual([l.view, l.chimes], ['v-note', 1]);
  const n = [
    await page.$eval('#nT', (el) => el.textContent),
    await page.$eval('#nX', (el) => el.textContent),
    await holdsMarkup(page, '#nIco', GLYPHS.ICON_TIMER),
  ];
  assert.deepEqual(n, ['Время вышло', 'Таймер закончился', true]);
  await page.clock.runFor(8400); // the note came 0.5 s ago
  assert.equal((await look(page)).view, 'v-note');
  await page.clock.runFor(200);
  l = await look(page);
  assert.deepEqual([l.view, l.width, l.slot, l.chimes], ['v-idle', '190px', '', 1]);
});

test('a chime that cannot play is swallowed and the note still shows', async () => {
  const page = await open();
  await page.evaluate(() => {
    window.AudioContext = function () {
      window.__chimes++;
      throw new Error('no audio device');
    };
  });
  await click(page, '#v-idle');
  await click(page, '#tBtns button:nth-child(1)');
  await page.clock.runFor(5 * 60000 + 500);
  const l = await look(page);
  assert.deepEqual([l.view, l.chimes], ['v-note', 1]);
  assert.deepEqual(page.errors, []);
});

test('after the wall clock jumps the clock shows the new time within a second, and a second that changes no text writes nothing', async () => {
  // What the page writes into its document, as "id" (a text) or "id@attribute", in order.
  const page = await openBeacon(pages, {}, {}, () => {
    window.__writes = [];
    const name = (n) => (n.nodeType === Node.TEXT_NODE ? n.parentElement.id : n.id) || n.nodeName;
    addEventListener('DOMContentLoaded', () =>
      new MutationObserver((records) => {
        for (const r of records) window.__writes.push(name(r.target) + (r.attributeName ? '@' + r.attributeName : ''));
      }).observe(document, { subtree: true, childList: true, attributes: true, characterData: true }),
    );
  });
  const text = (id) => page.$eval('#' + id, (el) => el.textContent);
  const writesOver = async (ms) => {
    await page.evaluate(() => (window.__writes = []));
    await page.clock.runFor(ms);
    return [...new Set(await page.evaluate(() => window.__writes))].sort();
  };
  // [state, how to enter it, what may be written each second]
  const states = [
    ['rest', async () => {}, []],
    ['rest with media playing', () => page.fire('media', track('Песня', true)), []],
    ['home view', () => click(page, '#v-idle'), []],
    ['countdown', () => click(page, '#tBtns button:nth-child(3)'), ['slot']], // 25 min
  ];
  let minute = 20; // five minutes on for each state, within the countdown's 25
  for (const [state, enter, writes] of states) {
    await enter();
    await page.clock.runFor(5000); // the pop-up's return, resizes and the goo's fitting are over
    // Timers do not run while the machine sleeps: the wall clock moves on without them.
    await page.clock.setSystemTime(new Date(`2026-12-09T09:${minute}:00.200`));
    await page.clock.runFor(1000);
    assert.equal(await text('clock'), `09:${minute}`, state);
    if (state === 'home view') assert.equal(await text('hTime'), `09:${minute}`, state);
    assert.deepEqual(await writesOver(30000), writes, state);
    minute += 5;
  }
});
