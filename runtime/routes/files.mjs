// The working-folder file routes behind the desktop's `wynd-file` scheme:
//   GET|HEAD /v1/{conversations|projects|board-links}/{id}/files?path=…
//   GET|HEAD /v1/{scope}/{id}/files/playback?path=…&copy=…
//   GET|HEAD /v1/conversations/{id}/files/poster/still?path=…
// Files live in <root>/<scope>/<id>/<path>, root being WYND_STANDIN_FILES
// (default: the folder `files` in the working directory). The desktop passes
// `path` unchanged, so it is confined here: no `..` segment, no absolute
// path, no NUL, and no symbolic link that leads out of the folder.
// Answers carry ETag, honour If-None-Match (304) and one Range (206/416).
// The stand-in does not resize images or extract stills: it serves the file.
//
// Test controls:
//   POST /test/files/config {chunked, hold}  chunked: no content-length;
//                                            hold: answers wait for release
//   POST /test/files/release {count}         lets `count` held answers go (all
//                                            when absent)
//   GET  /test/files/requests                every file request seen:
//                                            {method, path, search, range,
//                                             ifNoneMatch}
//   GET  /test/files/stats                   {active, held}
import fs from "node:fs";
import path from "node:path";

const TYPES = {
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".jpeg": "image/jpeg",
  ".gif": "image/gif",
  ".webp": "image/webp",
  ".svg": "image/svg+xml",
  ".mp4": "video/mp4",
  ".webm": "video/webm",
  ".mov": "video/quicktime",
  ".mp3": "audio/mpeg",
  ".wav": "audio/wav",
  ".pdf": "application/pdf",
  ".txt": "text/plain; charset=utf-8",
  ".json": "application/json",
};

function rootFolder() {
  return process.env.WYND_STANDIN_FILES || path.join(process.cwd(), "files");
}

// The real path of `rel` inside the scope's folder, or {refused} / {missing}.
function confine(scope, id, rel) {
  if (typeof rel !== "string" || rel.length === 0 || rel.includes("\0")) return { refused: true };
  if (path.isAbsolute(rel) || /^[A-Za-z]:/.test(rel) || rel.startsWith("\\")) return { refused: true };
  if (rel.split(/[\\/]/).some((segment) => segment === "..")) return { refused: true };
  const folder = path.join(rootFolder(), scope, id);
  let realFolder;
  let realTarget;
  try {
    realFolder = fs.realpathSync(folder);
    realTarget = fs.realpathSync(path.join(folder, rel));
  } catch {
    return { missing: true };
  }
  if (!realTarget.startsWith(realFolder + path.sep)) return { refused: true };
  return { file: realTarget };
}

function etagOf(stat) {
  return `"${stat.size.toString(16)}-${Math.floor(stat.mtimeMs).toString(16)}"`;
}

