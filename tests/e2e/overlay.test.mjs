// The overlay of the real program under a display (scripts/with-display.sh): clicks beside
// the pill pass through the beacon window, the pointer at the pill makes the window take
// the mouse, a click opens the home view and leaving closes it, and the drop follows a
// nearby pointer. Each test starts its own program; the pointer is moved with xdotool, so
// the page hears of it only through the cursor tracker.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import {
  waitFor, findWindows, geometry, inputShape, x, sleep, dark, shot as screenShot, shapeSize, near, move,
  startOverlay, BEACON_WINDOW as WIN, PILL, FAR,
} from './program.mjs';

const shot = (name) => screenShot(`overlay-${name}`);
const HOME_MIDDLE = 10 + 198 / 2;

test('a click beside the pill reaches the window beneath; a click on it does not', async () => {
  // An X window under the beacon window that prints its button presses.
  const under = spawn(
    'xev',
    ['-name', 'vb-under', '-bw', '0', '-geometry', '1920x300+0+0', '-event', 'button'],
    { stdio: ['ignore', 'pipe', 'ignore'] },
  );
  let events = '';
  under.stdout.on('data', (d) => (events += d));
  const presses = () => events.match(/ButtonPress event.*\n.*root:\(\d+,\d+\)/g) ?? [];
  let p;
  try {
    await waitFor(() => findWindows('^vb-under$', { onlyVisible: true }).length, 10000, 'xev');
    let id;
    ({ p, id } = await startOverlay('overlay-beside'));
    assert.deepEqual(geometry(id), { ...WIN, viewable: true });
    // The pill was drawn over the white xev window, so the beacon window lies above it.
    const beside = [PILL.left - 200, 100];
    move(...beside);
    await sleep(500);
    x('xdotool', ['click', '1']);
    await waitFor(() => presses().length === 1, 20000, 'the press in the window beneath');
    assert.match(presses()[0], new RegExp(`root:\\(${beside[0]},${beside[1]}\\)`));
    assert.equal(inputShape(id).count, 0, 'every click passes through');

    move(PILL.cx, PILL.cy);
    await waitFor(() => inputShape(id).count === 1, 20000, 'the window to take the mouse');
    x('xdotool', ['click', '1']);
    await sleep(500);
    assert.equal(presses().length, 1, 'the click on the pill stays with the beacon');
  } finally {
    under.kill();
    await p?.stop();
  }
});

test('the pointer at the pill takes the mouse; a click opens the home view, leaving closes it', async () => {
  const { p, id } = await startOverlay('overlay-home');
  try {
    assert.equal(inputShape(id).count, 0);
    move(PILL.cx, PILL.cy);
    const taking = await waitFor(() => {
      const s = inputShape(id);
      return s.count === 1 && s;
    }, 20000, 'the window to take the mouse');
    assert.deepEqual(taking.rects, ['0 0 640 240']);

    x('xdotool', ['click', '1']);
    const home = await waitFor(() => {
      const s = shot('home');
      const [w, h] = shapeSize(s, HOME_MIDDLE);
      return w && h && near(w.size, 420) && near(h.size, 198) && s;
    }, 20000, 'the home view');
    // Centred in the window, 10 px from its top.
    const [w, h] = shapeSize(home, HOME_MIDDLE);
    assert.ok(near(w.from, 960 - 210) && near(h.from, 10), JSON.stringify([w, h]));

    move(...FAR);
    await waitFor(() => inputShape(id).count === 0, 20000, 'click-through again');
    // Back to the resting pill, and where the home view stood the screen shows what lies
    // beneath again: the row through its middle has the colour of the screen outside.
    const leftOver = (s) => {
      const screen = s.at(100, HOME_MIDDLE);
      const off = [];
      for (let px = WIN.x; px < WIN.x + WIN.width; px++) {
        const c = s.at(px, HOME_MIDDLE);
        if (c.some((v, i) => Math.abs(v - screen[i]) > 4)) off.push(px);
      }
      return off;
    };
    const closed = (s) => {
      const [w, h] = shapeSize(s, PILL.cy);
      return w && h && near(w.size, 190) && near(h.size, 38) && leftOver(s).length === 0;
    };
    await waitFor(() => closed(shot('closed')), 20000, 'the resting pill after leaving').catch(
      (e) => {
        const s = shot('closed');
        const off = leftOver(s);
        throw new Error(
          `${e.message}: dark extents ${JSON.stringify(shapeSize(s, PILL.cy))}, ` +
            `${off.length} px off the screen's colour on row ${HOME_MIDDLE} ` +
            `(${off.slice(0, 3).join(', ')}…) in ${s.file}`,
        );
      },
    );
  } finally {
    await p.stop();
  }
});

test('the drop comes out towards a pointer resting below the pill', async () => {
  const { p } = await startOverlay('overlay-drop');
  try {
    // Between the pill's bottom edge (and its lean) and the pointer, a column of pixels.
    const between = (s) => {
      let n = 0;
      for (let py = PILL.bottom + 4; py < PILL.bottom + 60; py++) if (dark(s.at(PILL.cx, py))) n++;
      return n;
    };
    assert.equal(between(shot('drop-far')), 0, 'nothing below the pill with the pointer away');
    move(PILL.cx, PILL.bottom + 60);
    await waitFor(() => between(shot('drop')) >= 8, 20000, 'the drop below the pill');
  } finally {
    await p.stop();
  }
});
