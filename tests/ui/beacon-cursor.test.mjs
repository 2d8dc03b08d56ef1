// Overlay page pointer handling: hover box, click-through, home leave rule, magnet drop.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DEFAULT_SETTINGS as SETTINGS, usePages, openBeacon, click, shownView, callsOf } from './harness.mjs';

const pages = usePages();

// Paused clock and no transitions: the resting pill's box is then exactly
// x 225..415, y 10..48 in the 640 x 240 window (hover box x 219..421, y 4..54).
async function open(settings = {}) {
  const page = await openBeacon(pages, settings);
  await page.addStyleTag({ content: '*{transition:none!important}' });
  return page;
}

const interactiveCalls = async (page) => (await callsOf(page, 'set_interactive')).map((c) => c.args.on);
// The drop after ~1 s of frames: its opacity, the pill's lean and whether frames still run.
async function dropAfterFrames(page) {
  await page.clock.runFor(1000);
  return page.evaluate(() => ({
    drop: Number(getComputedStyle(document.getElementById('drop')).opacity),
    dropA: Number(getComputedStyle(document.getElementById('dropA')).opacity),
    lean: document.getElementById('body').style.transform,
    running,
  }));
}

test('hover box: the pill grown by 6 px, edges included', async () => {
  const page = await open();
  const cases = [
    [[320, 29], true],
    [[219, 29], true],
    [[218.9, 29], false],
    [[421, 29], true],
    [[421.1, 29], false],
    [[320, 4], true],
    [[320, 3.9], false],
    [[320, 54], true],
    [[320, 54.1], false],
    [[219, 54], true],
    [[421, 4], true],
    [[-50, -20], false],
  ];
  const expected = [false];
  for (const [pos, inside] of cases) {
    await page.fire('cursor', pos);
    assert.equal(await page.evaluate(() => window.vbBusy()), inside, `at ${pos}`);
    if (inside !== expected.at(-1)) expected.push(inside);
  }
  assert.deepEqual(await interactiveCalls(page), expected);
});

test('a stream of events inside, then outside, sends set_interactive once each', async () => {
  const page = await open();
  for (let i = 0; i < 20; i++) await page.fire('cursor', [230 + i * 8, 20 + (i % 5) * 5]);
  for (let i = 0; i < 20; i++) await page.fire('cursor', [10 + i * 3, 150]);
  assert.deepEqual(await interactiveCalls(page), [false, true, false]);
});

test('home view: back within 0.9 s keeps it open, 0.9 s away closes it', async () => {
  const page = await open();
  await click(page, '#v-idle');
  await page.fire('cursor', [320, 100]); // inside the 420 x 198 view
  await page.fire('cursor', [320, 230]);
  await page.clock.runFor(800);
  await page.fire('cursor', [320, 200]);
  await page.clock.runFor(3000);
  assert.equal(await shownView(page), 'v-home');
  await page.fire('cursor', [600, 230]);
  await page.fire('cursor', [620, 235]); // still away: the timer is not re-armed
  await page.clock.runFor(880);
  assert.equal(await shownView(page), 'v-home');
  await page.clock.runFor(40);
  assert.equal(await shownView(page), 'v-idle');
});

test('a leave timer from an earlier home view does nothing to a later view', async () => {
  const page = await open();
  await click(page, '#v-idle');
  await page.fire('cursor', [600, 230]);
  await page.fire('notify', { src: '', title: 'T', text: '' });
  await page.clock.runFor(1000);
  assert.equal(await shownView(page), 'v-note');
});

test('the magnet pulls a drop out near the pill and the pill leans after it', async () => {
  const page = await open();
  await page.fire('cursor', [380, 110]);
  const out = await dropAfterFrames(page);
  assert.ok(out.drop > 0 && out.dropA > 0, JSON.stringify(out));
  assert.match(out.lean, /translateX\(calc\(-50% \+ [\d.]+px\)\) translateY\([\d.]+px\)/);
  // The drop has arrived and nothing moves: the loop has stopped, the drop stays out.
  assert.equal(out.running, false);
  // Back into the hover box: the drop returns, hides, and the frame loop stops itself.
  await page.fire('cursor', [320, 29]);
  assert.deepEqual(await dropAfterFrames(page), { drop: 0, dropA: 0, lean: '', running: false });
});

test('no pull: magnet off, strength 0, home view, 150 px or more away, over the pill', async () => {
  const cases = [
    ['magnet off', { magnet: false }, null, [320, 100]],
    ['strength 0', { strength: 0 }, null, [320, 100]],
    ['home view', {}, '#v-idle', [320, 230]],
    ['150 px below', {}, null, [320, 48 + 150]],
    ['150 px right', {}, null, [415 + 150, 29]],
    ['150 px left', {}, null, [225 - 150, 29]],
    ['past the corner', {}, null, [415 + 106.1, 48 + 106.1]],
    ['in the hover box', {}, null, [420, 50]],
  ];
  const page = await open();
  for (const [name, s, clickSel, pos] of cases) {
    await page.fire('settings', { ...SETTINGS, ...s });
    if (clickSel) await click(page, clickSel);
    await page.fire('cursor', pos);
    assert.deepEqual(await dropAfterFrames(page), { drop: 0, dropA: 0, lean: '', running: false }, name);
    if (clickSel) await click(page, '#hTime');
  }
  // The same page still pulls just inside 150 px.
  await page.fire('settings', SETTINGS);
  await page.fire('cursor', [320, 48 + 140]);
  assert.ok((await dropAfterFrames(page)).drop > 0);
});

test('a drop that is out eases back and hides when the home view opens', async () => {
  const page = await open();
  await page.fire('cursor', [320, 100]);
  assert.ok((await dropAfterFrames(page)).drop > 0);
  await click(page, '#v-idle');
  await page.fire('cursor', [320, 230]); // outside the home view, 22 px below it
  assert.deepEqual(await dropAfterFrames(page), { drop: 0, dropA: 0, lean: '', running: false });
});

test('the magnet also pulls towards a notice', async () => {
  const page = await open();
  await page.fire('download', { name: 'a.zip', path: '/d/a.zip' });
  await page.fire('cursor', [320, 150]); // 440 x 70 view: bottom at 80
  assert.ok((await dropAfterFrames(page)).drop > 0);
});
