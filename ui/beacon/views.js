'use strict';
// The frame: the host bridge, the views and their auto-return, the pill's size and the
// settings the page applies.

const $ = (id) => document.getElementById(id);
const bridge = window.__VARROW__;
const invoke = bridge.core.invoke.bind(bridge.core);
const listen = bridge.event.listen.bind(bridge.event);
function ignore() {}

// The pill, its accent outline and the content container share one geometry.
const shapeEls = [$('body'), $('bodyA'), $('beacon')];
const viewEls = Array.from(document.querySelectorAll('.view'));
// Width, height and corner radius of the pill for each view.
const sizes = {
  idle: [190, 38, 20],
  home: [420, 198, 34],
  dl: [440, 70, 30],
  media: [380, 66, 30],
  note: [420, 66, 30],
  upd: [420, 66, 30],
};
const RESTING_WIDE = 214; // the resting pill while a countdown runs or media plays

let settings = DEFAULT_SETTINGS; // replaced whole by each record that arrives
let currentView = 'idle';
let autoReturnTimer = 0;
let shownSize = ''; // "w,h,r" last written on the shapes

// Writes a text only when it differs, and into the text node already there: the clock ticks
// often and notices can come by the thousand, so no node is made for an unchanged text and
// at most one for a changed one.
function setText(el, text) {
  text = text == null ? '' : String(text);
  const node = el.firstChild;
  if (node && node.nodeType === Node.TEXT_NODE && !node.nextSibling) {
    if (node.data !== text) node.data = text;
  } else if (el.textContent !== text) {
    el.textContent = text;
  }
}

function show(key, ms) {
  clearTimeout(autoReturnTimer);
  autoReturnTimer = 0;
  for (const v of viewEls) v.classList.toggle('on', v.id === 'v-' + key);
  currentView = key;
  applySize();
  if (key === 'home') renderHome();
  if (ms) scheduleHide(ms);
  wakeDrop();
}

function scheduleHide(ms) {
  clearTimeout(autoReturnTimer);
  autoReturnTimer = setTimeout(returnToRest, ms);
}

// The auto-return: held back while the pointer is over the pill.
function returnToRest() {
  autoReturnTimer = 0;
  if (hovering) scheduleHide(1500);
  else show('idle');
}

function applySize() {
  let [w, h, r] = sizes[currentView];
  if (currentView === 'idle' && (countdownEnd !== 0 || media.playing === true)) w = RESTING_WIDE;
  const size = w + ',' + h + ',' + r;
  if (size === shownSize) return;
  shownSize = size;
  for (const el of shapeEls) {
    el.style.setProperty('--w', w + 'px');
    el.style.setProperty('--h', h + 'px');
    el.style.setProperty('--rad', r + 'px');
  }
  resizeGoo(w, h);
}

function closeOn(e) {
  if (e.target instanceof Element && e.target.closest('button')) return;
  show('idle');
}

function applySettings(s) {
  if (!s || typeof s !== 'object') return;
  settings = s;
  document.documentElement.style.setProperty('--accent', s.color);
  document.body.classList.toggle('edge', s.style === 'edge');
  document.body.classList.toggle('breathe', s.breathe === true);
  fitGoo();
  // A style change moves the pill: a drop that is out must follow it.
  wakeDrop();
}