function matches(ifNoneMatch, etag) {
  if (!ifNoneMatch) return false;
  return ifNoneMatch
    .split(",")
    .map((t) => t.trim().replace(/^W\//, ""))
    .some((t) => t === "*" || t === etag);
}

// One byte range of a file of `size` bytes: {start, end}, {unsatisfiable} or null (ignore).
function byteRange(header, size) {
  if (!header) return null;
  const m = /^bytes=(\d*)-(\d*)$/.exec(header.trim());
  if (!m || (m[1] === "" && m[2] === "")) return null;
  if (m[1] === "") {
    const n = Number(m[2]);
    if (n === 0 || size === 0) return { unsatisfiable: true };
    return { start: Math.max(0, size - n), end: size - 1 };
  }
  const start = Number(m[1]);
  if (start >= size) return { unsatisfiable: true };
  const end = m[2] === "" ? size - 1 : Math.min(Number(m[2]), size - 1);
  if (end < start) return null;
  return { start, end };
}

function files(host) {
  host.state.files ??= { chunked: false, hold: false, held: [], active: 0, requests: [] };
  return host.state.files;
}

async function serve(req, res, ctx, scope, id) {
  const state = files(ctx.host);
  if (req.method !== "GET" && req.method !== "HEAD") return ctx.error(405, "Files are read with GET or HEAD.");
  state.requests.push({
    method: req.method,
    path: ctx.url.pathname,
    search: ctx.url.search,
    range: req.headers.range ?? null,
    ifNoneMatch: req.headers["if-none-match"] ?? null,
  });
  // The id names a folder: refuse anything that is not a plain id.
  if (!/^[A-Za-z0-9_-]{1,128}$/.test(id)) return ctx.error(404, "No such working folder.");
  state.active += 1;
  try {
    if (state.hold) {
      await new Promise((resolve) => {
        state.held.push(resolve);
        res.once("close", resolve);
      });
    }
    if (res.destroyed) return;
    const found = confine(scope, id, ctx.url.searchParams.get("path"));
    if (found.refused) return ctx.error(403, "That path is outside the working folder.");
    if (found.missing) return ctx.error(404, "No such file.");
    const stat = fs.statSync(found.file);
    if (!stat.isFile()) return ctx.error(404, "No such file.");

    const etag = etagOf(stat);
    const type = TYPES[path.extname(found.file).toLowerCase()] ?? "application/octet-stream";
    const common = {
      "accept-ranges": "bytes",
      "cache-control": "private, max-age=3600",
      "content-type": type,
      etag,
      "x-content-type-options": "nosniff",
    };
    if (matches(req.headers["if-none-match"], etag)) {
      res.writeHead(304, common);
      res.end();
      return;
    }
    const range = byteRange(req.headers.range, stat.size);
    if (range?.unsatisfiable) {
      res.writeHead(416, { ...common, "content-range": `bytes */${stat.size}` });
      res.end();
      return;
    }
    const start = range ? range.start : 0;
    const end = range ? range.end : stat.size - 1;
    const headers = { ...common };
    if (!state.chunked) headers["content-length"] = Math.max(0, end - start + 1);
    if (range) headers["content-range"] = `bytes ${start}-${end}/${stat.size}`;
    res.writeHead(range ? 206 : 200, headers);
    if (req.method === "HEAD" || stat.size === 0) {
      res.end();
      return;
    }
    await new Promise((resolve) => {
      const stream = fs.createReadStream(found.file, { start, end });
      stream.on("error", () => {
        res.destroy();
        resolve();
      });
      res.on("close", () => {
        stream.destroy();
        resolve();
      });
      stream.pipe(res);
    });
  } finally {
    state.active -= 1;
  }
}

export default function register(app) {
  app.route("*", /^\/v1\/(conversations|projects|board-links)\/([^/]+)\/files(?:\/playback)?$/, (req, res, ctx) =>
    serve(req, res, ctx, ctx.match[1], ctx.match[2]),
  );
  app.route("*", /^\/v1\/conversations\/([^/]+)\/files\/poster\/still$/, (req, res, ctx) =>
    serve(req, res, ctx, "conversations", ctx.match[1]),
  );

  app.route("POST", "/test/files/config", async (req, res, ctx) => {
    const state = files(ctx.host);
    const body = JSON.parse((await ctx.body()).toString("utf8") || "{}");
    if ("chunked" in body) state.chunked = Boolean(body.chunked);
    if ("hold" in body) state.hold = Boolean(body.hold);
    ctx.json(200, { chunked: state.chunked, hold: state.hold });
  });
  app.route("POST", "/test/files/release", async (req, res, ctx) => {
    const state = files(ctx.host);
    const body = JSON.parse((await ctx.body()).toString("utf8") || "{}");
    const count = typeof body.count === "number" ? body.count : state.held.length;
    const released = state.held.splice(0, count);
    for (const resolve of released) resolve();
    ctx.json(200, { released: released.length });
  });
  app.route("GET", "/test/files/requests", async (req, res, ctx) => {
    ctx.json(200, files(ctx.host).requests);
  });
  app.route("GET", "/test/files/stats", async (req, res, ctx) => {
    const state = files(ctx.host);
    ctx.json(200, { active: state.active, held: state.held.length });
  });
}
