// A fake canvas editor for the pane's tests: an HTTPS server with the
// test's certificate, reached through an HTTP proxy that tunnels every
// CONNECT to it whatever host was asked (the editor's hosts exist nowhere
// else). Prints the proxy's address as its first line, then one line per
// request: {"host", "path"}.
//
//   node fake_editor.mjs <certificate.pem> <key.pem>
//
// Routes: /projects/<name> a page filled with one colour (#00ff00) holding
// the links the tests follow; /broken answers 503; /notes.txt a small text
// file; anything else 404.
import { readFileSync } from 'node:fs';
import https from 'node:https';
import http from 'node:http';
import net from 'node:net';

const [certificate, key] = process.argv.slice(2);

const page = `<!doctype html><html><head><meta charset="utf-8"><title>Canvas</title>
<style>html,body{margin:0;height:100%;background:#00ff00}a{display:block;width:10px;height:10px}</style></head>
<body><a id="plain" href="http://editor.marlo.test/projects/plain"></a>
<a id="broken" href="/broken"></a>
<a id="notes" href="/notes.txt" download="notes.txt"></a></body></html>`;

const editor = https.createServer({ cert: readFileSync(certificate), key: readFileSync(key) }, (request, response) => {
  const path = request.url;
  process.stdout.write(JSON.stringify({ host: request.headers.host ?? '', path }) + '\n');
  if (path.startsWith('/projects/')) {
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
    response.end(page);
  } else if (path === '/broken') {
    response.writeHead(503, { 'content-type': 'text/html; charset=utf-8' });
    response.end('<!doctype html><body style="background:#ff00ff">unavailable</body>');
  } else if (path === '/notes.txt') {
    response.writeHead(200, { 'content-type': 'text/plain' });
    response.end('canvas notes\n');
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
