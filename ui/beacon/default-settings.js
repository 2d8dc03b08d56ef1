'use strict';
// The settings record as the program starts with it when nothing is stored: the overlay
// page's copy until the stored record arrives, and the page tests' default answer.
const DEFAULT_SETTINGS = Object.freeze({
  style: 'float',
  color: '#C66B3D',
  magnet: true,
  strength: 0.55,
  breathe: true,
  notify_downloads: true,
  notify_media: true,
  autostart: true,
});
