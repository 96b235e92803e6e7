// Runs the page bootstrap script, as the desktop composes it, against a fake
// shell page interface and real loopback HTTP servers, and checks what pages
// rely on: the fetch shim, the command error mapping, the bridges and the
// connection guard.
//
//   node bootstrap_harness.mjs <expect.json>
//
// expect.json: {"main": <script path>, "variant": <script path>,
//               "connection": {...}, "migration": ..., "startupError": "...",
//               "remoteOrigin": "...", "nativeGlass": bool}
// Prints one JSON line per case ({"case", "ok", "detail"}) and exits 1 when a
// case failed.

import fs from 'node:fs';
import http from 'node:http';
import vm from 'node:vm';

const expect = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const mainScript = fs.readFileSync(expect.main, 'utf8');
const variantScript = fs.readFileSync(expect.variant, 'utf8');

let failed = false;
function report(name, ok, detail = '') {
  if (!ok) failed = true;
  console.log(JSON.stringify({ case: name, ok, detail: String(detail) }));
}
function check(condition, message) {
  if (!condition) throw new Error(message);
}
const tick = () => new Promise((resolve) => setImmediate(resolve));
async function until(predicate, what) {
  const deadline = Date.now() + 30000;
  while (Date.now() < deadline) {
    if (predicate()) return;
    await new Promise((resolve) => setTimeout(resolve, 2));
  }
  if (predicate()) return;
  throw new Error('timed out waiting for ' + what);
}
async function rejection(promise) {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  throw new Error('expected a rejection');
}

// ---- loopback servers ------------------------------------------------------
function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}
const held = [];
const runtime = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (chunk) => chunks.push(chunk));
  req.on('end', () => {
    const size = chunks.reduce((n, c) => n + c.length, 0);
    switch (req.url) {
      case '/text':
        res.writeHead(200, { 'content-type': 'text/plain', 'x-test': 'yes' });
        res.end('hello runtime');
        return;
      case '/empty':
        res.writeHead(204);
        res.end();
        return;
      case '/redirect':
        res.writeHead(302, { location: '/text' });
        res.end();
        return;
      case '/stream':
        res.writeHead(200, { 'content-type': 'text/event-stream' });
        res.write('first');
        held.push(res);
        return;
      default:
        res.writeHead(200, { 'content-type': 'application/json' });
        res.end(JSON.stringify({ method: req.method, size }));
    }
  });
});
const other = http.createServer((req, res) => {
  res.writeHead(200, { 'content-type': 'text/plain' });
  res.end('served by the page');
});
const runtimePort = await listen(runtime);
const otherPort = await listen(other);
const base = `http://127.0.0.1:${runtimePort}`;

// ---- the fake shell page interface ---------------------------------------
const calls = [];
const channels = new Map();
const inFlight = new Map();
const eventListeners = [];
let nextChannel = 0;
let nextId = 100;
let lateId = null;

class Channel {
  constructor() {
    this.id = ++nextChannel;
    this.onmessage = null;
    channels.set(this.id, this);
  }
  toJSON() {
    return `__WYND_CHANNEL__:${this.id}`;
  }
}
function post(channelId, message) {
  setImmediate(() => {
    const channel = channels.get(channelId);
    if (channel && channel.onmessage) channel.onmessage(message);
  });
}
function copy(buffer) {
  return buffer.buffer.slice(buffer.byteOffset, buffer.byteOffset + buffer.byteLength);
}

// Answers of the other commands: a resolved value, or {reject: value}.
const answers = new Map();

