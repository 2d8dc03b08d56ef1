'use strict';
// Glyphs of the overlay page: constant markup, the only markup the page inserts.
const ICON_CLAUDE = '<svg class="f" viewBox="0 0 24 24"><path d="M12 0.5L12.99 9.6L17.09 6.91L14.4 11.01L23.5 12L14.4 12.99L17.09 17.09L12.99 14.4L12 23.5L11.01 14.4L6.91 17.09L9.6 12.99L0.5 12L9.6 11.01L6.91 6.91L11.01 9.6Z"/></svg>';
const ICON_BELL = '<svg class="s" viewBox="0 0 24 24"><path d="M6 16.5V11a6 6 0 0 1 12 0v5.5l2 2H4z"/><path d="M10 21.2a2 2 0 0 0 4 0"/></svg>';
const ICON_PLAY = '<svg class="f" viewBox="0 0 24 24"><path d="M7 4.5v15l12.5-7.5z"/></svg>';
const ICON_PAUSE = '<svg class="f" viewBox="0 0 24 24"><path d="M6.5 5h4v14h-4zM13.5 5h4v14h-4z"/></svg>';
const ICON_TIMER = '<svg class="s" viewBox="0 0 24 24"><circle cx="12" cy="13.5" r="8"/><path d="M12 9.5v4l3 3M9.5 2.5h5"/></svg>';
const BARS = '<span class="bars"><i></i><i></i><i></i><i></i></span>';
