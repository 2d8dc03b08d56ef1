// Overlay page pointer handling: hover box, click-through, home leave rule, magnet drop.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DEFAULT_SETTINGS as SETTINGS, usePages, openBeacon, click, shownView, callsOf, loadScripts } from './harness.mjs';

const pages = usePages();
const { pullTarget } = loadScripts(['beacon/shapes.js'], ['pullTarget']);

// Paused clock and no transitions: the resting pill's box is then exactly
// x 225..415, y 10..48 in the 640 x 240 window (hover box x 219..421, y 4..54).
async function open(settings = {}) {
  const page = await openBeacon(pages, settings);
  await page.addStyleTag({ content: '*{transition:none!important}' });
  // Counts the animation frames the page asks for: the drop's work.
  await page.evaluate(() => {
    const request = window.requestAnimationFrame.bind(window);
    window.__frames = 0;
    window.requestAnimationFrame = (cb) => {
      window.__frames++;
      return request(cb);
    };
  });
  return page;
}

// Whether the page still asks for animation frames over the next 200 ms.
async function framesRun(page) {
  await page.evaluate(() => (window.__frames = 0));
  await page.clock.runFor(200);
  return page.evaluate(() => window.__frames > 0);
}

// The drop's offset from the pill's centre as the pill's lean shows it: the pill leans by
// 12 % of it sideways and 10 % up or down (transitions are off: the box is the view's size).
const dropOffset = (page) =>
  page.evaluate(() => {
    const el = document.getElementById('body');
    const m = new DOMMatrix(getComputedStyle(el).transform);
    return [(m.m41 + el.offsetWidth / 2) / 0.12, m.m42 / 0.1];
  });