// The desktop's side of `runtime_fetch`: the target rule (only the runtime's
// origin), then either a scripted answer or a real relay over loopback HTTP.
function runtimeFetch(body, options) {
  const header = options && options.headers ? options.headers['wynd-runtime-request'] : undefined;
  const description = JSON.parse(decodeURIComponent(header));
  const channelId = Number(String(description.channel).split(':')[1]);
  const url = new URL(description.url);
  if (url.origin !== base) return Promise.resolve(null);
  const path = url.pathname;
  if (path === '/refused') return Promise.reject('The runtime does not take a x-request-id header from a page.');
  const id = ++nextId;
  const synthetic = {
    '/synthetic/101': [{ type: 'head', status: 101, statusText: 'Switching Protocols', headers: [] }],
    '/synthetic/103': [{ type: 'head', status: 103, statusText: 'Early Hints', headers: [] }],
    '/synthetic/end-first': [{ type: 'end' }],
    '/synthetic/error': [{ type: 'error', message: "Wynd's runtime did not answer." }],
    '/synthetic/error-empty': [{ type: 'error', message: '' }],
    '/synthetic/garbage': [{ type: 'surprise' }],
    '/synthetic/head-only-204': [{ type: 'head', status: 204, statusText: 'No Content', headers: [] }],
    '/synthetic/json-chunks': [
      { type: 'head', status: 200, statusText: 'OK', headers: [['content-type', 'text/plain']] },
      [104, 105],
      { type: 'end' },
    ],
    '/synthetic/late': [],
  }[path];
  if (synthetic !== undefined) {
    synthetic.forEach((message) => post(channelId, message));
    if (path === '/synthetic/late') {
      return new Promise((resolve) => {
        lateId = (value) => resolve(value);
      });
    }
    return Promise.resolve(id);
  }
  // A connection of its own per request: a kept-alive connection that the
  // server closes after its idle time just as the next request reuses it
  // resets that request.
  const request = http.request(url, {
    method: description.method,
    headers: Object.fromEntries(description.headers),
    agent: false,
  });
  inFlight.set(id, request);
  request.on('response', (response) => {
    const headers = [];
    for (let i = 0; i < response.rawHeaders.length; i += 2) {
      const name = response.rawHeaders[i].toLowerCase();
      if (!['transfer-encoding', 'connection', 'keep-alive'].includes(name)) headers.push([name, response.rawHeaders[i + 1]]);
    }
    post(channelId, { type: 'head', status: response.statusCode, statusText: response.statusMessage, headers });
    response.on('data', (chunk) => post(channelId, copy(chunk)));
    response.on('end', () => post(channelId, { type: 'end' }));
    response.on('error', (error) => post(channelId, { type: 'error', message: 'Runtime request failed: ' + error.message }));
  });
  request.on('error', (error) => post(channelId, { type: 'error', message: 'Runtime request failed: ' + error.message }));
  request.end(description.method === 'POST' ? Buffer.from(body) : undefined);
  return Promise.resolve(id);
}

const shell = {
  invoke(command, args, options) {
    calls.push({ command, args, options });
    if (command === 'runtime_fetch') return runtimeFetch(args, options);
    if (command === 'runtime_fetch_abort') {
      const request = inFlight.get(args.id);
      if (request) request.destroy();
      return Promise.resolve(null);
    }
    const answer = answers.get(command);
    if (answer === undefined) return Promise.reject(`Command ${command} not found`);
    return 'reject' in answer ? Promise.reject(answer.reject) : Promise.resolve(answer.resolve);
  },
  Channel,
  listen(event, handler) {
    eventListeners.push({ event, handler });
    return Promise.resolve(() => {});
  },
};

// ---- the connection guard and the conditional pieces (fresh contexts) -----
function runInPage(script, origin, { top = true } = {}) {
  const parsed = new URL(origin);
  const events = [];
  const page = {
    console,
    location: { origin, protocol: parsed.protocol, hostname: parsed.hostname },
    document: { baseURI: origin + '/' },
    dispatchEvent: (event) => events.push(event.type),
    Event,
    CustomEvent,
  };
  page.window = page;
  page.top = top ? page : {};
  vm.createContext(page);
  vm.runInContext(script, page);
  return { page, events };
}

