// The media feed with a real player: mpv and its MPRIS plugin on the program's private
// session bus, playing tagged files made with sox; and with scripted players that fail or lag
// (mpris_player.py). What reaches the page is read off the
// screen (tesseract for the texts); what reaches mpv is asked of mpv over its own IPC socket.
import test, { describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import {
  waitFor, inputShape, x, shot, shapeSize, near, move, startOverlay, ocr, makeTrack, startMpv,
  mprisProperty, mprisCall, watchBeacon, sleep, root, PILL, FAR,
} from './program.mjs';

const MPV = 'org.mpris.MediaPlayer2.mpv';
const PLAYER = 'org.mpris.MediaPlayer2.Player';

// The home view (420 x 198, centred, 10 px from the top), its media row, the row's texts
// and its "Дальше" button; the media pop-up (380 x 66) and its texts.
const HOME = { x: 750, y: 10, width: 420, height: 198 };
const HOME_ROW = { x: 766, y: 84, width: 388, height: 52 };
const HOME_ROW_TEXT = { x: 772, y: 88, width: 250, height: 44 };
const NEXT_BUTTON = [1128, 110];
const POPUP = { x: 770, y: 10, width: 380, height: 66 };
const POPUP_TEXT = { x: 830, y: 18, width: 270, height: 50 };

// The accent colour (#C66B3D) as the screenshot shows it.
const accent = ([r, g, b]) => r > 150 && g > 70 && g < 140 && b < 100;

// Accent pixels where the equaliser stands in the resting pill's slot (short of the rim at
// the right end of the narrow pill).
function barsPixels(s) {
  let n = 0;
  for (let py = PILL.cy - 8; py <= PILL.cy + 8; py++) {
    for (let px = 1030; px < 1050; px++) if (accent(s.at(px, py))) n++;
  }
  return n;
}

// The resting pill: 214 px wide with the equaliser while media plays, 190 px without.
const withBars = (s) => {
  const [w, h] = shapeSize(s, PILL.cy);
  return w && h && near(h.size, 38) && near(w.size, 214) && barsPixels(s) > 20;
};
const withoutBars = (s) => {
  const [w, h] = shapeSize(s, PILL.cy);
  return w && h && near(h.size, 38) && near(w.size, 190) && barsPixels(s) === 0;
};

const readRegion = (s, r, psm) => ocr(s.file, r.x, r.y, r.width, r.height, psm);

function tracks() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vb-e2e-media-'));
  return {
    dir,
    files: [
      makeTrack(path.join(dir, 'a.ogg'), { title: 'Morning Tide', artist: 'Ada Lane', hz: 440 }),
      makeTrack(path.join(dir, 'b.ogg'), { title: 'Second Song', artist: 'Bo Reed', hz: 550 }),
    ],
    ipc: path.join(dir, 'mpv.sock'),
  };
}

// The program, then mpv on its bus, paused, once mpv shows the first file's tags there.
async function startWithPlayer(name) {
  const t = tracks();
  const { p, id } = await startOverlay(name);
  const mpv = startMpv(p.bus, t.files, { paused: true, ipc: t.ipc });
  const stop = async () => {
    await mpv.stop();
    await p.stop();
    fs.rmSync(t.dir, { recursive: true, force: true });
  };
  try {
    await waitFor(() => mprisProperty(p.bus, MPV, 'Metadata').includes('Morning Tide'), 20000,
      "mpv's tags on the bus");
    return { p, id, mpv, stop };
  } catch (e) {
    await stop();
    throw e;
  }
}

test('a track that starts playing pops up with its title and artist; pausing stops the equaliser', async () => {
  const { p, id, mpv, stop } = await startWithPlayer('media-popup');
  try {
    // The pointer rests on the pill, so that the pop-up stays until it has been read.
    move(PILL.cx, PILL.cy);
    await waitFor(() => inputShape(id).count === 1, 10000, 'the window to take the mouse');
    mprisCall(p.bus, MPV, PLAYER, 'Play');
    let last = '';
    await waitFor(() => {
      const s = shot('media-popup');
      const [w, h] = shapeSize(s, POPUP.y + POPUP.height / 2);
      if (!(w && h && near(w.size, POPUP.width, 14) && near(h.size, POPUP.height))) {
        last = '(no pop-up)';
        return false;
      }
      last = readRegion(s, POPUP_TEXT);
      return /Morning Tide/.test(last) && /Ada Lane/.test(last);
    }, 30000, 'the pop-up with title and artist').catch((e) => {
      throw new Error(`${e.message}: read "${last}"`);
    });

    // Once the pointer has gone, the pop-up gives way to the resting pill, where the
    // equaliser plays.
    move(...FAR);
    await waitFor(() => withBars(shot('media-playing')), 30000, 'the equaliser in the pill');

    mprisCall(p.bus, MPV, PLAYER, 'Pause');
    assert.equal(await mpv.command(['get_property', 'pause']), true);
    await waitFor(() => withoutBars(shot('media-paused')), 30000, 'the pill without the equaliser');
  } finally {
    await stop();
  }
});

