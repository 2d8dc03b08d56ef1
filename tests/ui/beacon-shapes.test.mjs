// The overlay page's pure parts, in Node: the hover box, the magnet's pull and reach, the
// goo layers' box and the update view's texts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadScripts } from './harness.mjs';

const { inHoverBox, pullTarget, pullReach, gooBox, updateView } = loadScripts(
  ['beacon/shapes.js'],
  ['inHoverBox', 'pullTarget', 'pullReach', 'gooBox', 'updateView'],
);

// The resting pill: x 225..415, y 10..48.
const PILL = { left: 225, top: 10, right: 415, bottom: 48, width: 190, height: 38 };
const near = (a, b, what) => assert.ok(Math.abs(a - b) < 1e-9, `${what}: ${a} != ${b}`);

test('hover box: the pill grown by 6 px, its edges included', () => {
  for (const [x, y, inside] of [
    [320, 29, true], [219, 29, true], [218.9, 29, false], [421, 29, true], [421.1, 29, false],
    [320, 4, true], [320, 3.9, false], [320, 54, true], [320, 54.1, false], [-50, -20, false],
  ]) assert.equal(inHoverBox(PILL, x, y), inside, `${x},${y}`);
});

test('pull: strength at the edge, falling to nothing 150 px from the box, towards the pointer', () => {
  const cases = [
    // pointer, strength, distance from the box
    [[320, 48 + 60], 0.55, 60], // below the middle
    [[415 + 30, 29], 1, 30], // right of the middle
    [[415 + 30, 48 + 40], 0.3, 50], // past the corner: round
    [[225 - 149, 29], 0.55, 149],
  ];
  for (const [[px, py], strength, dist] of cases) {
    const pull = (1 - dist / 150) * strength * 0.9;
    const t = pullTarget(PILL, px, py, strength);
    near(t.x, (px - 320) * pull, `x at ${px},${py}`);
    near(t.y, (py - 29) * pull, `y at ${px},${py}`);
  }
  for (const [px, py] of [[320, 48 + 150], [415 + 150, 29], [225 - 150, 29], [415 + 106.1, 48 + 106.1]]) {
    assert.deepEqual({ ...pullTarget(PILL, px, py, 0.55) }, { x: 0, y: 0 }, `${px},${py}`);
  }
  assert.deepEqual({ ...pullTarget(PILL, 320, 100, 0) }, { x: 0, y: 0 });
});

test('reach: no pointer pulls the drop farther along an axis than pullReach says', () => {
  for (const strength of [0.1, 0.55, 1]) {
    const reachX = pullReach(PILL.width / 2, strength);
    const reachY = pullReach(PILL.height / 2, strength);
    let mostX = 0;
    let mostY = 0;
    for (let d = 0; d < 150; d += 0.5) {
      mostX = Math.max(mostX, Math.abs(pullTarget(PILL, 415 + d, 29, strength).x));
      mostY = Math.max(mostY, Math.abs(pullTarget(PILL, 320, 48 + d, strength).y));
    }
    assert.ok(mostX <= reachX + 1e-9 && mostX > reachX - 0.05, `x ${mostX} vs ${reachX}`);
    assert.ok(mostY <= reachY + 1e-9 && mostY > reachY - 0.05, `y ${mostY} vs ${reachY}`);
  }
});

test('goo box: covers the pill, the drop and the lean; both sizes while resizing; the window bounds it', () => {
  const base = {
    pill: { width: 190, height: 38 },
    from: { width: 190, height: 38 },
    resizing: false,
    strength: 0.55,
    drop: { x: 0, y: 0 },
    view: { width: 640, height: 240 },
    last: { width: 0, height: 0 },
  };
  const rest = gooBox(base);
  const reach = pullReach(95, 0.55);
  // The pill with its rim and lean, and the drop at its farthest, with 20 px of glow round
  // them; not much more.
  const need = Math.max(95 + 2 + reach * 0.12, reach + 23) + 20;
  assert.ok(rest.width >= 2 * need && rest.width <= 2 * need + 30, JSON.stringify(rest));
  assert.equal(rest.width % 2, 0, 'centred on whole pixels');
  // No magnet: just the pill with its rim and the margin.
  assert.deepEqual({ ...gooBox({ ...base, strength: 0 }) }, { width: 2 * Math.ceil(95 + 2 + 23 + 32 - 23), height: Math.ceil(10 + 19 + 23 + 32) });
  // A drop still out beyond the reach stays covered while it eases back.
  assert.ok(gooBox({ ...base, strength: 0, drop: { x: 140, y: 0 } }).width >= 2 * (140 + 23 + 32));
  // Growing to the home view: the bigger size and the overshoot, never less than in use.
  const growing = gooBox({ ...base, pill: { width: 420, height: 198 }, resizing: true, strength: 0, last: rest });
  assert.ok(growing.width >= 420 + 0.07 * 230 && growing.height >= 10 + 198 + 0.07 * 160, JSON.stringify(growing));
  const shrinking = gooBox({ ...base, from: { width: 420, height: 198 }, resizing: true, last: growing });
  assert.ok(shrinking.width >= growing.width && shrinking.height >= growing.height, 'no shrinking while the pill resizes');
  assert.deepEqual({ ...gooBox({ ...base, resizing: false, last: growing }) }, { ...rest }, 'shrinks once it has settled');
  // The window bounds it; an unknown window (0) does not.
  assert.deepEqual({ ...gooBox({ ...base, view: { width: 200, height: 50 } }) }, { width: 200, height: 50 });
  assert.deepEqual({ ...gooBox({ ...base, view: { width: 0, height: 0 } }) }, { ...rest });
});

test('update view: texts, button and time by state; nothing for any other state', () => {
  const cases = [
    [{ state: 'available', version: '0.2.0' }, ['Доступна версия 0.2.0', 'Нажми «Обновить» — без переустановки', true, 15000]],
    [{ state: 'none', version: '' }, ['Обновлений нет', 'У тебя последняя версия', false, 3500]],
    [{ state: 'error', version: 'сеть недоступна' }, ['Не удалось проверить обновления', 'сеть недоступна', false, 5000]],
    [{ state: 'error' }, ['Не удалось проверить обновления', '', false, 5000]],
    [{ state: 'available', version: 3 }, ['Доступна версия 3', 'Нажми «Обновить» — без переустановки', true, 15000]],
  ];
  for (const [payload, [title, text, button, ms]] of cases) {
    assert.deepEqual({ ...updateView(payload) }, { title, text, button, ms }, JSON.stringify(payload));
  }
  for (const payload of [{ state: 'installing' }, { state: 'other' }, {}, null]) assert.equal(updateView(payload), null);
});
