// An update host that completes the TLS handshake and then sends nothing, as a host that
// fell silent, a suspend in the middle of a check or a network changed under a laptop leave
// it: the check that "Проверить" in the settings window starts gives up on it after a minute
// without a byte and reports the failure with the HTTP layer's text, and the program runs on.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import {
  startProgram, makeHome, waitFor, findWindows, x, sleep, QUIET_SETTINGS, SETTINGS_NAME,
  programEnv, scratch, screenshot, ocr,
} from './program.mjs';
import { makeTestCa, serveHttps, testBuild, failureView } from './update-host.mjs';

const PORT = 47839;
// Steady colours (no breathing), as the update view is found by them; no settings window.
const SETTINGS = QUIET_SETTINGS.replace('"breathe":true', '"breathe":false');

let ca;
let binary;
let host;
// The feed requests, each held unanswered: {res, closedAt} (closedAt set when the program
// hangs up).
const held = [];

before(async () => {
  ca = makeTestCa();
  binary = testBuild('e2e-update-stalled', { VB_UPDATE_BASE: `https://127.0.0.1:${PORT}` });
  host = await serveHttps(ca, PORT, (req, res) => {
    if (req.url !== '/latest.json') {
      res.writeHead(404); // the signed pages: the program keeps its built-in ones
      return res.end();
    }
    const request = { res, closedAt: null };
    res.on('close', () => (request.closedAt = Date.now()));
    held.push(request);
  });
});

after(async () => {
  for (const { res } of held) res.destroy();
  await host?.close();
  ca?.remove();
});

test('"Проверить" against a host silent after the handshake reports the failure', async () => {
  const home = makeHome({ settings: SETTINGS });
  x('xdotool', ['mousemove', '960', '700']);
  const p = await startProgram({ home, binary, caBundle: ca.bundle });
  try {
    // The background check comes first and is held too; it gives up silently.
    await waitFor(() => held.length >= 1, 60000, 'the background check');

    // A second launch brings up the settings window of this one.
    const second = spawn(binary, [], { env: programEnv(p.home, p.bus), stdio: 'ignore' });
    assert.equal(await new Promise((r) => second.on('exit', r)), 0);
    await waitFor(() => findWindows(SETTINGS_NAME, { onlyVisible: true })[0], 20000, 'the settings window');
    await sleep(3000); // its page is written and laid out
    x('xdotool', ['mousemove', '960', '700']);
    for (let i = 0; i < 15; i++) x('xdotool', ['click', '5']);
    await sleep(1000);
    // "Проверить" at the foot of the scrolled page (window at 720,150, 480 x 780).
    x('xdotool', ['mousemove', '1106', '809']);
    x('xdotool', ['click', '1']);
    const manual = await waitFor(() => held[1], 20000, 'the check of "Проверить"');
    const clicked = Date.now();

    // Nothing comes from the host; the program hangs up and both pages hear of the failure.
    await waitFor(() => manual.closedAt, 90000, 'the program to give up on the silent host');
    console.log(`the check gave up ${Math.round((manual.closedAt - clicked) / 1000)} s after the click`);
    assert.equal(manual.res.headersSent, false, 'the host must have stayed silent');
    await failureView('stalled-error', /error sending request for url/);
    const page = scratch('update-stalled-settings.png');
    screenshot(page);
    const message = ocr(page, 740, 700, 440, 150, 6).replace(/\s+/g, ' ');
    assert.match(message, /error sending request for url/, `the settings page reads: ${message}`);
    assert.equal(p.proc.exitCode, null, 'the program runs on');
  } finally {
    await p.stop();
  }
});
