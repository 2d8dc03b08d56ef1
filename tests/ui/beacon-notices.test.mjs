// Overlay page notices: note glyphs and texts, the download view's buttons, the update view.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePages, openBeacon, click, shownView, callsOf, holdsMarkup, GLYPHS } from './harness.mjs';

const pages = usePages();

// The page's clock is paused: time moves only by runFor.
const open = (answers = {}) => openBeacon(pages, {}, answers);

const text = (page, id) => page.evaluate((i) => document.getElementById(i).textContent, id);

test('the note glyph follows src: the star for claude, the bell otherwise', async () => {
  const page = await open();
  for (const [src, glyph] of [
    ['claude', 'ICON_CLAUDE'],
    ['other', 'ICON_BELL'],
    ['', 'ICON_BELL'],
    [undefined, 'ICON_BELL'],
    ['Claude', 'ICON_BELL'],
  ]) {
    await page.fire('notify', { src, title: 'T', text: 'x' });
    const same = await holdsMarkup(page, '#nIco', GLYPHS[glyph]);
    assert.ok(same, `src ${src} shows ${glyph}`);
  }
});

test('notice texts are plain text; a missing text leaves the second line empty', async () => {
  const page = await open();
  const title = '<img src=x onerror="window.__hit=1"><b>жирный</b> & «кавычки»';
  await page.fire('notify', { src: 'claude', title, text: '<i>курсив</i>' });
  const n = await page.evaluate(() => ({
    t: document.getElementById('nT').textContent,
    x: document.getElementById('nX').textContent,
    elements: document.querySelectorAll('#nT *, #nX *').length,
  }));
  assert.deepEqual(n, { t: title, x: '<i>курсив</i>', elements: 0 });
  await page.fire('notify', { src: 'claude', title: 'Claude Code' });
  assert.equal(await text(page, 'nX'), '');
  await page.fire('download', { name: '<b>f</b>.zip', path: '/d/f.zip' });
  assert.equal(await page.evaluate(() => document.getElementById('dlName').innerHTML), '&lt;b&gt;f&lt;/b&gt;.zip');
  assert.equal(await page.evaluate(() => window.__hit), undefined);
});

test('"Открыть" and "Папка" act on the newest download and return to rest at once', async () => {
  for (const [button, cmd] of [
    ['#dlOpenB', 'open_file'],
    ['#dlRevealB', 'reveal_file'],
  ]) {
    const page = await open({ [cmd]: { pending: true } });
    await page.fire('download', { name: 'a.zip', path: '/home/u/Загрузки/a.zip' });
    await page.clock.runFor(3000);
    await page.fire('download', { name: 'b c.pdf', path: '/home/u/Загрузки/b c.pdf' });
    assert.equal(await text(page, 'dlName'), 'b c.pdf');
    await click(page, button);
    assert.equal(await shownView(page), 'v-idle');
    assert.deepEqual(await callsOf(page, cmd), [{ cmd, args: { path: '/home/u/Загрузки/b c.pdf' } }]);
  }
});

test('a click on the download view outside its buttons returns to rest without a command', async () => {
  const page = await open();
  await page.fire('download', { name: 'a.zip', path: '/d/a.zip' });
  await click(page, '#dlName');
  assert.equal(await shownView(page), 'v-idle');
  const sent = (await page.calls()).map((c) => c.cmd);
  assert.deepEqual(sent, ['get_settings', 'set_interactive']);
});

test('update view texts by state; the button only while an update is offered', async () => {
  const page = await open();
  const ui = () =>
    page.evaluate(() => ({
      t: document.getElementById('uT').textContent,
      x: document.getElementById('uX').textContent,
      btn: !document.getElementById('uBtn').hidden,
    }));
  const cases = [
    [{ state: 'available', version: '0.2.0' }, 'Доступна версия 0.2.0', 'Нажми «Обновить» — без переустановки', true],
    [{ state: 'none', version: '' }, 'Обновлений нет', 'У тебя последняя версия', false],
    [{ state: 'available', version: '1.0.0' }, 'Доступна версия 1.0.0', 'Нажми «Обновить» — без переустановки', true],
    [{ state: 'error', version: 'Сервер не ответил' }, 'Не удалось проверить обновления', 'Сервер не ответил', false],
  ];
  for (const [payload, t, x, btn] of cases) {
    await page.fire('update', payload);
    assert.deepEqual(await ui(), { t, x, btn });
  }
});

test('"Обновить": installing texts; the view still returns 15 s after it was shown', async () => {
  const page = await open({ install_update: { pending: true } });
  await page.fire('update', { state: 'available', version: '0.2.0' });
  await page.clock.runFor(5000);
  await click(page, '#uBtn');
  assert.deepEqual(await callsOf(page, 'install_update'), [{ cmd: 'install_update', args: {} }]);
  const ui = await page.evaluate(() => ({
    t: document.getElementById('uT').textContent,
    x: document.getElementById('uX').textContent,
    btn: !document.getElementById('uBtn').hidden,
  }));
  assert.deepEqual(ui, { t: 'Устанавливаю обновление…', x: 'Приложение перезапустится само', btn: false });
  await page.clock.runFor(9980);
  assert.equal(await shownView(page), 'v-upd');
  await page.clock.runFor(40);
  assert.equal(await shownView(page), 'v-idle');
});

test('a failed installation shows the host text and returns 6 s after the failure', async () => {
  const page = await open({ install_update: { pending: true } });
  await page.fire('update', { state: 'available', version: '0.2.0' });
  await page.clock.runFor(12000);
  await click(page, '#uBtn');
  await page.evaluate(() => window.__pending.find((p) => p.cmd === 'install_update').reject('Подпись не сошлась'));
  await page.clock.runFor(0);
  assert.equal(await text(page, 'uT'), 'Не удалось обновиться');
  assert.equal(await text(page, 'uX'), 'Подпись не сошлась');
  await page.clock.runFor(5980); // past the first 15 s
  assert.equal(await shownView(page), 'v-upd');
  await page.clock.runFor(40);
  assert.equal(await shownView(page), 'v-idle');
});
