'use strict';
// Pure geometry and texts of the overlay page: no document, no timers and no page state, so
// that Node's tests load this file as it is.

const HOVER_MARGIN = 6; // px around the pill that count as over it
const MAGNET_REACH = 150; // px from the pill's box within which the magnet pulls
const GOO_MARGIN = 32; // the goo's blur (9 px) and the glow's shadow (7 px) fade well within it

// Whether a point lies in the pill's box (left, top, right, bottom) grown by the hover
// margin; its edges belong to it.
function inHoverBox(box, px, py) {
  return (
    box.left - HOVER_MARGIN <= px &&
    px <= box.right + HOVER_MARGIN &&
    box.top - HOVER_MARGIN <= py &&
    py <= box.bottom + HOVER_MARGIN
  );
}

// Where the magnet sends the drop, as an offset from the centre of the pill's box (left,
// top, width, height), for a pointer at (px, py). The pull falls linearly from `strength` at
// the pill's edge to nothing 150 px from it, and the target reaches less than 0.9 x strength
// of the way from the pill's centre to the pointer.
function pullTarget(box, px, py, strength) {
  const cx = box.left + box.width / 2;
  const cy = box.top + box.height / 2;
  const dx = Math.max(Math.abs(px - cx) - box.width / 2, 0);
  const dy = Math.max(Math.abs(py - cy) - box.height / 2, 0);
  const dist = Math.sqrt(dx * dx + dy * dy);
  if (!(dist < MAGNET_REACH)) return { x: 0, y: 0 };
  const pull = (1 - dist / MAGNET_REACH) * strength;
  return { x: (px - cx) * pull * 0.9, y: (py - cy) * pull * 0.9 };
}

// The farthest the magnet pulls the drop from the pill's centre along an axis on which the
// pill reaches `half` px from it: the pointer d px beyond the pill's edge gives
// (half + d) * (1 - d / 150) * strength * 0.9, largest at d = (150 - half) / 2.
function pullReach(half, strength) {
  const d = Math.max(0, (150 - half) / 2);
  return (half + d) * (1 - d / 150) * strength * 0.9;
}

// The box that each goo layer covers (width centred on the window, height from its top):
// the pill with its rim and lean, the drop as far as the magnet can pull it from a pill of
// this size, and a margin for the blur and the glow. The filter works over the whole of a
// layer, so the box is kept no larger than that.
//   pill: {width, height} the pill is going to; from: the size it comes from, while
//   `resizing` (both sizes are covered, and the transition's overshoot); strength: the
//   magnet's (0 when it cannot pull); drop: {x, y}, its offset now, covered while it eases
//   back; view: {width, height} of the window (0: unknown); last: the box in use, which
//   does not shrink while the pill resizes.
function gooBox({ pill, from, resizing, strength, drop, view, last }) {
  let w = pill.width;
  let h = pill.height;
  if (resizing) {
    // The transition's overshoot is under 7 % of the change.
    w = Math.max(w, from.width) + 0.07 * Math.abs(w - from.width);
    h = Math.max(h, from.height) + 0.07 * Math.abs(h - from.height);
  }
  const rx = Math.max(pullReach(w / 2, strength), Math.abs(drop.x) || 0);
  const ry = Math.max(pullReach(h / 2, strength), Math.abs(drop.y) || 0);
  // The pill leans by 12 % and 10 % of the drop's offset; the drop is at most 46 x 0.9 px
  // (51 x 0.9 with its rim) across, centred on the pill's centre plus its offset.
  const half = Math.max(w / 2 + 2 + rx * 0.12, rx + 23) + GOO_MARGIN;
  const bottom = Math.max(10 + h + 2 + ry * 0.1, 10 + h / 2 + ry + 23) + GOO_MARGIN;
  let width = 2 * Math.ceil(half);
  let height = Math.ceil(bottom);
  if (view.width > 0) width = Math.min(width, view.width);
  if (view.height > 0) height = Math.min(height, view.height);
  if (resizing) {
    width = Math.max(width, last.width);
    height = Math.max(height, last.height);
  }
  return { width, height };
}

// The update view for an `update` event's payload: its two lines, whether "Обновить" shows
// and how long the view stays; null for a state that changes nothing ("installing").
function updateView(payload) {
  const state = payload && payload.state;
  const version = payload && payload.version != null ? String(payload.version) : '';
  if (state === 'available') {
    return { title: 'Доступна версия ' + version, text: 'Нажми «Обновить» — без переустановки', button: true, ms: 15000 };
  }
  if (state === 'none') return { title: 'Обновлений нет', text: 'У тебя последняя версия', button: false, ms: 3500 };
  if (state === 'error') return { title: 'Не удалось проверить обновления', text: version, button: false, ms: 5000 };
  return null;
}