const guardCases = [
  ['own page', 'wynd-page://localhost', true, true],
  ['own page alias', 'http://wynd-page.localhost', true, true],
  ['active remote interface', expect.remoteOrigin, true, true],
  ['other remote origin', 'https://evil.example', true, false],
  ['loopback development port', 'http://127.0.0.1:5173', true, false],
  ['remote origin on another port', expect.remoteOrigin + ':8443', true, false],
  ['own page inside a frame', 'wynd-page://localhost', false, false],
];
for (const [name, origin, top, receives] of guardCases) {
  try {
    const { page } = runInPage(mainScript, origin, { top });
    if (receives) {
      check(JSON.stringify(page.__WYND_CONNECTION__) === JSON.stringify(expect.connection), 'connection missing or wrong');
      check(JSON.stringify(page.__WYND_IDENTITY_MIGRATION__) === JSON.stringify(expect.migration), 'migration missing');
    } else {
      check(page.__WYND_CONNECTION__ === undefined, 'the connection reached the page');
      check(page.__WYND_IDENTITY_MIGRATION__ === undefined, 'the migration value reached the page');
    }
    check(typeof page.__WYND_INVOKE__ === 'function', 'the command wrapper is missing');
    report(`connection guard: ${name}`, true);
  } catch (error) {
    report(`connection guard: ${name}`, false, error.message);
  }
}

try {
  const { page, events } = runInPage(mainScript, 'wynd-page://localhost');
  check(typeof page.__WYND_SKIN__ === 'object', 'no interface bridge with alphaUi');
  check(page.__WYND_HISTORY_COPY__ === undefined, 'history copy marked without a copy');
  check(page.__WYND_ISLANDS__.nativeGlass === expect.nativeGlass, 'nativeGlass flag');
  check(events.length === 0, 'unexpected events: ' + events.join());
  for (const name of ['RUNTIME', 'DESKTOP', 'SCREEN_RECORDING', 'AUTOMATION', 'NOTIFICATION_PERMISSION',
    'FOLDER_ACCESS', 'ACCESSIBILITY', 'LINKS', 'ISLANDS', 'FEEDBACK', 'APPEARANCE', 'NETWORK']) {
    check(typeof page[`__WYND_${name}__`] === 'object', `__WYND_${name}__ missing`);
  }
  check(typeof page.__WYND_DESKTOP__.completeIdentityMigration === 'function', 'desktop members missing');
  report('bridges of a page with alphaUi and no history copy', true);
} catch (error) {
  report('bridges of a page with alphaUi and no history copy', false, error.message);
}
try {
  const { page, events } = runInPage(variantScript, 'wynd-page://localhost');
  check(page.__WYND_SKIN__ === undefined, 'interface bridge without alphaUi');
  check(page.__WYND_HISTORY_COPY__ === true, 'history copy not marked');
  check(events.length === 1 && events[0] === 'wynd:history-copy', 'events: ' + events.join());
  check(page.__WYND_STARTUP_ERROR__ === expect.startupError, 'startup error text');
  check(page.__WYND_CONNECTION__ === undefined, 'connection without a connection prefix');
  report('history copy and startup error page', true);
} catch (error) {
  report('history copy and startup error page', false, error.message);
}

// ---- the main page: this realm --------------------------------------------
const realFetch = globalThis.fetch;
const pageFetches = [];
globalThis.fetch = function (input, init) {
  pageFetches.push(input instanceof Request ? input.url : String(input));
  return realFetch(input, init);
};
globalThis.window = globalThis;
globalThis.top = globalThis;
globalThis.location = { origin: 'wynd-page://localhost', protocol: 'wynd-page:', hostname: 'localhost' };
globalThis.document = { baseURI: `${base}/app/` };
const dispatched = [];
globalThis.dispatchEvent = (event) => dispatched.push(event.type);
globalThis.__WYND_SHELL__ = shell;
vm.runInThisContext(mainScript);

const fetchCalls = () => calls.filter((c) => c.command === 'runtime_fetch');
const abortCalls = () => calls.filter((c) => c.command === 'runtime_fetch_abort');
function description(call) {
  return JSON.parse(decodeURIComponent(call.options.headers['wynd-runtime-request']));
}

const cases = [];
function test(name, body) {
  cases.push([name, body]);
}

