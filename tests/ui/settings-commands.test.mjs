// Settings page: start sequence, Claude Code hook, update messages, close and quit.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DEFAULT_SETTINGS, usePages } from './harness.mjs';

const viewport = { width: 480, height: 780 };
const base = { get_settings: DEFAULT_SETTINGS, app_version: { value: '0.1.1' }, claude_hook_status: { value: false } };

const pages = usePages();

const open = (answers = {}) => pages.open('settings-app.html', { answers: { ...base, ...answers }, viewport });
const text = (page, sel) => page.locator(sel).innerText();
const cmds = async (page) => (await page.calls()).map((c) => c.cmd);
const untilCalls = (page, cmd, n) =>
  page.waitForFunction(([c, k]) => window.__calls.filter((x) => x.cmd === c).length >= k, [cmd, n]);

test('start asks for the record, the version and the hook status, in this order', async () => {
  const page = await open();
  await page.locator('#ccBtn').waitFor();
  assert.deepEqual(await cmds(page), ['get_settings', 'app_version', 'claude_hook_status']);
  assert.equal(await text(page, '#ver'), '0.1.1');
  assert.match(await text(page, '.sec:last-of-type'), /Обновления приходят с 127\.0\.0\.1/);
  assert.equal(await text(page, '#ccMsg'), '');
  assert.equal(await text(page, '#updMsg'), '');
  assert.equal(await page.title(), 'Varrow Beacon — настройки');
  assert.deepEqual(page.errors, []);
});

test('header drags by bar, icon and title; close and quit call their commands', async () => {
  const page = await open();
  const marked = await page.evaluate(() =>
    ['.bar', '.bar img', '.title', '.x'].map((s) => document.querySelector(s).getAttribute('data-varrow-drag-region')),
  );
  assert.deepEqual(marked, ['', '', '', null]);
  await page.click('.x');
  await page.click('.quit');
  await untilCalls(page, 'quit', 1);
  assert.deepEqual((await cmds(page)).slice(-2), ['close_window', 'quit']);
});

test('hook status true shows "Подключено"; a failed status leaves the slot empty', async () => {
  let page = await open({ claude_hook_status: { value: true } });
  await page.locator('#cc .ok').waitFor();
  assert.equal(await text(page, '#cc'), 'Подключено');

  page = await open({ claude_hook_status: { reject: 'нет' } });
  await untilCalls(page, 'claude_hook_status', 1);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  assert.equal(await page.locator('#cc').innerHTML(), '');
});

test('installing the hook shows its outcome and asks for the status again', async () => {
  const cases = [
    {
      install: undefined,
      after: true,
      msg: 'Готово. Перезапусти Claude Code, чтобы он подхватил настройку.',
      slot: 'Подключено',
    },
    {
      install: { reject: 'settings.json должен быть объектом' },
      after: false,
      msg: 'settings.json должен быть объектом',
      slot: 'Подключить',
    },
  ];
  for (const c of cases) {
    const page = await open(c.install ? { install_claude_hook: c.install } : {});
    await page.evaluate((a) => { window.__answers.claude_hook_status = { value: a }; }, c.after);
    await page.click('#ccBtn');
    await untilCalls(page, 'claude_hook_status', 2);
    await page.waitForFunction((s) => document.getElementById('cc').innerText === s, c.slot);
    assert.equal(await text(page, '#ccMsg'), c.msg);
    assert.deepEqual((await cmds(page)).slice(-2), ['install_claude_hook', 'claude_hook_status']);
  }
});

test('"Проверить" shows the check in progress; update events show their texts', async () => {
  const page = await open();
  await page.click('#chk');
  assert.equal(await text(page, '#updMsg'), 'Проверяю…');
  assert.equal((await cmds(page)).at(-1), 'check_updates');

  const cases = [
    [{ state: 'available', version: '0.2.0' }, 'Доступна версия 0.2.0 — кнопка «Обновить» появилась на маячке'],
    [{ state: 'none', version: '' }, 'У тебя последняя версия'],
    [{ state: 'installing', version: '0.2.0' }, 'Устанавливаю 0.2.0…'],
    [{ state: 'error', version: 'error sending request: <b>"x"</b>' }, 'Не удалось проверить: error sending request: <b>"x"</b>'],
  ];
  for (const [payload, expected] of cases) {
    await page.fire('update', payload);
    assert.equal(await page.locator('#updMsg').textContent(), expected, payload.state);
  }
  assert.equal(await page.locator('#updMsg b').count(), 0);
});

test('the page does not follow the settings event', async () => {
  const page = await open();
  await page.fire('settings', { ...DEFAULT_SETTINGS, style: 'edge', magnet: false });
  assert.equal(await page.evaluate(() => document.getElementById('st-edge').classList.contains('on')), false);
  assert.equal(await page.isChecked('#magnet'), true);
});

test('written into its shell page by the loader, the page starts the same way', async () => {
  const page = await pages.open('settings.html', { answers: base, viewport });
  await page.locator('#ccBtn').waitFor();
  assert.deepEqual(await cmds(page), ['get_settings', 'app_version', 'claude_hook_status']);
  assert.deepEqual(await page.evaluate(() => [window.__VB_SIG, typeof watchUi]), ['local', 'function']);
  assert.deepEqual(page.errors, []);
});
