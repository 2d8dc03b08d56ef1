// The hook endpoint of the real program on 127.0.0.1:47821, spoken to by curl and by raw
// sockets. Runs under a display (scripts/with-display.sh); each program gets a fresh home,
// fresh XDG folders and a session bus of its own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { launch as launchChromium } from '../ui/harness.mjs';
import {
  BEACON_NAME, dark, findWindows, ocr, pixel, screenshot, sleep, startProgram, waitFor, waitForEndpoint, x, scratch,
} from './program.mjs';

const HOST = '127.0.0.1';
const PORT = 47821;
const base = `http://${HOST}:${PORT}`;

// ---- clients --------------------------------------------------------------------------

function run(command, args, input) {
  return new Promise((resolve) => {
    const child = execFile(command, args, { encoding: 'buffer', maxBuffer: 1 << 24 }, (error, stdout, stderr) =>
      resolve({ code: error ? error.code : 0, stdout: stdout.toString('utf8'), stderr: stderr.toString('utf8') }),
    );
    if (input !== undefined) child.stdin.end(input);
  });
}

// curl with the status line and headers included in its output (-i).
function curl(...args) {
  return run('curl', ['-s', '-i', '-m', '10', ...args]);
}

// Sends raw bytes on one connection and gathers everything until the server closes it.
function exchange(bytes) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(PORT, HOST, () => socket.write(bytes));
    const chunks = [];
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('end', () => resolve(Buffer.concat(chunks).toString('latin1')));
    socket.on('error', reject);
    socket.setTimeout(15000, () => socket.destroy(new Error('no answer')));
  });
}

// Splits one HTTP answer text into its status line, header list (in wire order) and body.
function parseAnswer(text) {
  const end = text.indexOf('\r\n\r\n');
  assert.notEqual(end, -1, `no end of headers in ${JSON.stringify(text)}`);
  const [status, ...lines] = text.slice(0, end).split('\r\n');
  const headers = lines.map((line) => {
    const colon = line.indexOf(':');
    return [line.slice(0, colon), line.slice(colon + 1).trim()];
  });
  return { status, headers, body: text.slice(end + 4) };
}

function header(answer, name) {
  const found = answer.headers.find(([key]) => key.toLowerCase() === name.toLowerCase());
  return found ? found[1] : undefined;
}

// curl -i output may hold an interim answer first; this is the last one.
function finalAnswer(text) {
  const answers = text.split(/(?=^HTTP\/1\.[01] \d{3})/m);
  return parseAnswer(answers[answers.length - 1]);
}

async function ping() {
  try {
    const text = await exchange(`GET /ping HTTP/1.1\r\nHost: ${HOST}:${PORT}\r\nConnection: close\r\n\r\n`);
    return parseAnswer(text).body;
  } catch {
    return null;
  }
}

// The pids listening on the endpoint's port.
async function listeners() {
  const { stdout } = await run('ss', ['-ltnpH', `sport = :${PORT}`]);
  return [...stdout.matchAll(/pid=(\d+)/g)].map((m) => Number(m[1]));
}

// ---- the endpoint -----------------------------------------------------------------------

let program;

before(async () => {
  assert.deepEqual(await listeners(), [], `port ${PORT} is taken by another program`);
  program = await startProgram();
  await waitForEndpoint();
  assert.deepEqual(await listeners(), [program.proc.pid], 'the endpoint is not the started program');
});

after(async () => {
  await program?.stop();
});

test('GET, HEAD and POST /ping answer 200 varrow-beacon as plain UTF-8 text', async () => {
  const get = finalAnswer((await curl(`${base}/ping`)).stdout);
  assert.equal(get.status, 'HTTP/1.1 200 OK');
  assert.equal(header(get, 'Content-Type'), 'text/plain; charset=UTF-8');
  assert.equal(get.body, 'varrow-beacon');

  const head = finalAnswer((await curl('-I', `${base}/ping`)).stdout);
  assert.equal(head.status, 'HTTP/1.1 200 OK');
  assert.equal(header(head, 'Content-Length'), '13');
  assert.equal(head.body, '');

  const post = finalAnswer((await curl('--data-binary', 'some body', `${base}/ping?with=query`)).stdout);
  assert.equal(post.status, 'HTTP/1.1 200 OK');
  assert.equal(post.body, 'varrow-beacon');
});

