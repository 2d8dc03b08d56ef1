'use strict';
// The page's start: the buttons' handlers, then the start sequence in its order.

for (const id of ['v-home', 'v-dl', 'v-media', 'v-note']) $(id).addEventListener('click', closeOn);
$('v-idle').addEventListener('click', () => show('home'));
$('dlOpenB').addEventListener('click', dlOpen);
$('dlRevealB').addEventListener('click', dlReveal);
updateButton.addEventListener('click', installUpdate);
$('hSet').addEventListener('click', () => invoke('open_settings', {}).catch(ignore));
$('hmPrev').addEventListener('click', () => invoke('media_cmd', { action: 'prev' }).catch(ignore));
homePlay.addEventListener('click', () => invoke('media_cmd', { action: 'toggle' }).catch(ignore));
$('hmNext').addEventListener('click', () => invoke('media_cmd', { action: 'next' }).catch(ignore));
for (const btn of timerButtons.querySelectorAll('button')) {
  btn.addEventListener('click', () => startTimer(Number(btn.dataset.min)));
}
timerStop.addEventListener('click', stopTimer);

// The clock.
setInterval(tick, 1000);
// Listeners, in this order; not awaited.
listen('settings', (e) => applySettings(e.payload));
listen('download', (e) => onDownload(e.payload));
listen('notify', (e) => onNotify(e.payload));
listen('media', (e) => onMedia(e.payload));
listen('update', (e) => onUpdate(e.payload));
listen('cursor', (e) => onCursor(e.payload));
// The stored settings.
invoke('get_settings', {}).then(applySettings, ignore);
// The loader leaves the page alone while it shows something or the pointer is on it.
window.vbBusy = () => currentView !== 'idle' || hovering;
// Clicks pass through until the pointer reaches the pill.
invoke('set_interactive', { on: false }).catch(ignore);
// Newer signed copies of this page.
if (typeof watchUi === 'function') watchUi('beacon-app.html');
// First paint.
tick();
applySize();
addEventListener('resize', fitGoo);
