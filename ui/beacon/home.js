'use strict';
// The resting pill's clock and slot, the home view, the media pop-up and the countdown.

const clockEl = $('clock');
const slotEl = $('slot');
const homeTime = $('hTime');
const homeDate = $('hDate');
const homeMedia = $('hMedia');
const homeTitle = $('hmT');
const homeArtist = $('hmA');
const homePlay = $('hmPlay');
const timerButtons = $('tBtns');
const timerStop = $('tStop');
const timerLabel = $('tLbl');
const popupTitle = $('mT');
const popupArtist = $('mA');
const timeFmt = new Intl.DateTimeFormat('ru-RU', { hour: '2-digit', minute: '2-digit', hour12: false });
const dateFmt = new Intl.DateTimeFormat('ru-RU', { weekday: 'long', day: 'numeric', month: 'long' });

let media = { has: false, title: '', artist: '', playing: false }; // the last `media` payload
let countdownEnd = 0; // ms since the epoch; 0: no countdown runs
let countdownCheck = 0; // the 500 ms test for the countdown's end
let playGlyph = ''; // the glyph markup in the home view's play button
// The start of the minute (ms since the epoch) that the clock's texts were formatted for,
// and the texts.
let clockMinute = -Infinity;
let clockTime = '';
let clockDate = '';

function fmt(d) {
  return timeFmt.format(d);
}

function dateText(d) {
  const t = dateFmt.format(d).toLowerCase();
  return t.charAt(0).toUpperCase() + t.slice(1);
}

function pad2(n) {
  return String(n).padStart(2, '0');
}

// Called every second: page timers stand still while the machine sleeps and do not see the
// wall clock stepped, so a wake planned for the next minute would show the old time for up
// to a minute after a resume. The texts change only with the minute, so they are formatted
// only when the wall clock has left the minute they were made for (either way), and a second
// that changes no text writes nothing: WebKit draws no frame for it.
function tick() {
  const ms = Date.now();
  if (ms < clockMinute || ms >= clockMinute + 60000) {
    const now = new Date(ms);
    clockMinute = ms - now.getSeconds() * 1000 - now.getMilliseconds();
    clockTime = fmt(now);
    clockDate = '';
  }
  setText(clockEl, clockTime);
  if (currentView === 'home') {
    if (clockDate === '') clockDate = dateText(new Date(ms));
    setText(homeTime, clockTime);
    setText(homeDate, clockDate);
  }
  renderSlot();
}

function renderSlot() {
  if (countdownEnd !== 0) {
    const s = Math.max(0, Math.round((countdownEnd - Date.now()) / 1000));
    setText(slotEl, pad2(Math.floor(s / 60)) + ':' + pad2(s % 60));
  } else if (media.playing === true) {
    // Put in once and leave it, so its animation runs on.
    if (!slotEl.querySelector('.bars')) slotEl.innerHTML = BARS;
  } else if (slotEl.firstChild) {
    slotEl.textContent = '';
  }
  if (currentView === 'idle') applySize();
}

function renderHome() {
  tick();
  homeMedia.hidden = media.has !== true;
  setText(homeTitle, media.title);
  setText(homeArtist, media.artist);
  const glyph = media.playing === true ? ICON_PAUSE : ICON_PLAY;
  if (glyph !== playGlyph) {
    homePlay.innerHTML = glyph;
    playGlyph = glyph;
  }
  const counting = countdownEnd !== 0;
  timerButtons.hidden = counting;
  timerStop.hidden = !counting;
  setText(timerLabel, counting ? 'Таймер идёт' : 'Таймер');
}

function startTimer(min) {
  countdownEnd = Date.now() + min * 60000;
  clearInterval(countdownCheck);
  countdownCheck = setInterval(checkCountdown, 500);
  show('idle');
}

function checkCountdown() {
  if (Date.now() < countdownEnd) return;
  clearInterval(countdownCheck);
  countdownCheck = 0;
  countdownEnd = 0;
  chime();
  note('', 'Время вышло', 'Таймер закончился', ICON_TIMER, 9000);
}

function stopTimer() {
  countdownEnd = 0;
  clearInterval(countdownCheck);
  countdownCheck = 0;
  renderHome();
  renderSlot();
}

function chime() {
  try {
    const ctx = new (window.AudioContext || window.webkitAudioContext)();
    const t0 = ctx.currentTime;
    [660, 880].forEach((f, i) => {
      const s = t0 + i * 0.22;
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      osc.type = 'sine';
      osc.frequency.value = f;
      gain.gain.setValueAtTime(0, s);
      gain.gain.linearRampToValueAtTime(0.18, s + 0.02);
      gain.gain.exponentialRampToValueAtTime(0.001, s + 0.9);
      osc.connect(gain);
      gain.connect(ctx.destination);
      osc.start(s);
      osc.stop(s + 1);
      // A context left open keeps the audio device and its thread busy for the rest of the day.
      if (i === 1) osc.onended = () => ctx.close().catch(ignore);
    });
  } catch (e) {
    // No audio device or audio refused: the notice follows anyway.
  }
}

function onMedia(payload) {
  const prev = media;
  media = payload;
  if (
    settings.notify_media === true &&
    media.playing === true &&
    media.title &&
    (media.title !== prev.title || prev.playing !== true) &&
    currentView === 'idle'
  ) {
    setText(popupTitle, media.title);
    setText(popupArtist, media.artist || '');
    show('media', 4000);
  }
  if (currentView === 'home') renderHome();
  renderSlot();
}