test("the home view's next button skips mpv to the next file; quitting mpv empties the media row", async () => {
  const { p, id, mpv, stop } = await startWithPlayer('media-home');
  try {
    mprisCall(p.bus, MPV, PLAYER, 'Play');
    await waitFor(() => withBars(shot('media-home-playing')), 30000, 'the equaliser in the pill');

    move(PILL.cx, PILL.cy);
    await waitFor(() => inputShape(id).count === 1, 10000, 'the window to take the mouse');
    x('xdotool', ['click', '1']);
    const home = () => {
      const s = shot('media-home');
      const [w, h] = shapeSize(s, HOME.y + HOME.height / 2);
      return w && h && near(w.size, HOME.width) && near(h.size, HOME.height) && s;
    };
    const rowReads = async (what, re, region = HOME_ROW_TEXT, psm = 6) => {
      let last = '';
      await waitFor(() => {
        const s = home();
        last = s ? readRegion(s, region, psm) : '(no home view)';
        return re.test(last);
      }, 30000, what).catch((e) => {
        throw new Error(`${e.message}: the row reads "${last}"`);
      });
    };
    await rowReads('the track in the home view', /Morning Tide[\s\S]*Ada Lane/);
    assert.equal(await mpv.command(['get_property', 'playlist-pos']), 0);

    move(...NEXT_BUTTON);
    x('xdotool', ['click', '1']);
    await waitFor(async () => (await mpv.command(['get_property', 'playlist-pos'])) === 1, 20000,
      'mpv on the next file');
    await rowReads('the next track in the home view', /Second Song[\s\S]*Bo Reed/);

    mprisCall(p.bus, MPV, 'org.mpris.MediaPlayer2', 'Quit');
    await mpv.exited;
    // Without a player the media row is gone and the timer row ("5 мин", "15 мин", "25 мин")
    // moves up into its place.
    await rowReads('the media row gone', /^(?![\s\S]*Second)[\s\S]*\b15\b/, HOME_ROW, 11);
  } finally {
    await stop();
  }
});

/* ---- players that fail or lag ---- */