test('a loopback GET is relayed and streamed', async () => {
  const before = fetchCalls().length;
  const response = await fetch(`${base}/text`, { headers: { Accept: 'text/plain' } });
  check(fetchCalls().length === before + 1, 'runtime_fetch not called');
  const sent = description(fetchCalls().at(-1));
  check(/^__WYND_CHANNEL__:\d+$/.test(sent.channel), 'channel reference ' + sent.channel);
  check(sent.method === 'GET' && sent.url === `${base}/text`, 'method or url');
  check(JSON.stringify(sent.headers) === JSON.stringify([['accept', 'text/plain']]), 'headers ' + JSON.stringify(sent.headers));
  check(fetchCalls().at(-1).args.byteLength === 0, 'GET carried a body');
  check(response.status === 200 && response.statusText === 'OK', 'status');
  check(response.headers.get('x-test') === 'yes', 'header');
  check(response.url === `${base}/text`, 'url ' + response.url);
  check((await response.text()) === 'hello runtime', 'body');
});

test('localhost and relative URLs are taken over', async () => {
  const before = fetchCalls().length;
  await fetch(`http://localhost:${runtimePort}/other`).then((r) => r.text()).catch(() => {});
  const response = await fetch('../text');
  check(fetchCalls().length === before + 2, 'not relayed');
  check(description(fetchCalls().at(-1)).url === `${base}/text`, 'relative URL not resolved against the base');
  check((await response.text()) === 'hello runtime', 'body');
});

test('https, IPv6 loopback and other hosts go to the page fetch', async () => {
  const before = fetchCalls().length;
  const pageBefore = pageFetches.length;
  for (const url of [`https://127.0.0.1:${otherPort}/x`, `http://[::1]:${otherPort}/x`, `http://127.0.0.2:${otherPort}/x`]) {
    await fetch(url).catch(() => {});
  }
  check(fetchCalls().length === before, 'relayed a request it must not take over');
  check(pageFetches.length === pageBefore + 3, 'page fetch not used: ' + pageFetches.slice(pageBefore).join());
});

test('without the shell invoke function or channels the page fetch is used', async () => {
  const before = fetchCalls().length;
  const pageBefore = pageFetches.length;
  globalThis.__WYND_SHELL__ = { invoke: shell.invoke };
  const noChannel = await fetch(`http://localhost:${otherPort}/x`);
  globalThis.__WYND_SHELL__ = undefined;
  const noShell = await fetch(`http://localhost:${otherPort}/x`);
  globalThis.__WYND_SHELL__ = shell;
  check(fetchCalls().length === before, 'relayed without a bridge');
  check(pageFetches.length === pageBefore + 2, 'page fetch not used');
  check((await noChannel.text()) === 'served by the page' && (await noShell.text()) === 'served by the page', 'bodies');
});

test('a null admission falls back to the page fetch of a copy', async () => {
  const pageBefore = pageFetches.length;
  const response = await fetch(`http://127.0.0.1:${otherPort}/fallback`, { method: 'POST', body: 'kept' });
  check(pageFetches.length === pageBefore + 1, 'page fetch not used');
  check((await response.text()) === 'served by the page', 'body');
});

test('a body over 4 MiB is refused before it is sent', async () => {
  const before = fetchCalls().length;
  const error = await rejection(fetch(`${base}/v1/projects`, { method: 'POST', body: new Uint8Array(4194305) }));
  check(error instanceof TypeError && error.message === 'The request body is too large for the runtime.', String(error));
  check(fetchCalls().length === before, 'sent anyway');
});

test('a body of exactly 4 MiB is sent as raw bytes', async () => {
  const response = await fetch(`${base}/v1/projects`, { method: 'POST', body: new Uint8Array(4194304) });
  check(fetchCalls().at(-1).args.byteLength === 4194304, 'payload size');
  check((await response.json()).size === 4194304, 'runtime got another size');
});

test('an attachment upload may be up to 64 MiB', async () => {
  const path = `${base}/v1/conversations/c1/attachments/data`;
  const response = await fetch(path, { method: 'POST', body: new Uint8Array(5 * 1024 * 1024) });
  check((await response.json()).size === 5 * 1024 * 1024, 'upload size');
  for (const url of [`${base}/v1/conversations/c1/attachments/data/`, `${base}/v1/conversations//attachments/data`]) {
    const error = await rejection(fetch(url, { method: 'POST', body: new Uint8Array(4194305) }));
    check(error instanceof TypeError, `${url} took a large body`);
  }
});

