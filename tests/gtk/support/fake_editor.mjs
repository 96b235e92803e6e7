// A fake canvas editor for the pane's tests: an HTTPS server with the
// test's certificate, reached through an HTTP proxy that tunnels every
// CONNECT to it whatever host was asked (the editor's hosts exist nowhere
// else). Prints the proxy's address as its first line, then one line per
// request: {"host", "path"}, and one per thing its pages report.
//
//   node fake_editor.mjs <certificate.pem> <key.pem> [<ticket>]
//
// Routes: /projects/<name> a page filled with one colour (#00ff00) holding
// the links the tests follow and a tool registry on `navigator.modelContext`;
// /projects/guarded-<name> the same once signed in, else a redirect to
// /sign-in; /sign-in the sign-in page with a sign-in library on
// `window.Clerk`; /broken answers 503; /notes.txt a small text file;
// /export.bin 5,000 bytes of a type no page shows (byte i is (13i + 1) mod
// 256); any path on the host "ui.marlo.test" a plain page of another site;
// anything else 404.
//
// A project page's `exportBoard()` saves a file it makes itself, as the
// editor's exports do: a blob of 70,000 bytes (byte i is (31i + 7) mod 256)
// through a link with the download attribute "board.bin"; `openBoard()`
// goes to a page it makes itself, a blob: address it asks no download for.
// Its other download links: "data-export" (a data: address), "plain-blob"
// (a blob: address of the page's host over http, which no page here can
// make).
//
// The registry lists some canvas tools and one other tool; every call is
// reported as {"call": {"name", "arguments"}} before it is answered (not
// on a project named quiet-<name>, which answers the same unreported):
// - marlo_focus_nodes: applied for the block "n1"; "no measured size"
//   for "n-later"; refused for any other;
// - marlo_get_node_details: a card with an output for each asked id, in
//   the order asked, for the page's project;
// - marlo_get_canvas (declares expected_project_id): the arguments it got,
//   with the page's project.
// The sign-in library is loaded 300 ms after the page; redeeming a ticket
// reports {"ticket": "expected"} when it is the <ticket> given, else
// {"ticket": "other"} (the ticket itself is never printed), and a
// "complete" attempt signs the browser in (a session cookie); `setActive`
// reports {"active": <session>}.
import { readFileSync } from 'node:fs';
import https from 'node:https';
import http from 'node:http';
import net from 'node:net';

const [certificate, key, ticket] = process.argv.slice(2);
const OTHER_SITE = 'ui.marlo.test';
const report = (value) => process.stdout.write(JSON.stringify(value) + '\n');

// The editor's tool registry: what a canvas page registers.
const registry = `<script>
(() => {
  const project = location.pathname.split('/')[2];
  const schema = (extra) => ({ type: 'object', properties: { ids: { type: 'array' }, ...extra } });
  const tools = [
    { name: 'marlo_get_canvas', description: 'The canvas.', inputSchema: schema({ expected_project_id: { type: 'string' } }) },
    { name: 'other_tool', description: 'Not a canvas tool.', inputSchema: schema({}) },
    { name: 'marlo_focus_nodes', description: 'Focus nodes.', inputSchema: schema({ duration_ms: { type: 'number' } }) },
    { name: 'marlo_get_node_details', description: 'Node details.', inputSchema: schema({}) },
  ];
  const answer = (payload) => ({ content: [{ type: 'text', text: JSON.stringify(payload) }] });
  const respond = (name, args) => {
    if (name === 'marlo_focus_nodes') {
      const id = args.ids[0];
      if (id === 'n1') return { structuredContent: { applied: true } };
      if (id === 'n-later') return answer({ reason: 'Canvas has no measured size yet' });
      return answer({ applied: false, reason: 'Unknown block' });
    }
    if (name === 'marlo_get_node_details') {
      return answer({ ok: true, project_id: 'prj_' + project,
        cards: args.ids.map((id) => ({ node_id: id, output: { asset_id: 'asset-' + id, url: 'https://cdn.test/' + id } })) });
    }
    return { structuredContent: { ok: true, project_id: project, got: args } };
  };
  const modelContext = {
    async listTools() { return tools; },
    async callTool({ name, arguments: args }) {
      if (!project.startsWith('quiet-')) {
        await fetch('/report', { method: 'POST', body: JSON.stringify({ call: { name, arguments: args } }) });
      }
      return respond(name, args);
    },
  };
  Object.defineProperty(navigator, 'modelContext', { value: modelContext, configurable: true });
})();
</script>`;

// The sign-in page and its library.
const signInPage = `<!doctype html><html><head><meta charset="utf-8"><title>Sign in</title>
<style>html,body{margin:0;height:100%;background:#0000ff}</style><script>
setTimeout(() => {
  const post = async (path, body) => (await fetch(path, { method: 'POST', body: JSON.stringify(body) })).json();
  window.Clerk = {
    loaded: true,
    user: null,
    client: { signIn: { create: (attempt) => post('/sign-in/ticket', attempt) } },
    setActive: (active) => post('/sign-in/active', active),
  };
}, 300);
</script></head><body>sign in</body></html>`;

