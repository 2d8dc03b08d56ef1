// Hook endpoint throughput: wrk (one thread, 4 connections, 10 s, --latency) against the
// program's GET /ping and POST /notify on 127.0.0.1:47821, and against nginx with one worker
// answering `return 200 "ok"` on 127.0.0.1:47894 in the same run, for comparison. Rounds
// alternate between the two servers; the figures are the medians over the rounds. Every
// /notify is a notice for the page: the PSS and USS of our process and of the web process
// are printed before the rounds (after BENCH_SETTLE_S of rest), at their peak during them
// (sampled every second), right after, and 10 s and 60 s after them. Each round's POST
// /notify run is a flood of notices: the web process's memory is also taken after a single
// notice and 60 s after each round, so that what the page keeps per notice shows as a climb.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn, execFileSync } from 'node:child_process';
import { waitForEndpoint } from '../tests/e2e/program.mjs';
import { fmt, loadLine, median, memByGroup, run, sleep, startBeacon, table } from './lib.mjs';

const HOOK_PORT = 47821;
const NGINX_PORT = 47894;
const ROUNDS = Number(process.env.BENCH_WRK_ROUNDS || 3);
const DURATION = process.env.BENCH_WRK_DURATION || '10s';
const WRK_ARGS = ['-t1', '-c4', `-d${DURATION}`, '--latency'];
const SETTLE_S = Number(process.env.BENCH_SETTLE_S || 15);
const NOTIFY_LUA = path.join(path.dirname(new URL(import.meta.url).pathname), 'notify.lua');

// The pid listening on a loopback port, or 0 when nobody does.
function listener(port) {
  const out = execFileSync('ss', ['-Hltnp', `sport = :${port}`], { encoding: 'utf8' });
  const m = out.match(/pid=(\d+)/);
  return m ? Number(m[1]) : out.trim() ? -1 : 0;
}

// Waits until nobody else holds the hook port (another engineer's program, a test run).
async function waitForFreePort(port) {
  const end = Date.now() + Number(process.env.BENCH_PORT_WAIT_S || 300) * 1000;
  while (listener(port) !== 0) {
    if (Date.now() > end) throw new Error(`port ${port} stays taken (pid ${listener(port)})`);
    console.log(`port ${port} is taken by pid ${listener(port)}; waiting`);
    await sleep(10000);
  }
}

