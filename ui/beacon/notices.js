'use strict';
// Notices: the note, download and update views, which return to rest by themselves.

const noteIcon = $('nIco');
const noteTitle = $('nT');
const noteText = $('nX');
const downloadName = $('dlName');
const updateTitle = $('uT');
const updateText = $('uX');
const updateButton = $('uBtn');

let lastDownload = null; // the newest `download` payload: the buttons act on it
let noteGlyph = ''; // the glyph markup in the note's disc

function note(src, title, text, glyph, ms) {
  glyph = glyph || (src === 'claude' ? ICON_CLAUDE : ICON_BELL);
  // Notices can come by the thousand: the disc is parsed anew only when its glyph changes.
  if (glyph !== noteGlyph) {
    noteIcon.innerHTML = glyph;
    noteGlyph = glyph;
  }
  setText(noteTitle, title);
  setText(noteText, text || '');
  show('note', ms || 6000);
}

function onNotify(payload) {
  const p = payload || {};
  note(p.src, p.title, p.text);
}

function onDownload(payload) {
  lastDownload = payload;
  setText(downloadName, payload && payload.name);
  show('dl', 7000);
}

function dlOpen() {
  if (lastDownload) invoke('open_file', { path: lastDownload.path }).catch(ignore);
  show('idle');
}

function dlReveal() {
  if (lastDownload) invoke('reveal_file', { path: lastDownload.path }).catch(ignore);
  show('idle');
}

function onUpdate(payload) {
  const view = updateView(payload);
  if (!view) return;
  setText(updateTitle, view.title);
  setText(updateText, view.text);
  updateButton.hidden = !view.button;
  show('upd', view.ms);
}

function installUpdate() {
  updateButton.hidden = true;
  setText(updateTitle, 'Устанавливаю обновление…');
  setText(updateText, 'Приложение перезапустится само');
  invoke('install_update', {}).catch((err) => {
    setText(updateTitle, 'Не удалось обновиться');
    setText(updateText, String(err));
    scheduleHide(6000);
  });
}