test('a status without a body resolves with a null body', async () => {
  const response = await fetch(`${base}/empty`);
  check(response.status === 204 && response.body === null, 'body ' + response.body);
  const headOnly = await fetch(`${base}/synthetic/head-only-204`);
  check(headOnly.status === 204 && headOnly.body === null, 'head-only');
});

for (const status of [101, 103]) {
  test(`an interim status ${status} rejects the fetch and cancels the request`, async () => {
    const abortsBefore = abortCalls().length;
    const error = await rejection(fetch(`${base}/synthetic/${status}`));
    check(error instanceof TypeError && error.message === `The runtime answered with an interim status ${status}.`, String(error));
    await until(() => abortCalls().length === abortsBefore + 1, 'runtime_fetch_abort');
  });
}

test('a redirect with redirect mode error is refused; otherwise it is passed on', async () => {
  const abortsBefore = abortCalls().length;
  const error = await rejection(fetch(`${base}/redirect`, { redirect: 'error' }));
  check(error instanceof TypeError && error.message === 'The runtime answered with a redirect.', String(error));
  await until(() => abortCalls().length === abortsBefore + 1, 'runtime_fetch_abort');
  const response = await fetch(`${base}/redirect`, { redirect: 'manual' });
  check(response.status === 302 && response.headers.get('location') === '/text', 'redirect not passed on');
});

test('an abort before the request id is known settles at once and cancels the id later', async () => {
  const controller = new AbortController();
  const abortsBefore = abortCalls().length;
  const pending = fetch(`${base}/synthetic/late`, { signal: controller.signal });
  await until(() => lateId !== null, 'the admission');
  controller.abort();
  const error = await rejection(pending);
  check(error.name === 'AbortError', String(error));
  check(abortCalls().length === abortsBefore, 'abort sent without an id');
  lateId(777);
  lateId = null;
  await until(() => abortCalls().length === abortsBefore + 1, 'runtime_fetch_abort');
  check(abortCalls().at(-1).args.id === 777, 'wrong id');
});

test('an abort after the head errors the body and cancels the request', async () => {
  const controller = new AbortController();
  const reason = new Error('page went away');
  const response = await fetch(`${base}/stream`, { signal: controller.signal });
  const reader = response.body.getReader();
  const first = await reader.read();
  check(new TextDecoder().decode(first.value) === 'first', 'first chunk');
  const abortsBefore = abortCalls().length;
  controller.abort(reason);
  const error = await rejection(reader.read());
  check(error === reason, 'body not errored with the reason: ' + error);
  check(abortCalls().length === abortsBefore + 1, 'runtime_fetch_abort not sent');
  held.forEach((res) => res.destroy());
});

test('an already aborted signal fails before anything is sent', async () => {
  const before = fetchCalls().length;
  const error = await rejection(fetch(`${base}/text`, { signal: AbortSignal.abort() }));
  check(error.name === 'AbortError', String(error));
  check(fetchCalls().length === before, 'sent anyway');
});

test('channel messages: end before head, errors and unreadable messages', async () => {
  const closed = await rejection(fetch(`${base}/synthetic/end-first`));
  check(closed instanceof TypeError && closed.message === 'The runtime closed the connection.', String(closed));
  const failedRequest = await rejection(fetch(`${base}/synthetic/error`));
  check(failedRequest instanceof TypeError && failedRequest.message === "Wynd's runtime did not answer.", String(failedRequest));
  const empty = await rejection(fetch(`${base}/synthetic/error-empty`));
  check(empty.message === 'Runtime request failed.', String(empty));
  const abortsBefore = abortCalls().length;
  const garbage = await rejection(fetch(`${base}/synthetic/garbage`));
  check(garbage instanceof TypeError && garbage.message === 'The host sent the page something it cannot read.', String(garbage));
  await until(() => abortCalls().length === abortsBefore + 1, 'runtime_fetch_abort');
});

