// The settings window used with the mouse: a swatch and a toggle rewrite settings.json and
// reach the beacon at once; the close button closes only the settings window.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { spawnSync } from 'node:child_process';
import {
  startProgram, makeHome, waitFor, waitForEndpoint, findWindows, geometry, x, screenshot,
  pixel, readRgb, binary, sleep, scratch, BEACON_NAME, SETTINGS_NAME,
} from './program.mjs';

const SETTINGS_SHOT = scratch('settings.png');

const near = (a, b, tol = 6) => a.every((v, i) => Math.abs(v - b[i]) <= tol);
const hex = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16));

// The first pixel, row by row, of the region from (x0, y0) to (x1, y1) whose colour is `rgb`.
function findColour(file, rgb, x0, y0, x1, y1, tol = 6) {
  const w = x1 - x0 + 1;
  const b = readRgb(file, x0, y0, w, y1 - y0 + 1);
  for (let i = 0; i + 2 < b.length; i += 3) {
    if (near([b[i], b[i + 1], b[i + 2]], rgb, tol)) return [x0 + ((i / 3) % w), y0 + Math.floor(i / 3 / w)];
  }
  return null;
}

const click = (px, py) => x('xdotool', ['mousemove', String(px), String(py), 'click', '1']);

test('a swatch and a toggle clicked in the settings window are saved and reach the beacon', async () => {
  const settings = '{"style":"float","color":"#C66B3D","magnet":true,"breathe":false,"autostart":false}';
  const home = makeHome({ settings });
  const p = await startProgram({ home });
  try {
    await waitForEndpoint();
    assert.equal(spawnSync(binary, [], { env: p.env, timeout: 10000 }).status, 0);
    const [id] = await waitFor(() => {
      const ids = findWindows(SETTINGS_NAME);
      return ids.length === 1 && geometry(ids[0]).viewable && ids;
    }, 10000, 'the settings window');
    const g = geometry(id);
    const moss = hex('#606C38');
    // The page is drawn once its swatches are there.
    const swatch = await waitFor(() => {
      screenshot(SETTINGS_SHOT);
      return findColour(SETTINGS_SHOT, moss, g.x + 22, g.y + 150, g.x + 300, g.y + 450);
    }, 20000, 'the moss swatch');
    const rimBefore = pixel(SETTINGS_SHOT, 960, 8);
    // Swatches sit in one row: scan that row for the moss fill and click its middle.
    click(swatch[0] + 10, swatch[1] + 8);
    await waitFor(() => JSON.parse(fs.readFileSync(home.settingsFile, 'utf8')).color === '#606C38',
      5000, 'the colour to be saved');

    // The toggles sit at the right end of their rows; the first one on, below the swatches,
    // is "Тянуться к курсору". The accent is moss now, once the toggles' colour transition ends.
    await sleep(800);
    screenshot(SETTINGS_SHOT);
    const toggleX = g.x + 480 - 22 - 16 - 21;
    const toggle = findColour(SETTINGS_SHOT, moss, toggleX, swatch[1] + 30, toggleX, g.y + 700);
    assert.ok(toggle, 'a toggle that is on');
    click(toggle[0], toggle[1] + 6);
    await waitFor(() => JSON.parse(fs.readFileSync(home.settingsFile, 'utf8')).magnet === false,
      5000, 'the toggle to be saved');

    const saved = fs.readFileSync(home.settingsFile, 'utf8');
    assert.equal(saved, `{
  "style": "float",
  "color": "#606C38",
  "magnet": false,
  "strength": 0.55,
  "breathe": false,
  "notify_downloads": true,
  "notify_media": true,
  "autostart": false
}`);

    // The beacon's rim took the new colour at once: far nearer moss than the terracotta before.
    const rimAfter = pixel(screenshot(scratch('beacon-moss.png')), 960, 8);
    const dist = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
    assert.ok(dist(rimAfter, moss) + 40 < dist(rimBefore, moss), `rim ${rimBefore} -> ${rimAfter}`);

    // The close button (top right of the header) closes the settings window only.
    click(g.x + 480 - 14 - 16, g.y + 14 + 16);
    await waitFor(() => findWindows(SETTINGS_NAME).length === 0, 5000, 'the settings window to close');
    await sleep(300);
    assert.equal(findWindows(BEACON_NAME, { onlyVisible: true }).length, 1);
    assert.equal(p.proc.exitCode, null, 'the program runs on');
  } finally {
    await p.stop();
  }
});
