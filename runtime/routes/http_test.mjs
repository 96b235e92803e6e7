// Routes for tests of the desktop's HTTP bridge: they answer in the odd ways
// a real runtime might (odd statuses, slow heads, bodies cut short, very
// large or endless bodies, event streams).
//
//   *    /test/echo                 {method, path, search, headers: rawHeaders
//                                   pairs, bodyLength, bodySha256}
//   *    /test/answer?status=N&type=T&body=B&delayMs=D
//                                   status N with body B (text) of type T,
//                                   after D ms before the head
//   GET  /test/redirect             302 to /health
//   GET  /test/headers              repeated set-cookie, an upgrade header,
//                                   keep-alive and chunked transfer
//   *    /test/stream?chunks=N&size=S&delayMs=D
//                                   N chunks of S bytes ('a'..), D ms apart
//   GET  /test/sse?count=N          text/event-stream, ids after last-event-id
//   GET  /test/cut?bytes=N          declares 2N bytes, sends N, closes
//   GET  /test/large?bytes=N        N bytes (content-length set), fast
//   GET  /test/early-hints          103 with a link header, then 200
//   GET  /test/hang                 never answers (until the client leaves)
import crypto from "node:crypto";

function number(url, key, fallback) {
  const raw = url.searchParams.get(key);
  if (raw === null) return fallback;
  const value = Number(raw);
  return Number.isFinite(value) ? value : fallback;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Writes `total` bytes from a repeating pattern, honouring back-pressure.
async function pump(res, total) {
  const block = Buffer.alloc(1 << 20);
  for (let i = 0; i < block.length; i++) block[i] = i % 251;
  let left = total;
  while (left > 0) {
    if (res.destroyed) return;
    const n = Math.min(left, block.length);
    const more = res.write(n === block.length ? block : block.subarray(0, n));
    left -= n;
    if (!more) {
      await new Promise((resolve) => {
        const done = () => {
          res.off("drain", done);
          res.off("close", done);
          resolve();
        };
        res.once("drain", done);
        res.once("close", done);
      });
    }
  }
  res.end();
}

export default function register(app) {
  app.route("*", "/test/echo", async (req, res, ctx) => {
    const body = await ctx.body();
    const headers = [];
    for (let i = 0; i < req.rawHeaders.length; i += 2) {
      headers.push([req.rawHeaders[i], req.rawHeaders[i + 1]]);
    }
    ctx.json(200, {
      method: req.method,
      path: ctx.url.pathname,
      search: ctx.url.search,
      headers,
      bodyLength: body.length,
      bodySha256: crypto.createHash("sha256").update(body).digest("hex"),
    });
  });

  app.route("*", "/test/answer", async (req, res, ctx) => {
    await ctx.body();
    const status = number(ctx.url, "status", 200);
    const delay = number(ctx.url, "delayMs", 0);
    if (delay > 0) await sleep(delay);
    if (res.destroyed) return;
    const text = ctx.url.searchParams.get("body") ?? "";
    const type = ctx.url.searchParams.get("type") ?? "application/json";
    const headers = { "content-type": type };
    if (status === 204 || status === 304) {
      res.writeHead(status, headers);
      res.end();
      return;
    }
    const location = ctx.url.searchParams.get("location");
    if (location) headers.location = location;
    const body = Buffer.from(text);
    headers["content-length"] = body.length;
    res.writeHead(status, headers);
    res.end(body);
  });

  app.route("GET", "/test/redirect", async (req, res) => {
    res.writeHead(302, { location: "/health", "content-length": 0 });
    res.end();
  });

  app.route("GET", "/test/headers", async (req, res) => {
    res.setHeader("set-cookie", ["a=1; Path=/", "b=2; Path=/"]);
    res.setHeader("upgrade", "websocket");
    res.setHeader("x-odd", "caf\u00e9");
    res.setHeader("content-type", "text/plain");
    res.setHeader("keep-alive", "timeout=5");
    res.setHeader("connection", "keep-alive");
    res.writeHead(200);
    res.write("one,");
    res.end("two");
  });

  app.route("*", "/test/stream", async (req, res, ctx) => {
    const chunks = number(ctx.url, "chunks", 3);
    const size = number(ctx.url, "size", 4);
    const delay = number(ctx.url, "delayMs", 20);
    res.writeHead(200, { "content-type": "application/octet-stream" });
    for (let i = 0; i < chunks; i++) {
      if (res.destroyed) return;
      res.write(Buffer.alloc(size, 97 + (i % 26)));
      await sleep(delay);
    }
    res.end();
  });

  app.route("GET", "/test/sse", async (req, res, ctx) => {
    const count = number(ctx.url, "count", 3);
    const after = Number(req.headers["last-event-id"] ?? "0") || 0;
    res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache" });
    for (let i = 1; i <= count; i++) {
      if (res.destroyed) return;
      res.write(`id: ${after + i}\ndata: event ${after + i}\n\n`);
      await sleep(10);
    }
    res.end();
  });

  app.route("GET", "/test/cut", async (req, res, ctx) => {
    const bytes = number(ctx.url, "bytes", 1000);
    res.writeHead(200, { "content-type": "application/octet-stream", "content-length": bytes * 2 });
    res.write(Buffer.alloc(bytes, 120), () => {
      setTimeout(() => res.socket?.destroy(), 20);
    });
  });

  app.route("GET", "/test/large", async (req, res, ctx) => {
    const bytes = number(ctx.url, "bytes", 1 << 20);
    res.writeHead(200, { "content-type": "application/octet-stream", "content-length": bytes });
    await pump(res, bytes);
  });

  app.route("GET", "/test/early-hints", async (req, res) => {
    res.writeEarlyHints({ link: "</style.css>; rel=preload; as=style" });
    await sleep(10);
    res.writeHead(200, { "content-type": "text/plain", "content-length": 5 });
    res.end("hints");
  });

  app.route("GET", "/test/hang", async (req, res) => {
    await new Promise((resolve) => res.once("close", resolve));
  });
}
