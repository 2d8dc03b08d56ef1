// Idle cost of the media feed: CPU of our process (utime + stime of /proc/PID/stat, % of one
// core) over 60 s of idle, after 30 s of settling, with no media player on the program's
// session bus, with three paused mpv players (the watcher reads them all every poll, and the
// page shows a paused track: nothing animates), and with the same three playing (the page
// also runs its equaliser). Runs of the three kinds take turns, so that a change in the
// machine's load falls on all of them alike. Breathing off, pointer away from the pill.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { cpuOver, fmt, loadLine, median, sleep, startBeacon, table, x } from './lib.mjs';
import { makeTrack, startMpv, waitFor } from '../tests/e2e/program.mjs';

const RUNS = Number(process.env.BENCH_RUNS || 3);
const IDLE_S = Number(process.env.BENCH_IDLE_S || 30);
const WINDOW_S = Number(process.env.BENCH_MEDIA_WINDOW_S || 60);
const PLAYERS = 3;

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vb-bench-media-'));
const files = Array.from({ length: PLAYERS }, (_, i) =>
  makeTrack(path.join(dir, `t${i}.ogg`), { title: `Track ${i + 1}`, artist: 'Bench', hz: 330 + 110 * i }),
);

// The media player names on a bus.
function playerNames(bus) {
  const out = execFileSync('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus',
    '/org/freedesktop/DBus', 'org.freedesktop.DBus.ListNames'], {
    encoding: 'utf8', env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address },
  });
  return out.match(/"org\.mpris\.MediaPlayer2\.[^"]+"/g) ?? [];
}

async function once(kind) {
  const b = await startBeacon({ breathe: false });
  const players = [];
  try {
    x('xdotool', ['mousemove', '960', '900']);
    if (kind !== 'none') {
      for (const f of files) players.push(startMpv(b.bus, [f], { paused: kind === 'paused' }));
      await waitFor(() => playerNames(b.bus).length === PLAYERS, 20000, 'the players on the bus');
    }
    await sleep(IDLE_S * 1000);
    const cpu = await cpuOver(b.pid, WINDOW_S);
    if (kind !== 'none' && playerNames(b.bus).length !== PLAYERS) throw new Error('a player left the bus');
    return cpu['varrow-beacon'] ?? 0;
  } finally {
    for (const p of players) await p.stop();
    await b.stop();
  }
}

console.log(`# Media feed idle cost: our process's CPU over ${WINDOW_S} s after ${IDLE_S} s idle, ` +
  `${RUNS} runs each (${loadLine()})`);
const kinds = ['none', 'paused', 'playing'];
const results = Object.fromEntries(kinds.map((k) => [k, []]));
for (let i = 0; i < RUNS; i++) {
  for (const k of kinds) {
    results[k].push(await once(k));
    console.log(`  run ${i + 1} ${k}: ${fmt(results[k].at(-1), 3)} % (${loadLine()})`);
  }
}
fs.rmSync(dir, { recursive: true, force: true });

const base = median(results.none);
const label = { none: 'no player', paused: `${PLAYERS} mpv, paused`, playing: `${PLAYERS} mpv, playing` };
const rows = [['players on the bus', 'CPU % of a core (median)', 'minus no player', 'per run']];
for (const k of kinds) {
  const m = median(results[k]);
  rows.push([label[k], fmt(m, 3), k === 'none' ? '' : fmt(m - base, 3), results[k].map((v) => fmt(v, 3)).join(' ')]);
}
table(rows);
console.log('target: with the players, within 0.1 % of a core of the figure without them');
console.log('(playing adds the page\'s equaliser animation, which our process composites, to the watcher\'s polls)');
console.log(loadLine());