const interactiveCalls = async (page) => (await callsOf(page, 'set_interactive')).map((c) => c.args.on);
// The drop after ~1 s of frames: its opacity, the pill's lean and whether frames still run.
async function dropAfterFrames(page) {
  await page.clock.runFor(1000);
  return page.evaluate(() => ({
    drop: Number(getComputedStyle(document.getElementById('drop')).opacity),
    dropA: Number(getComputedStyle(document.getElementById('dropA')).opacity),
    lean: document.getElementById('body').style.transform,
  })).then(async (look) => ({ ...look, running: await framesRun(page) }));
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

test('a style switch while the drop is out takes the drop along with the pill', async () => {
  const page = await open();
  await page.fire('cursor', [380, 110]);
  const out = await dropAfterFrames(page);
  assert.ok(out.drop > 0 && out.running === false, JSON.stringify(out));
  // Vertical centres of the pill and of the drop on screen.
  const centres = () =>
    page.evaluate(() =>
      ['body', 'drop'].map((id) => {
        const r = document.getElementById(id).getBoundingClientRect();
        return r.top + r.height / 2;
      }),
    );
  const [pill, drop] = await centres();
  await page.fire('settings', { ...SETTINGS, style: 'edge' });
  const after = await dropAfterFrames(page);
  const [pillEdge, dropEdge] = await centres();
  // The edge style lifts the pill from 10 px to -1 px; the drop keeps its place beside it.
  assert.ok(Math.abs(pillEdge - (pill - 11)) < 0.5, `pill ${pill} -> ${pillEdge}`);
  assert.ok(Math.abs(dropEdge - (drop - 11)) < 0.5, `drop ${drop} -> ${dropEdge}`);
  assert.ok(after.drop > 0 && after.running === false, JSON.stringify(after));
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

test('the drop moves at most 30 times a second and keeps the speed it has at 60 frames', async () => {
  const page = await open();
  // Steps of the loop: each one writes the drop's transform.
  await page.evaluate(() => {
    window.__steps = 0;
    new MutationObserver(() => window.__steps++).observe(document.getElementById('drop'), {
      attributeFilter: ['style'],
    });
  });
  const t0 = await page.evaluate(() => performance.now());
  await page.fire('cursor', [380, 110]);
  // The resting pill's box is x 225..415, y 10..48.
  const pull = pullTarget({ left: 225, top: 10, width: 190, height: 38 }, 380, 110, SETTINGS.strength);
  const target = [pull.x, pull.y];
  assert.ok(target[0] > 10 && target[1] > 10, JSON.stringify(target));
  // At 60 frames a second the drop covers 14 % of what is left in each frame.
  const at60 = (ms) => target.map((t) => t * (1 - Math.pow(0.86, ms / (1000 / 60))));
  let before = 0;
  for (const ms of [100, 200, 300, 500]) {
    await page.clock.runFor(ms - before);
    before = ms;
    const now = await page.evaluate(() => performance.now());
    const [dx, dy] = await dropOffset(page);
    const t = now - t0;
    // Between the 60-frame curve one 30th of a second (and a frame) earlier and one frame later.
    const lo = at60(t - 1000 / 30 - 1000 / 60);
    const hi = at60(t + 1000 / 60);
    assert.ok(lo[0] - 1e-6 <= dx && dx <= hi[0] + 1e-6, `x ${dx} at ${t} ms: ${lo[0]}..${hi[0]}`);
    assert.ok(lo[1] - 1e-6 <= dy && dy <= hi[1] + 1e-6, `y ${dy} at ${t} ms: ${lo[1]}..${hi[1]}`);
  }
  const steps = await page.evaluate(() => window.__steps);
  assert.ok(steps >= 12 && steps <= 16, `${steps} steps in 0.5 s`);
});

// The goo layers' boxes and where the drop and the pill are, in window px; x and y: the
// drop's offset from the pill's centre, as the pill's lean shows it.
const layout = async (page) => {
  const boxes = await page.evaluate(() => {
    const box = (id) => {
      const r = document.getElementById(id).getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    };
    return { gooA: box('gooA'), gooB: box('gooB'), drop: box('drop'), dropA: box('dropA'), body: box('body') };
  });
  const [x, y] = await dropOffset(page);
  return { ...boxes, x, y };
};
// Above the window's top edge nothing shows.
const within = (inner, outer, margin) =>
  inner.left - margin >= outer.left && inner.right + margin <= outer.right &&
  Math.max(inner.top - margin, 0) >= outer.top && inner.bottom + margin <= outer.bottom;

test('the goo layers cover the pill and the drop wherever the magnet pulls it, and little more', async () => {
  const page = await open({ strength: 1 });
  let l = await layout(page);
  assert.deepEqual(l.gooA, l.gooB);
  // Centred, from the window's top, well inside the 640 x 240 window at rest.
  assert.equal(l.gooA.top, 0);
  assert.equal(l.gooA.left + l.gooA.right, 640);
  assert.ok(l.gooA.right - l.gooA.left < 400 && l.gooA.bottom < 160, JSON.stringify(l.gooA));
  // Pointer positions all round the pill, up to the magnet's reach: the drop, its rim and
  // the glow around them (20 px) stay inside both layers, and the drop is drawn at the
  // pill's centre plus its offset, as in the whole window.
  const spots = [];
  for (const px of [60, 120, 180, 220, 260, 320, 380, 420, 460, 520, 580]) {
    for (const py of [0, 30, 60, 80, 100, 130, 160, 200]) spots.push([px, py]);
  }
  let out = 0;
  for (const spot of spots) {
    await page.fire('cursor', spot);
    await page.clock.runFor(1200);
    l = await layout(page);
    const opacity = await page.evaluate(() => Number(document.getElementById('drop').style.opacity));
    if (opacity === 0) continue;
    out++;
    for (const g of [l.gooA, l.gooB]) {
      assert.ok(within(l.dropA, g, 20), `drop at ${spot}: ${JSON.stringify([l.dropA, g])}`);
      assert.ok(within(l.body, g, 20), `pill at ${spot}`);
    }
    const centre = (r) => [(r.left + r.right) / 2, (r.top + r.bottom) / 2];
    const [bx, by] = centre(l.body);
    const [dx, dy] = centre(l.drop);
    assert.ok(Math.abs(dx - (bx - l.x * 0.12 + l.x)) < 0.5, `drop x at ${spot}`);
    assert.ok(Math.abs(dy - (by - l.y * 0.1 + l.y)) < 0.5, `drop y at ${spot}`);
  }
  assert.ok(out > 20, `${out} spots pulled the drop`);
});

test('a view that grows gets its layer at once; it shrinks back once the pill has', async () => {
  const page = await open();
  const rest = (await layout(page)).gooA;
  await page.fire('download', { name: 'a.zip', path: '/d/a.zip' });
  let l = await layout(page);
  assert.ok(within(l.body, l.gooA, 20) && within(l.body, l.gooB, 20), JSON.stringify(l));
  await click(page, '#v-idle'); // nothing: the download view is shown
  await page.fire('cursor', [320, 100]); // below the 440 x 70 view: the drop comes out
  await page.clock.runFor(1200);
  l = await layout(page);
  assert.ok(within(l.dropA, l.gooA, 20), JSON.stringify(l));
  // Back to rest (7 s after the view came): the drop is out, pulled towards the 440 px view,
  // and stays covered while it eases back; then the layers shrink to their size at rest.
  await page.fire('cursor', [320, 230]);
  await page.clock.runFor(7000);
  assert.equal(await shownView(page), 'v-idle');
  await page.fire('cursor', [320, 600]);
  await page.clock.runFor(2000);
  assert.deepEqual((await layout(page)).gooA, rest);
  // The home view: no pull, the layer holds the 420 x 198 pill.
  await click(page, '#v-idle');
  l = await layout(page);
  assert.ok(within(l.body, l.gooA, 20), JSON.stringify(l));
});