function startNginx() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vb-bench-nginx-'));
  const conf = path.join(dir, 'nginx.conf');
  const temp = ['client_body', 'proxy', 'fastcgi', 'scgi', 'uwsgi']
    .map((k) => `  ${k}_temp_path ${dir}/${k};`)
    .join('\n');
  fs.writeFileSync(
    conf,
    `daemon off;
master_process on;
worker_processes 1;
pid ${dir}/nginx.pid;
error_log stderr warn;
events { worker_connections 256; }
http {
  access_log off;
${temp}
  server { listen 127.0.0.1:${NGINX_PORT}; location / { return 200 "ok"; } }
}
`,
  );
  const proc = spawn('nginx', ['-p', dir, '-c', conf, '-e', 'stderr'], { stdio: ['ignore', 'ignore', 'inherit'] });
  const exited = new Promise((resolve) => proc.on('exit', resolve));
  return {
    async stop() {
      if (proc.exitCode === null) {
        proc.kill('SIGQUIT'); // graceful: the worker ends too
        await exited;
      }
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

const toMs = (value, unit) => Number(value) * { us: 1e-3, ms: 1, s: 1e3 }[unit];

// Requests per second, latency percentiles (ms) and errors of one wrk run.
async function wrk(url, extra = []) {
  const r = await run('wrk', [...WRK_ARGS, ...extra, url]);
  const rps = Number(r.stdout.match(/Requests\/sec:\s+([\d.]+)/)?.[1]);
  const requests = Number(r.stdout.match(/(\d+) requests in/)?.[1]);
  const pct = {};
  for (const m of r.stdout.matchAll(/^\s+(50|75|90|99)%\s+([\d.]+)(us|ms|s)$/gm)) pct[m[1]] = toMs(m[2], m[3]);
  const errors = [
    r.stdout.match(/Socket errors:.*$/m)?.[0],
    r.stdout.match(/Non-2xx or 3xx responses:.*$/m)?.[0],
  ].filter(Boolean);
  if (!Number.isFinite(rps)) errors.push(`wrk said: ${(r.stdout + r.stderr).trim()}`);
  return { rps, requests, pct, errors };
}

const targets = [
  { name: 'ours GET /ping', url: `http://127.0.0.1:${HOOK_PORT}/ping` },
  { name: 'nginx GET /', url: `http://127.0.0.1:${NGINX_PORT}/` },
  { name: 'ours POST /notify', url: `http://127.0.0.1:${HOOK_PORT}/notify?src=bench`, post: true },
  { name: 'nginx POST /', url: `http://127.0.0.1:${NGINX_PORT}/`, post: true },
];

console.log(`# Hook endpoint vs nginx (1 worker): wrk ${WRK_ARGS.join(' ')}, median of ${ROUNDS} rounds (${loadLine()})`);
await waitForFreePort(HOOK_PORT);
if (listener(NGINX_PORT) !== 0) throw new Error(`port ${NGINX_PORT} is taken`);
const beacon = await startBeacon({ breathe: false });
const nginx = startNginx();
const results = Object.fromEntries(targets.map((t) => [t.name, []]));
let memBefore;
let memAfter;
let memLater;
let memLatest;
let memOneNotice;
const memFloods = [];
const AFTER_FLOOD_S = Number(process.env.BENCH_AFTER_FLOOD_S || 60);
const memPeak = { pss: {}, uss: {} };
let sampler;
try {
  await waitForEndpoint(30000).catch(() => {});
  const holder = listener(HOOK_PORT);
  if (holder !== beacon.pid) {
    throw new Error(`port ${HOOK_PORT} is held by ${holder ? `pid ${holder}` : 'nobody'}, not by ours (${beacon.pid})`);
  }
  for (let i = 0; i < 50 && listener(NGINX_PORT) === 0; i++) await sleep(100);
  // The page has painted and the web process has grown to its resting size.
  await sleep(SETTLE_S * 1000);
  // One notice, shown and gone (6 s), and a few seconds more.
  await fetch(`http://127.0.0.1:${HOOK_PORT}/notify?src=bench`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: '{"message":"one"}',
  });
  await sleep(10000);
  memOneNotice = memByGroup(beacon.pid);
  memBefore = memOneNotice;
  sampler = setInterval(() => {
    const now = memByGroup(beacon.pid);
    for (const kind of ['pss', 'uss']) {
      for (const [g, mb] of Object.entries(now[kind])) memPeak[kind][g] = Math.max(memPeak[kind][g] || 0, mb);
    }
  }, 1000);
  for (let round = 0; round < ROUNDS; round++) {
    for (const t of targets) {
      results[t.name].push(await wrk(t.url, t.post ? ['-s', NOTIFY_LUA] : []));
    }
    if (round < ROUNDS - 1) {
      await sleep(AFTER_FLOOD_S * 1000);
      memFloods.push({ mem: memByGroup(beacon.pid), notices: results['ours POST /notify'][round].requests || 0 });
    }
  }
  clearInterval(sampler);
  memAfter = memByGroup(beacon.pid);
  await sleep(10000);
  memLater = memByGroup(beacon.pid);
  await sleep(50000);
  memLatest = memByGroup(beacon.pid);
  memFloods.push({ mem: memLatest, notices: results['ours POST /notify'][ROUNDS - 1].requests || 0 });
} finally {
  clearInterval(sampler);
  await nginx.stop();
  await beacon.stop();
}

const rows = [['target', 'req/s', 'p50 ms', 'p75 ms', 'p90 ms', 'p99 ms', 'req/s per round']];
const med = {};
for (const t of targets) {
  const rs = results[t.name];
  med[t.name] = { rps: median(rs.map((r) => r.rps)), p99: median(rs.map((r) => r.pct['99'])) };
  rows.push([
    t.name,
    fmt(med[t.name].rps, 0),
    ...['50', '75', '90', '99'].map((p) => fmt(median(rs.map((r) => r.pct[p])), 3)),
    rs.map((r) => fmt(r.rps, 0)).join(' '),
  ]);
  for (const e of new Set(rs.flatMap((r) => r.errors))) console.log(`  ${t.name}: ${e}`);
}
table(rows);
const ratio = (a, b) => fmt(med[a].rps / med[b].rps, 2);
console.log(`ratio ours/nginx: GET /ping ${ratio('ours GET /ping', 'nginx GET /')}, POST /notify ${ratio('ours POST /notify', 'nginx POST /')}`);
const notices = results['ours POST /notify'].reduce((n, r) => n + (r.requests || 0), 0);
console.log(`${notices} notices posted to /notify`);
for (const kind of ['pss', 'uss']) {
  const mb = (g) =>
    [memBefore[kind][g], memPeak[kind][g], memAfter[kind][g], memLater[kind][g], memLatest[kind][g]]
      .map((v) => fmt(v))
      .join(' -> ') + ' MB';
  const back = (g) => fmt(memLatest[kind][g] - memBefore[kind][g]);
  console.log(
    `${kind.toUpperCase()} before -> peak during -> right after -> 10 s after -> 60 s after the rounds: ` +
      `varrow-beacon ${mb('varrow-beacon')}, WebKitWebProcess ${mb('WebKitWebProcess')}; ` +
      `60 s after minus before: ${back('varrow-beacon')} and ${back('WebKitWebProcess')} MB`,
  );
}
console.log(`\n# Web process after floods of notices (${AFTER_FLOOD_S} s after each round's POST /notify run)`);
const floodRows = [['after', 'notices', 'WebKitWebProcess PSS MB', 'USS MB', 'PSS minus after one notice']];
const web = (m, kind) => m[kind].WebKitWebProcess ?? NaN;
floodRows.push(['one notice', '1', fmt(web(memOneNotice, 'pss')), fmt(web(memOneNotice, 'uss')), '']);
memFloods.forEach((f, i) => {
  floodRows.push([
    `flood ${i + 1}`,
    String(f.notices),
    fmt(web(f.mem, 'pss')),
    fmt(web(f.mem, 'uss')),
    fmt(web(f.mem, 'pss') - web(memOneNotice, 'pss')),
  ]);
});
table(floodRows);
console.log('targets: our /ping at least 0.5 of nginx\'s rate, p99 under 2 ms; memory 60 s after within 10 MB of before;\n' +
    'the web process after each flood within 5 MB of its level after one notice');
console.log(loadLine());
