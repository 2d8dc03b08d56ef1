// A local HTTP(S) host in a process of its own (startHost in update-host.mjs forks it), so that
// it answers at once while the test's process is held up by a screenshot or an xdotool call.
// It answers each path (the request's URL without its query) from a table the test sets, 404
// for the rest, and reports every request as it comes, before answering it.
//
// From the test: {op: 'listen', port, key, cert, headers} (without key and cert: plain HTTP;
// headers go with every answer), then {op: 'answer', path, reply} (reply: {status, headers,
// body} or {hold: true}, held unanswered), {op: 'held'} (whether each held request still
// waits), {op: 'release'} (ends the held ones), {op: 'close'}; each is acknowledged with
// {op: 'done', id, value}. To the test: {op: 'request', url, headers, at}.
import http from 'node:http';
import https from 'node:https';

const answers = new Map();
const held = [];
let server;

function serve(req, res, headers) {
  process.send({ op: 'request', url: req.url, headers: req.headers, at: Date.now() });
  const reply = answers.get(req.url.split('?')[0]) ?? { status: 404 };
  if (reply.hold) return held.push(res);
  res.writeHead(reply.status ?? 200, { ...headers, ...reply.headers });
  res.end(reply.body ?? '');
}

const ops = {
  listen: ({ port, key, cert, headers = {} }) =>
    new Promise((resolve, reject) => {
      const handler = (req, res) => serve(req, res, headers);
      server = key ? https.createServer({ key, cert }, handler) : http.createServer(handler);
      server.on('error', reject);
      server.listen(port, '127.0.0.1', resolve);
    }),
  answer: ({ path, reply }) => {
    answers.set(path, reply);
  },
  held: () => held.map((res) => !res.headersSent && !res.destroyed),
  release: () => {
    for (const res of held.splice(0)) res.destroy();
  },
  close: () => {
    for (const res of held.splice(0)) res.destroy();
    server.closeAllConnections();
    return new Promise((r) => server.close(r));
  },
};

process.on('message', async ({ op, id, ...args }) => {
  try {
    process.send({ op: 'done', id, value: await ops[op](args) });
  } catch (e) {
    process.send({ op: 'done', id, error: e.message });
  }
});
// The test is done with it (or gone): so is the host.
process.on('disconnect', () => process.exit(0));
