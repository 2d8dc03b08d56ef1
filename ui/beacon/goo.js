'use strict';
// The goo layers' box. The filter works over the whole of each goo layer, so the layers
// cover only what the pill and the drop can reach (gooBox), and follow the pill's size.

const gooEls = [$('gooA'), $('gooB')];
const SIZE_MS = 700; // the pill's size transition (0.55 s) is over by then

let gooWidth = 0; // the box the layers cover now
let gooHeight = 0;
let gooLeft = 0; // the layers' left edge in the window
let pillTo = { width: 190, height: 38 }; // the size the pill is going to
let pillFrom = { width: 190, height: 38 }; // and the size it came from
let resizedAt = -Infinity;
let gooShrinkTimer = 0;

function resizeGoo(w, h) {
  pillFrom = pillTo;
  pillTo = { width: w, height: h };
  resizedAt = performance.now();
  fitGoo();
  // Shrink to the new size once the pill has settled there.
  clearTimeout(gooShrinkTimer);
  gooShrinkTimer = setTimeout(fitGoo, SIZE_MS);
}

function fitGoo() {
  const box = gooBox({
    pill: pillTo,
    from: pillFrom,
    resizing: performance.now() - resizedAt < SIZE_MS,
    strength: settings.magnet === true && currentView !== 'home' ? Math.abs(Number(settings.strength)) || 0 : 0,
    drop: dropOffset,
    view: { width: innerWidth, height: innerHeight },
    last: { width: gooWidth, height: gooHeight },
  });
  if (box.width === gooWidth && box.height === gooHeight) return;
  gooWidth = box.width;
  gooHeight = box.height;
  gooLeft = (innerWidth - box.width) / 2;
  for (const el of gooEls) {
    el.style.setProperty('--gw', box.width + 'px');
    el.style.setProperty('--gh', box.height + 'px');
  }
  placeDrops();
}
