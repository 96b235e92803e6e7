// Runs the shell's own page interface followed by the bootstrap script, as a
// web view receives them, with a transport that answers like the desktop:
// calls arrive as transport messages, channel messages are queued and
// collected, raw bytes travel as Base64. Checks that the fetch shim, the
// command wrapper and the link bridge work over the real page interface.
//
//   node real_shell_harness.mjs <shell page script> <bootstrap script>

import fs from 'node:fs';
import http from 'node:http';
import vm from 'node:vm';

const shellScript = fs.readFileSync(process.argv[2], 'utf8');
const bootstrap = fs.readFileSync(process.argv[3], 'utf8');

let failed = false;
function report(name, ok, detail = '') {
  if (!ok) failed = true;
  console.log(JSON.stringify({ case: name, ok, detail: String(detail) }));
}
function check(condition, message) {
  if (!condition) throw new Error(message);
}

const server = http.createServer((req, res) => {
  res.writeHead(200, { 'content-type': 'text/plain' });
  res.end(req.url === '/big' ? 'x'.repeat(100000) : 'hello runtime');
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const base = `http://127.0.0.1:${server.address().port}`;

// ---- the desktop side of the transport -----------------------------------
const queues = new Map();  // channel id -> queued collect answers
const calls = [];
let bytesAsJson = false;   // the page's bridge cannot carry raw bytes
const listened = [];

function queue(id, answer) {
  if (!queues.has(id)) queues.set(id, []);
  queues.get(id).push(answer);
  setImmediate(() => window.__WYND_SHELL__.__channel(id));
}
function sendJson(id, value) {
  queue(id, { ok: true, json: { message: value } });
}
function sendBytes(id, buffer) {
  if (bytesAsJson) queue(id, { ok: true, json: Array.from(buffer) });
  else queue(id, { ok: true, bytes: buffer.toString('base64') });
}

globalThis.window = globalThis;
globalThis.top = globalThis;
globalThis.location = { origin: 'wynd-page://localhost', protocol: 'wynd-page:', hostname: 'localhost' };
globalThis.document = { baseURI: 'wynd-page://localhost/index.html' };
globalThis.dispatchEvent = () => true;
globalThis.__WYND_SHELL_TRANSPORT__ = async (message) => {
  calls.push(message);
  const args = message.json;
  switch (message.command) {
    case 'shell:channel|collect': {
      const queued = queues.get(args.id) || [];
      return queued.length ? queued.shift() : { ok: true, json: null };
    }
    case 'shell:event|listen':
      listened.push(args.event);
      return { ok: true, json: null };
    case 'runtime_fetch': {
      const description = JSON.parse(decodeURIComponent(message.headers['wynd-runtime-request']));
      const match = /^__WYND_CHANNEL__:(\d+)$/.exec(description.channel);
      if (!match) return { ok: false, json: 'The channel reference is not valid.' };
      const id = Number(match[1]);
      http.get(description.url, { agent: false }, (response) => {
        sendJson(id, { type: 'head', status: response.statusCode, statusText: response.statusMessage,
          headers: [['content-type', response.headers['content-type']]] });
        response.on('data', (chunk) => sendBytes(id, chunk));
        response.on('end', () => sendJson(id, { type: 'end' }));
      });
      return { ok: true, json: 41 };
    }
    case 'screen_recording_read':
      return { ok: false, json: { kind: 'denied', message: 'Screen Recording is off.', code: 3 } };
    case 'link_read':
      return { ok: true, json: null };
    default:
      return { ok: false, json: `Command ${message.command} not found` };
  }
};
vm.runInThisContext(shellScript);
vm.runInThisContext(bootstrap);

const cases = [
  ['a relayed fetch streams its raw chunks through a real channel', async () => {
    const response = await fetch(`${base}/big`);
    check(response.status === 200, 'status');
    const text = await response.text();
    check(text.length === 100000 && /^x+$/.test(text), 'body length ' + text.length);
    const sent = calls.find((c) => c.command === 'runtime_fetch');
    check(typeof sent.bytes === 'string' && sent.json === undefined, 'the body did not travel as raw bytes');
  }],
  ['chunks that arrive as JSON arrays are read too', async () => {
    bytesAsJson = true;
    const response = await fetch(`${base}/small`);
    check((await response.text()) === 'hello runtime', 'body');
    bytesAsJson = false;
  }],
  ['a command failure record reaches the page as an Error with its fields', async () => {
    let error;
    try {
      await window.__WYND_SCREEN_RECORDING__.read();
    } catch (caught) {
      error = caught;
    }
    check(error instanceof Error, 'not an Error: ' + error);
    check(error.message === 'Screen Recording is off.' && error.kind === 'denied' && error.code === 3, JSON.stringify(error));
  }],
  ['opened links arrive through the shell event listener', async () => {
    const seen = [];
    window.__WYND_LINKS__.onOpen((url) => seen.push(url));
    await window.__WYND_LINKS__.read();
    check(listened.length === 1 && listened[0] === 'wynd://link', 'listened: ' + listened.join());
    window.__WYND_SHELL__.__event('wynd://link', { url: 'wynd://open/x' });
    check(seen.length === 1 && seen[0] === 'wynd://open/x', JSON.stringify(seen));
  }],
];

for (const [name, body] of cases) {
  let timer;
  try {
    await Promise.race([body(), new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error('did not settle within 60000 ms')), 60000);
    })]);
    report(name, true);
  } catch (error) {
    report(name, false, error && error.stack ? error.stack : error);
  } finally {
    clearTimeout(timer);
  }
}
server.closeAllConnections();
server.close();
process.exitCode = failed ? 1 : 0;