test('an admission failure rejects with its text as a TypeError', async () => {
  const error = await rejection(fetch(`${base}/refused`));
  check(error instanceof TypeError, String(error));
  check(error.message === 'The runtime does not take a x-request-id header from a page.', error.message);
  check(error.cause === 'The runtime does not take a x-request-id header from a page.', 'cause');
});

test('chunks as JSON arrays are read and switch uploads to the small limit', async () => {
  const response = await fetch(`${base}/synthetic/json-chunks`);
  check((await response.text()) === 'hi', 'json chunks');
  const error = await rejection(fetch(`${base}/v1/conversations/c1/attachments/data`, {
    method: 'POST', body: new Uint8Array(5 * 1024 * 1024),
  }));
  check(error instanceof TypeError && error.message === 'The request body is too large for the runtime.', String(error));
});

test('__WYND_INVOKE__ turns an error record into an Error with its fields', async () => {
  answers.set('screen_recording_read', { reject: { kind: 'tooLarge', message: 'The file is too large.', limit: 5 } });
  const error = await rejection(window.__WYND_SCREEN_RECORDING__.read());
  check(error instanceof Error, 'not an Error');
  check(error.message === 'The file is too large.' && error.kind === 'tooLarge' && error.limit === 5, JSON.stringify(error));
});

test('__WYND_INVOKE__ turns a string failure into an Error without a kind', async () => {
  answers.set('automation_read', { reject: 'Only the active experimental UI may use this bridge.' });
  const error = await rejection(window.__WYND_AUTOMATION__.read('com.example.app'));
  check(error instanceof Error && error.message === 'Only the active experimental UI may use this bridge.', String(error));
  check(!('kind' in error), 'kind added');
  check(JSON.stringify(calls.at(-1).args) === JSON.stringify({ target: 'com.example.app' }), 'arguments');
});

test('bridges that call the shell directly pass failures on unchanged', async () => {
  const record = { kind: 'unavailable', message: 'No runtime.' };
  answers.set('runtime_connection', { reject: record });
  const error = await rejection(window.__WYND_RUNTIME__.read());
  check(error === record, 'not the raw reply');
});

test('links listen once and hand opened URLs to every listener', async () => {
  answers.set('link_read', { resolve: 'wynd://open/a' });
  const seen = [];
  const stop = window.__WYND_LINKS__.onOpen((url) => seen.push(url));
  check((await window.__WYND_LINKS__.read()) === 'wynd://open/a', 'link_read reply');
  const linkListeners = eventListeners.filter((l) => l.event === 'wynd://link');
  check(linkListeners.length === 1, 'listened ' + linkListeners.length + ' times');
  linkListeners[0].handler({ payload: { url: 'wynd://open/b' } });
  stop();
  linkListeners[0].handler({ payload: { url: 'wynd://open/c' } });
  check(JSON.stringify(seen) === JSON.stringify(['wynd://open/b']), JSON.stringify(seen));
  answers.set('link_read', { reject: { kind: 'x', message: 'm' } });
  const error = await rejection(window.__WYND_LINKS__.read());
  check(error instanceof Error && error.message === '[object Object]', String(error));
});

test('feedback pictures carry their PNG size', async () => {
  const header = [137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82, 0, 0, 2, 128, 0, 0, 1, 224];
  answers.set('capture_wynd', { resolve: header });
  const picture = await window.__WYND_FEEDBACK__.wynd();
  check(picture.width === 640 && picture.height === 480 && picture.bytes.byteLength === 24, JSON.stringify(picture));
});

// A case that never settles fails after 60 s instead of hanging the run (a
// generous bound: a loaded machine moves megabytes through the shim slowly).
function settleWithin(promise, ms) {
  let timer;
  const timeout = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`did not settle within ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

for (const [name, body] of cases) {
  try {
    await settleWithin(body(), 60000);
    report(name, true);
  } catch (error) {
    report(name, false, error && error.stack ? error.stack : error);
  }
}

runtime.closeAllConnections();
other.closeAllConnections();
runtime.close();
other.close();
process.exitCode = failed ? 1 : 0;