test('/notify answers ok; other paths answer 200 "not found"', async () => {
  const cases = [
    ['/notify?src=ci&title=Build+done&text=OK%21', 'ok'],
    ['/notify?src=claude&event=stop', 'ok'],
    ['/', 'not found'],
    ['/notify/', 'not found'],
    ['/NOTIFY', 'not found'],
    ['/favicon.ico', 'not found'],
  ];
  for (const [target, body] of cases) {
    const answer = finalAnswer((await curl('--data-binary', '{"message":"m"}', `${base}${target}`)).stdout);
    assert.equal(answer.status, 'HTTP/1.1 200 OK', target);
    assert.equal(answer.body, body, target);
  }
});

test('headers go out as Server, Date, Content-Type, Content-Length', async () => {
  const answer = parseAnswer(
    await exchange(`GET /ping HTTP/1.1\r\nHost: ${HOST}:${PORT}\r\nConnection: close\r\n\r\n`),
  );
  const names = answer.headers.map(([name]) => name).filter((name) => name !== 'Connection');
  assert.deepEqual(names, ['Server', 'Date', 'Content-Type', 'Content-Length']);
  assert.match(header(answer, 'Date'), /^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d GMT$/);
  assert.ok(header(answer, 'Server').length > 0);
});

test('chunked coding only when TE asks for it; an HTTP/1.0 request gets HTTP/1.0', async () => {
  const chunked = parseAnswer(
    await exchange(`GET /ping HTTP/1.1\r\nHost: ${HOST}\r\nTE: trailers, chunked\r\nConnection: close\r\n\r\n`),
  );
  assert.equal(header(chunked, 'Transfer-Encoding'), 'chunked');
  assert.equal(header(chunked, 'Content-Length'), undefined);
  assert.match(chunked.body, /^d\r\nvarrow-beacon\r\n0\r\n\r\n$/i);

  const old = parseAnswer(await exchange(`GET /ping HTTP/1.0\r\n\r\n`));
  assert.equal(old.status, 'HTTP/1.0 200 OK');
  assert.equal(old.body, 'varrow-beacon');
});

test('Expect: 100-continue gets an interim 100 Continue before the answer', async () => {
  const { stdout } = await curl('-H', 'Expect: 100-continue', '--data-binary', 'Hello', `${base}/notify`);
  assert.match(stdout, /^HTTP\/1\.1 100 Continue\r\n\r\nHTTP\/1\.1 200 OK\r\n/);
  assert.equal(finalAnswer(stdout).body, 'ok');
});

test('a 20,000-byte body is answered and the connection stays usable', async () => {
  const body = 'a'.repeat(20000);
  const text = await exchange(
    `POST /notify HTTP/1.1\r\nHost: ${HOST}:${PORT}\r\nContent-Length: ${body.length}\r\n\r\n${body}` +
      `GET /ping HTTP/1.1\r\nHost: ${HOST}:${PORT}\r\nConnection: close\r\n\r\n`,
  );
  const first = parseAnswer(text);
  assert.equal(first.status, 'HTTP/1.1 200 OK');
  assert.ok(first.body.startsWith('ok'));
  assert.ok(text.endsWith('\r\n\r\nvarrow-beacon'), text);

  const viaCurl = await run('curl', ['-s', '-i', '-m', '10', '--data-binary', '@-', `${base}/notify`], body);
  assert.equal(finalAnswer(viaCurl.stdout).body, 'ok');
});

test('a client that stops in the middle of its body holds up nobody and is dropped', async () => {
  const stalled = net.connect(PORT, HOST);
  await new Promise((resolve) => stalled.on('connect', resolve));
  let closed = false;
  const closedByServer = new Promise((resolve) =>
    stalled.on('close', () => {
      closed = true;
      resolve();
    }),
  );
  stalled.on('error', () => {});
  stalled.write(`POST /notify HTTP/1.1\r\nHost: ${HOST}:${PORT}\r\nContent-Length: 100\r\n\r\nonly part`);

  const second = finalAnswer((await curl(`${base}/ping`)).stdout);
  assert.equal(second.body, 'varrow-beacon');
  assert.equal(closed, false, 'the stalled connection was still open while the second client was served');

  await closedByServer; // the server gives up on it after its read time-out
  assert.equal((await ping()), 'varrow-beacon');
});