const signedIn = (request) => /(?:^|;\s*)session=ok(?:;|$)/.test(request.headers.cookie ?? '');
const body = (request) => new Promise((resolve) => {
  let text = '';
  request.setEncoding('utf8');
  request.on('data', (chunk) => { text += chunk; });
  request.on('end', () => resolve(text));
});


const page = `<!doctype html><html><head><meta charset="utf-8"><title>Canvas</title>
<style>html,body{margin:0;height:100%;background:#00ff00}a{display:block;width:10px;height:10px}</style>${registry}</head>
<body><a id="plain" href="http://editor.marlo.test/projects/plain"></a>
<a id="broken" href="/broken"></a>
<a id="notes" href="/notes.txt" download="notes.txt"></a>
<a id="binary" href="/export.bin"></a>
<a id="data-export" href="data:text/plain;base64,ZGF0YSBleHBvcnQK" download="data.txt"></a>
<a id="plain-blob" download="plain.txt"></a>
<script>
document.getElementById('plain-blob').href = 'blob:http://' + location.host + '/5a0b4c7e-0000-4000-8000-000000000000';
window.exportBoard = () => {
  const bytes = Uint8Array.from({ length: 70000 }, (_, i) => (i * 31 + 7) % 256);
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  link.download = 'board.bin';
  document.body.appendChild(link);
  link.click();
};
window.openBoard = () => {
  location.href = URL.createObjectURL(new Blob(['<!doctype html><body>board</body>'], { type: 'text/html' }));
};
</script></body></html>`;

const otherSite = `<!doctype html><html><head><meta charset="utf-8"><title>Other</title></head><body>other</body></html>`;

const editor = https.createServer({ cert: readFileSync(certificate), key: readFileSync(key) }, async (request, response) => {
  const path = request.url;
  const host = (request.headers.host ?? '').replace(/:\d+$/, '');
  process.stdout.write(JSON.stringify({ host: request.headers.host ?? '', path }) + '\n');
  if (host === OTHER_SITE) {
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
    response.end(otherSite);
  } else if (path.startsWith('/projects/guarded-') && !signedIn(request)) {
    response.writeHead(302, { location: '/sign-in', 'cache-control': 'no-store' });
    response.end();
  } else if (path.startsWith('/projects/')) {
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
    response.end(page);
  } else if (path === '/sign-in' || path.startsWith('/sign-in?')) {
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
    response.end(signInPage);
  } else if (path === '/sign-in/ticket' && request.method === 'POST') {
    const attempt = JSON.parse(await body(request));
    const expected = attempt.strategy === 'ticket' && typeof ticket === 'string' && attempt.ticket === ticket;
    report({ ticket: expected ? 'expected' : 'other' });
    const headers = { 'content-type': 'application/json' };
    if (expected) headers['set-cookie'] = 'session=ok; Path=/; Secure; HttpOnly';
    response.writeHead(200, headers);
    response.end(JSON.stringify(expected ? { status: 'complete', createdSessionId: 'sess_1' } : { status: 'needs_first_factor' }));
  } else if (path === '/sign-in/active' && request.method === 'POST') {
    report({ active: JSON.parse(await body(request)).session });
    response.writeHead(200, { 'content-type': 'application/json' });
    response.end('{}');
  } else if (path === '/report' && request.method === 'POST') {
    report(JSON.parse(await body(request)));
    response.writeHead(204);
    response.end();
  } else if (path === '/broken') {
    response.writeHead(503, { 'content-type': 'text/html; charset=utf-8' });
    response.end('<!doctype html><body style="background:#ff00ff">unavailable</body>');
  } else if (path === '/notes.txt') {
    response.writeHead(200, { 'content-type': 'text/plain' });
    response.end('canvas notes\n');
  } else if (path === '/export.bin') {
    response.writeHead(200, { 'content-type': 'application/x-wynd-test-export' });
    response.end(Buffer.from(Uint8Array.from({ length: 5000 }, (_, i) => (i * 13 + 1) % 256)));
  } else {
    response.writeHead(404);
    response.end();
  }
});

const proxy = http.createServer((request, response) => {
  // Plain HTTP goes nowhere.
  process.stdout.write(JSON.stringify({ host: request.headers.host ?? '', path: request.url, plain: true }) + '\n');
  response.writeHead(502);
  response.end();
});
proxy.on('connect', (request, client, head) => {
  const upstream = net.connect(editor.address().port, '127.0.0.1', () => {
    client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
    if (head.length) upstream.write(head);
    upstream.pipe(client);
    client.pipe(upstream);
  });
  upstream.on('error', () => client.destroy());
  client.on('error', () => upstream.destroy());
});

editor.listen(0, '127.0.0.1', () => {
  proxy.listen(0, '127.0.0.1', () => {
    process.stdout.write(`http://127.0.0.1:${proxy.address().port}\n`);
  });
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
