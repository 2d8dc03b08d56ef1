'use strict';
// The pointer at the pill: hover and click-through, the home view's leave rule, and the
// magnet's drop with the pill's lean, drawn frame by frame.

const pillEl = $('body');
const dropEls = [$('drop'), $('dropA')];
const LEAVE_MS = 900; // the home view closes once the pointer has been away this long
// The drop moves at most 30 times a second. Its ease is a share per 60th of a second, so a
// step takes the share of the time that passed, and the drop keeps the speed it has at 60.
const FRAME_MS = 1000 / 60;
const STEP_MS = 1000 / 30;

let hovering = false; // the pointer was in the hover box at the last `cursor` event
let interactive = false; // the value last sent with set_interactive
let leaveTimer = 0;
let dropTarget = { x: 0, y: 0 }; // where the drop is going, from the pill's centre (px)
let dropOffset = { x: 0, y: 0 }; // where it is now
let dropFramePending = false;
let lastStep = 0; // time of the animation's last step; 0 before its first
let dropCentre = { x: 0, y: 0 }; // the drop's centre in the window
let dropScale = 0.55;
let lastPillBox = ''; // the pill's box at the last step

function setInteractive(on) {
  if (on === interactive) return;
  interactive = on;
  invoke('set_interactive', { on }).catch(ignore);
}

function onCursor(payload) {
  const mx = payload[0];
  const my = payload[1];
  const box = pillEl.getBoundingClientRect();
  const inside = inHoverBox(box, mx, my);
  hovering = inside;
  setInteractive(inside);
  if (currentView === 'home') {
    if (!inside) {
      if (!leaveTimer) leaveTimer = setTimeout(leaveHome, LEAVE_MS);
    } else if (leaveTimer) {
      clearTimeout(leaveTimer);
      leaveTimer = 0;
    }
  }
  const pulls = settings.magnet === true && !inside && currentView !== 'home';
  dropTarget = pulls ? pullTarget(box, mx, my, settings.strength) : { x: 0, y: 0 };
  wakeDrop();
}

function leaveHome() {
  leaveTimer = 0;
  if (!hovering && currentView === 'home') show('idle');
}

// Starts the drop's animation unless a frame is pending already.
function wakeDrop() {
  if (dropFramePending) return;
  dropFramePending = true;
  lastStep = 0;
  requestAnimationFrame(dropFrame);
}

function placeDrops() {
  const px = dropCentre.x - gooLeft;
  dropEls[0].style.transform = `translate(${px}px,${dropCentre.y - 23}px) translateX(-50%) scale(${dropScale})`;
  dropEls[1].style.transform = `translate(${px}px,${dropCentre.y - 25.5}px) translateX(-50%) scale(${dropScale})`;
}

function dropFrame(now) {
  // Frames come a little unevenly: a few ms of slack keep a 60 Hz display at every second one.
  if (lastStep && now - lastStep < STEP_MS - 4) {
    requestAnimationFrame(dropFrame);
    return;
  }
  const share = 1 - Math.pow(1 - 0.14, lastStep ? Math.min(now - lastStep, 100) / FRAME_MS : 1);
  lastStep = now;
  const target = dropTarget;
  let x = dropOffset.x + (target.x - dropOffset.x) * share;
  let y = dropOffset.y + (target.y - dropOffset.y) * share;
  // Within reach of a target that is out, take it exactly, so the drop and the lean stop
  // changing and the animation can end.
  if ((target.x !== 0 || target.y !== 0) && Math.abs(target.x - x) < 0.05 && Math.abs(target.y - y) < 0.05) {
    x = target.x;
    y = target.y;
  }
  dropOffset = { x, y };
  const b = pillEl.getBoundingClientRect();
  // Close to the pill's centre without its lean.
  const cx = b.left + b.width / 2 - x * 0.12;
  const cy = b.top + b.height / 2 - y * 0.1;
  const m = Math.sqrt(x * x + y * y);
  dropScale = 0.55 + Math.min(m / 120, 1) * 0.35;
  dropCentre = { x: cx + x, y: cy + y };
  const opacity = String(Math.min(1, m / 12));
  placeDrops();
  dropEls[0].style.opacity = opacity;
  dropEls[1].style.opacity = opacity;
  const lean = `translateX(calc(-50% + ${x * 0.12}px)) translateY(${y * 0.1}px)`;
  for (const el of shapeEls) el.style.transform = lean;
  const settled = Math.abs(target.x - x) < 0.05 && Math.abs(target.y - y) < 0.05;
  const pillBox = `${b.left},${b.top},${b.width},${b.height}`;
  if (settled && target.x === 0 && target.y === 0) {
    dropOffset = { x: 0, y: 0 };
    for (const el of shapeEls) el.style.transform = '';
    dropEls[0].style.opacity = '0';
    dropEls[1].style.opacity = '0';
    dropFramePending = false;
    lastPillBox = '';
    fitGoo();
    return;
  }
  // Out and still: the drop has arrived and the pill has stopped changing size, so no
  // further frame would draw anything new. The next cursor event or view change starts the
  // animation again; a resting pointer near the pill then costs nothing.
  if (settled && pillBox === lastPillBox) {
    dropFramePending = false;
    lastPillBox = '';
    return;
  }
  lastPillBox = pillBox;
  requestAnimationFrame(dropFrame);
}