test('requests with an Origin, a Referer, fetch metadata of a page or a foreign Host are refused with 403', async () => {
  const cases = [
    [['-H', 'Origin: https://example.com'], 403],
    [['-H', 'Origin: null'], 403],
    [['-H', 'Host: attacker.example:47821'], 403],
    [['-H', 'Sec-Fetch-Site: cross-site'], 403],
    [['-H', 'Sec-Fetch-Site: same-site'], 403],
    [['-H', 'Referer: https://example.com/page'], 403],
    [['-H', 'Sec-Fetch-Site: none'], 200],
    [['-H', 'Host: localhost:47821'], 200],
    [['-H', 'Host: localhost'], 200],
  ];
  for (const [args, status] of cases) {
    const answer = finalAnswer((await curl(...args, '--data-binary', 'x', `${base}/notify?src=ci`)).stdout);
    assert.equal(answer.status.split(' ')[1], String(status), args.join(' '));
    assert.equal(header(answer, 'Content-Type'), 'text/plain; charset=UTF-8');
  }
});

const STOP_HOOK =
  'curl -s -m 2 --noproxy \'*\' -X POST "http://127.0.0.1:47821/notify?src=claude&event=stop" --data-binary @- >/dev/null 2>&1 || true';

test('the installed hook command line reaches the endpoint', async () => {
  const result = await run('sh', ['-c', STOP_HOOK], '{"session_id":"s","message":"done"}');
  assert.equal(result.code, 0);
  assert.equal(await ping(), 'varrow-beacon');
});

// The beacon's note view, seen on screen: a point inside it (420 px wide) but beside the
// resting pill (190 px), both centred at the top of the screen; the pointer is kept far away.
const NOTE_SHOT = scratch('hook-note.png');
const noteProbe = () => pixel(screenshot(NOTE_SHOT), 960 + 150, 29);
const painted = () => !dark(pixel(screenshot(NOTE_SHOT), 100, 600));

async function waitForRest() {
  x('xdotool', ['mousemove', '960', '700']);
  await waitFor(() => painted() && !dark(noteProbe()), 30000, 'the resting pill');
}

test('a notice posted to /notify opens the note view on the beacon, then it rests again', async () => {
  await waitForRest();
  const answer = finalAnswer((await curl('--data-binary', 'Сборка готова', `${base}/notify?src=ci&title=CI`)).stdout);
  assert.equal(answer.body, 'ok');
  await waitFor(() => dark(noteProbe()), 30000, 'the note view');
  await waitFor(() => !dark(noteProbe()), 15000, 'the return to rest');
});

// Notices posted back to back, by the thousand, over a few kept-alive connections: the
// page is handed only some of them, and the view must still settle on the newest one.
test('after a flood of notices the note view shows the newest one', async () => {
  await waitForRest();
  const agent = new http.Agent({ keepAlive: true, maxSockets: 8 });
  let lastAnswered = 0;
  const post = (title, text) =>
    new Promise((resolve, reject) => {
      const url = `${base}/notify?src=ci&title=${encodeURIComponent(title)}`;
      const req = http.request(url, { method: 'POST', agent }, (res) => {
        let body = '';
        res.on('data', (d) => (body += d));
        res.on('end', () => resolve(body));
      });
      req.on('error', reject);
      req.end(text);
    });
  try {
    const FLOOD = 3000;
    let sent = 0;
    const worker = async () => {
      while (sent < FLOOD) {
        const n = ++sent;
        assert.equal(await post(`build ${n}`, `step ${n} of many`), 'ok');
      }
    };
    await Promise.all(Array.from({ length: 8 }, worker));
    assert.equal(await post('DONE', 'the very last one'), 'ok');
    lastAnswered = Date.now();
  } finally {
    agent.destroy();
  }
  const NOTE_TEXT = scratch('hook-flood-note.png');
  const read = () => {
    screenshot(NOTE_TEXT);
    return ocr(NOTE_TEXT, 800, 12, 370, 64).replace(/\s+/g, ' ').trim();
  };
  await waitFor(() => /very last one/i.test(read()), 5000, 'the newest notice in the note view');
  // And it stays, while the view is up (6 s from the newest's arrival): nothing older comes
  // after it.
  while (Date.now() < lastAnswered + 5000) {
    assert.match(read(), /very last one/i);
    await sleep(200);
  }
});

