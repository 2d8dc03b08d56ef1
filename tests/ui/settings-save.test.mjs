// Settings page: showing the stored record and saving the whole record after changes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePages, callsOf } from './harness.mjs';

const viewport = { width: 480, height: 780 };
const stored = {
  style: 'edge',
  color: '#8B9D83',
  magnet: false,
  strength: 0.3,
  breathe: true,
  notify_downloads: false,
  notify_media: true,
  autostart: false,
};

const pages = usePages();

// The fake clock is held still, so that only runFor moves the page's timers.
async function open(answers, clock = true) {
  const page = await pages.open('settings-app.html', { answers, clock, viewport });
  if (clock) await page.clock.pauseAt(new Date('2026-12-09T10:00:00'));
  return page;
}
const saves = (page) => callsOf(page, 'save_settings');

// What the page shows, read back from its controls.
const shown = (page) =>
  page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    return {
      float: $('st-float').classList.contains('on'),
      edge: $('st-edge').classList.contains('on'),
      swatches: [...$('sw').children].filter((b) => b.classList.contains('on')).map((b) => b.title),
      accent: document.documentElement.style.getPropertyValue('--accent'),
      toggles: Object.fromEntries(
        ['magnet', 'breathe', 'notify_downloads', 'notify_media', 'autostart'].map((k) => [k, $(k).checked]),
      ),
      strength: $('strength').value,
    };
  });

test('a control used before the record arrives saves nothing; the record is then shown', async () => {
  const page = await open({ get_settings: { pending: true } });
  await page.click('#magnet');
  await page.click('#st-float');
  await page.click('#sw button[title="Охра"]');
  await page.clock.runFor(1000);
  assert.deepEqual(await saves(page), []);

  await page.evaluate((s) => window.__pending.find((p) => p.cmd === 'get_settings').resolve(s), stored);
  assert.deepEqual(await shown(page), {
    float: false,
    edge: true,
    swatches: ['Шалфей'],
    accent: '#8B9D83',
    toggles: { magnet: false, breathe: true, notify_downloads: false, notify_media: true, autostart: false },
    strength: '0.3',
  });
  await page.clock.runFor(1000);
  assert.deepEqual(await saves(page), []);
  assert.deepEqual(page.errors, []);
});

test('moving the range, then a toggle within 150 ms, gives one save with both', async () => {
  const page = await open({ get_settings: stored });
  await page.fill('#strength', '0.8');
  await page.clock.runFor(100);
  assert.deepEqual(await saves(page), []);
  await page.click('#magnet');
  await page.clock.runFor(1);
  await page.clock.runFor(1000);
  assert.deepEqual(await saves(page), [
    { cmd: 'save_settings', args: { settings: { ...stored, strength: 0.8, magnet: true } } },
  ]);
});

test('the range alone saves 150 ms after its last movement', async () => {
  const page = await open({ get_settings: stored });
  await page.fill('#strength', '0.5');
  await page.clock.runFor(100);
  await page.fill('#strength', '0.65');
  await page.clock.runFor(149);
  assert.deepEqual(await saves(page), []);
  await page.clock.runFor(1);
  assert.deepEqual(await saves(page), [
    { cmd: 'save_settings', args: { settings: { ...stored, strength: 0.65 } } },
  ]);
});

test('each style button, swatch and toggle saves the whole record at once', async () => {
  const page = await open({ get_settings: stored });
  const cases = [
    ['#st-float', { style: 'float' }],
    ['#st-edge', { style: 'edge' }],
    ['#sw button[title="Глина"]', { color: '#B08B6E' }],
    ['#breathe', { breathe: false }],
    ['#notify_downloads', { notify_downloads: true }],
    ['#notify_media', { notify_media: false }],
    ['#autostart', { autostart: true }],
  ];
  let expected = { ...stored };
  for (const [selector, change] of cases) {
    await page.click(selector);
    await page.clock.runFor(1);
    expected = { ...expected, ...change };
    assert.deepEqual((await saves(page)).at(-1).args, { settings: expected }, selector);
  }
  assert.equal((await saves(page)).length, cases.length);
  assert.deepEqual((await shown(page)).swatches, ['Глина']);
});

test('style and colour are shown as the record gives them', async () => {
  const cases = [
    { style: 'float', color: '#C66B3D', float: true, swatches: ['Терракота'] },
    { style: 'edge', color: '#606C38', float: false, swatches: ['Мох'] },
    { style: 'sideways', color: '#123456', float: true, swatches: [] },
    { style: '', color: '#c66b3d', float: true, swatches: [] },
  ];
  for (const c of cases) {
    const page = await open({ get_settings: { ...stored, style: c.style, color: c.color } }, false);
    const s = await shown(page);
    assert.deepEqual([s.float, s.edge, s.swatches, s.accent], [c.float, !c.float, c.swatches, c.color], c.style);
    const outline = await page.evaluate(() => getComputedStyle(document.querySelector('.seg .on')).borderTopColor);
    const wanted = await page.evaluate((col) => {
      const d = document.createElement('div');
      d.style.color = col;
      document.body.append(d);
      return getComputedStyle(d).color;
    }, c.color);
    assert.equal(outline, wanted);
    await page.context().close();
  }
});

test('a strength outside the range is shown at its end and saved unchanged', async () => {
  const page = await open({ get_settings: { ...stored, strength: 1.7 } });
  assert.equal((await shown(page)).strength, '1');
  await page.click('#breathe');
  await page.clock.runFor(1);
  assert.equal((await saves(page))[0].args.settings.strength, 1.7);
});