// A scripted player (mpris_player.py) on `bus`: {reads, stop()}; `reads` are the reads it
// has seen ({property, answer}), in order.
async function startScripted(bus, suffix, title, artist, mode) {
  const proc = spawn('/usr/bin/python3', [path.join(root, 'tests/e2e/mpris_player.py'), suffix, title, artist, mode], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const events = [];
  readline.createInterface({ input: proc.stdout }).on('line', (l) => events.push(JSON.parse(l)));
  const exited = new Promise((resolve) => proc.on('exit', resolve));
  const stop = async () => {
    if (proc.exitCode === null && proc.signalCode === null) {
      proc.kill('SIGTERM');
      await exited;
    }
  };
  try {
    await waitFor(() => events.find((e) => e.event === 'ready'), 30000, `the ${mode} player on the bus`);
  } catch (e) {
    await stop();
    throw e;
  }
  return { reads: () => events.filter((e) => e.event === 'get'), stop };
}

// Waits until the player has been read `n` more times for its Metadata, that is for `n`
// more polls in which it was the current player.
async function polls(player, n, what) {
  const from = player.reads().filter((r) => r.property === 'Metadata').length;
  await waitFor(() => player.reads().filter((r) => r.property === 'Metadata').length >= from + n,
    30000, what);
}

describe('players that fail or lag', () => {
  let p;
  let id;
  // The resting pill as the probe sees it: "view" is the wider pill with the equaliser (a
  // player plays), "rest" the plain one, "other" anything else (the pop-up, the home view).
  let screen;
  before(async () => {
    ({ p, id } = await startOverlay('media-scripted'));
    screen = watchBeacon({ width: 214, height: 38, row: PILL.cy });
    await screen.waitForState('rest');
  });
  after(async () => {
    await screen?.stop();
    await p?.stop();
    // Unanswered and refused reads are the players' business: nothing on the terminal.
    assert.doesNotMatch(p?.stderr() ?? '', /WARNING|CRITICAL/);
  });

  // The pop-up with the title and artist once the pointer rests on the pill, then the pill
  // with the equaliser once it has gone; then six polls without a change on the screen.
  async function shownSteadily(player, name, title, artist) {
    let last = '';
    await waitFor(() => {
      const s = shot(name);
      const [w, h] = shapeSize(s, POPUP.y + POPUP.height / 2);
      if (!(w && h && near(w.size, POPUP.width, 14) && near(h.size, POPUP.height))) {
        last = '(no pop-up)';
        return false;
      }
      last = readRegion(s, POPUP_TEXT);
      return last.includes(title) && last.includes(artist);
    }, 30000, 'the pop-up with title and artist').catch((e) => {
      throw new Error(`${e.message}: read "${last}"`);
    });
    move(...FAR);
    // Once the pop-up has sprung back into the pill.
    await screen.waitForSteady('view', 1000, 30000);
    const from = screen.states.length;
    await polls(player, 6, 'six polls of the player');
    const changes = screen.states.slice(from);
    assert.deepEqual(changes.map((s) => s.state), [],
      `the pill with the equaliser changed (blinked or popped up again): ${JSON.stringify(changes)}`);
    assert.equal(screen.state(), 'view');
  }

  test('a player whose status read fails is shown with its title, not playing', async () => {
    const player = await startScripted(p.bus, 'failing', 'Broken Clock', 'Ivy Marsh', 'error');
    try {
      const from = screen.states.length;
      await polls(player, 4, 'four polls of the player');
      assert.ok(player.reads().some((r) => r.property === 'PlaybackStatus' && r.answer === 'error'));
      // Not playing: no equaliser and no pop-up.
      assert.deepEqual(screen.states.slice(from).map((s) => s.state), []);
      assert.equal(screen.state(), 'rest');

      move(PILL.cx, PILL.cy);
      await waitFor(() => inputShape(id).count === 1, 10000, 'the window to take the mouse');
      x('xdotool', ['click', '1']);
      let last = '';
      await waitFor(() => {
        const s = shot('media-failing-home');
        const [w, h] = shapeSize(s, HOME.y + HOME.height / 2);
        last = w && h && near(w.size, HOME.width) && near(h.size, HOME.height)
          ? readRegion(s, HOME_ROW_TEXT) : '(no home view)';
        return /Broken Clock[\s\S]*Ivy Marsh/.test(last);
      }, 30000, 'the track in the home view').catch((e) => {
        throw new Error(`${e.message}: the row reads "${last}"`);
      });
      move(...FAR);
      await screen.waitForState('rest', 30000);
    } finally {
      await player.stop();
    }
  });

  test('a player that answers after 1.5 s is shown playing, without blinking', async () => {
    move(PILL.cx, PILL.cy);
    await waitFor(() => inputShape(id).count === 1, 10000, 'the window to take the mouse');
    const player = await startScripted(p.bus, 'slow', 'Late Train', 'Otto Vale', 'slow');
    try {
      await shownSteadily(player, 'media-slow', 'Late Train', 'Otto Vale');
      assert.ok(player.reads().filter((r) => r.answer === 'slow').length >= 6);
    } finally {
      await player.stop();
    }
    await screen.waitForState('rest', 30000);
  });

  test('a player that leaves every other read unanswered neither blinks nor pops up again', async () => {
    move(PILL.cx, PILL.cy);
    await waitFor(() => inputShape(id).count === 1, 10000, 'the window to take the mouse');
    const player = await startScripted(p.bus, 'flaky', 'Half Moon', 'Nell Ashe', 'flaky');
    try {
      await shownSteadily(player, 'media-flaky', 'Half Moon', 'Nell Ashe');
      for (const property of ['PlaybackStatus', 'Metadata']) {
        assert.ok(player.reads().filter((r) => r.property === property && r.answer === 'none').length >= 3,
          `unanswered ${property} reads`);
      }
    } finally {
      await player.stop();
    }
    await screen.waitForState('rest', 30000);
  });
});