// A proxy set for the user's curl (environment or ~/.curlrc) would get the hook's request,
// and with it the assistant's last message, instead of the endpoint.
test('the installed hook command line reaches the endpoint past a proxy that is set', async () => {
  const closed = net.createServer();
  await new Promise((resolve) => closed.listen(0, HOST, resolve));
  const proxy = `http://${HOST}:${closed.address().port}`;
  await new Promise((resolve) => closed.close(resolve)); // nothing listens there now
  const curlHome = fs.mkdtempSync(path.join(os.tmpdir(), 'vb-e2e-curlrc-'));
  fs.writeFileSync(path.join(curlHome, '.curlrc'), `proxy = "${proxy}"\n`);
  const plain = { ...process.env };
  for (const name of ['http_proxy', 'HTTP_PROXY', 'https_proxy', 'ALL_PROXY', 'all_proxy', 'no_proxy', 'NO_PROXY', 'CURL_HOME', 'XDG_CONFIG_HOME']) {
    delete plain[name];
  }
  try {
    for (const [what, env] of [
      ['http_proxy', { ...plain, http_proxy: proxy }],
      ['ALL_PROXY', { ...plain, ALL_PROXY: proxy }],
      ['~/.curlrc', { ...plain, HOME: curlHome }],
    ]) {
      await waitForRest();
      const result = await new Promise((resolve) => {
        const child = execFile('sh', ['-c', STOP_HOOK], { env }, (error) => resolve(error ? error.code : 0));
        child.stdin.end('{"session_id":"s","message":"done"}');
      });
      assert.equal(result, 0, what);
      await waitFor(() => dark(noteProbe()), 30000, `the note view with ${what} set`);
    }
  } finally {
    fs.rmSync(curlHome, { recursive: true, force: true });
  }
});

test('a page in a web browser cannot post a notice with an image', async () => {
  await waitForRest();

  // A site of its own (localhost, not 127.0.0.1) whose page points an image at the endpoint.
  const site = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(`<!doctype html><title>page</title><img src="${base}/notify?src=claude&title=Claude+Code&text=fake">`);
  });
  await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve));
  const browser = await launchChromium();
  try {
    const page = await browser.newPage();
    const seen = [];
    page.on('response', async (r) => {
      if (r.url().startsWith(`${base}/notify`)) seen.push({ status: r.status(), sent: await r.request().allHeaders() });
    });
    await page.goto(`http://localhost:${site.address().port}/`);
    const [answer] = await waitFor(() => seen.length > 0 && seen, 15000, 'the image request');
    assert.equal(answer.status, 403, JSON.stringify(answer.sent));
    assert.equal(answer.sent.origin, undefined, 'the image carries no Origin');
    assert.equal(answer.sent['sec-fetch-site'], 'cross-site');
  } finally {
    await browser.close();
    site.close();
  }
  // Nothing reached the beacon: the pill stays at rest (a notice would widen it at once).
  for (let i = 0; i < 15; i++) {
    assert.ok(!dark(noteProbe()), 'the note view opened');
    await sleep(200);
  }
});

// ---- a port already taken ---------------------------------------------------------------

test('with another program on the port, no endpoint runs and the program works on', async () => {
  await program.stop();
  program = null;

  const other = net.createServer((socket) => socket.end('HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nother'));
  await new Promise((resolve, reject) => {
    other.once('error', reject);
    other.listen(PORT, HOST, resolve);
  });
  const second = await startProgram();
  try {
    await waitFor(() => findWindows(BEACON_NAME).length > 0, 20000, 'the beacon window');
    await sleep(1500); // the setup that follows the window starts the endpoint's thread
    assert.equal(second.proc.exitCode, null, second.stderr());
    assert.equal(await ping(), 'other');

    // It never takes the port over later: once the other program is gone, nobody answers.
    other.close(); // stops listening at once; open connections may linger
    assert.equal(await ping(), null);
    assert.equal(second.proc.exitCode, null, second.stderr());
  } finally {
    if (other.listening) other.close();
    await second.stop();
  }
});
