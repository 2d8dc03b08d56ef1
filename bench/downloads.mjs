// Announce latency of the download watcher: from the end of a curl download into the
// Downloads folder (curl has written its last bytes, closed the file and ended) to the
// download view on the screen, read by build/vb_view_probe every 2 ms: "first change" is the
// first frame in which the resting pill starts to grow, "view drawn" the frame in which the
// 440 x 70 view stands.
// The watcher waits for more than 1.5 s of quiet and sweeps at least every 0.4 s, so the
// announcement is due within 1.9 s; the view then takes its grow animation (0.55 s).
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { makeHome, now, startProgram, waitFor, watchBeacon } from '../tests/e2e/program.mjs';
import { fmt, loadLine, median, run, settingsText, sleep, table } from './lib.mjs';

const RUNS = Number(process.env.BENCH_DOWNLOAD_RUNS || 20);

// Four chunks of 64 KiB, 100 ms apart: a download of about 0.3 s.
const server = http.createServer(async (req, res) => {
  res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': 4 * 65536 });
  for (let i = 0; i < 4; i++) {
    if (i) await sleep(100);
    res.write(Buffer.alloc(65536, 0x61 + i));
  }
  res.end();
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const base = `http://127.0.0.1:${server.address().port}`;

const home = makeHome({ settings: settingsText({ breathe: false }) });
const downloads = path.join(home.dir, 'Downloads');
fs.mkdirSync(downloads);
fs.writeFileSync(
  path.join(home.env.XDG_CONFIG_HOME, 'user-dirs.dirs'),
  'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n',
);

console.log(`# Download announce latency (${RUNS} curl downloads; ${loadLine()})`);
const program = await startProgram({ home });
const screen = watchBeacon({ width: 440, height: 70, row: 45 });
const change = [];
const view = [];
try {
  await screen.waitForState('rest');
  for (let i = 0; i < RUNS; i++) {
    const from = screen.states.length;
    const got = await run('curl', ['-sS', '--fail', '-o', path.join(downloads, `file-${i}.bin`),
      `${base}/file-${i}.bin`]);
    const lastWrite = now();
    if (got.code !== 0) throw new Error(`curl: ${got.stderr}`);
    const seen = () => screen.states.slice(from);
    await waitFor(() => seen().some((s) => s.state === 'view'), 30000, 'the download view');
    // The growth that led to the view: what followed the last rest before it (a stray frame
    // read while the pill rested is not the announcement).
    const states = seen();
    const shown = states.findIndex((s) => s.state === 'view');
    let grew = shown;
    while (grew > 0 && states[grew - 1].state !== 'rest') grew--;
    const c = states[grew].t - lastWrite;
    const v = states[shown].t - lastWrite;
    change.push(c);
    view.push(v);
    console.log(`  run ${i + 1}: first change ${fmt(c, 0)} ms, view drawn ${fmt(v, 0)} ms`);
    // The view returns to rest by itself after 7 s.
    await screen.waitForState('rest', 30000);
  }
} finally {
  await screen.stop();
  await program.stop();
  server.close();
  fs.rmSync(home.dir, { recursive: true, force: true });
}

const row = (name, t) => [name, fmt(median(t), 0), fmt(Math.min(...t), 0), fmt(Math.max(...t), 0)];
table([
  ['from the last write to', 'median ms', 'min', 'max'],
  row('first change on the screen', change),
  row('download view drawn', view),
]);
console.log(`bound of the announcement: 1500 + 400 ms (then 550 ms of animation); ${loadLine()}`);
