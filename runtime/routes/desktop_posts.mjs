// The routes the desktop itself POSTs to: update idleness, update-failure
// reports, release grants and attachment uploads.
//
// Tests steer the answers through host.state:
//   state.idle           the `idle` answer of update-idle (default true)
//   state.releaseGrants  the body of release-grants (default signed out); set
//                        it with POST /test/release-grants {status, body}
//                        (a text body is sent as it is, as JSON otherwise)
//   state.failureAnswers the statuses update-failure answers, in turn (then
//                        200); an entry {status, hold: true} waits until
//                        POST /test/update-failure-release. Set the list
//                        with POST /test/update-failure-answers [..]; every
//                        report received is kept with its authorization
//                        header and body text, read with
//                        GET /test/update-failures.
//   state.posts          every accepted POST of these routes is appended here
//                        as {path, contentType, bytes}; read it with
//                        GET /test/posts.
import crypto from "node:crypto";

function note(ctx, req, body) {
  ctx.host.state.posts ??= [];
  ctx.host.state.posts.push({
    path: ctx.url.pathname,
    contentType: req.headers["content-type"] ?? null,
    bytes: body.length,
    sha256: crypto.createHash("sha256").update(body).digest("hex"),
  });
}

function parseJson(body) {
  try {
    return { ok: true, value: JSON.parse(body.toString("utf8")) };
  } catch {
    return { ok: false };
  }
}

// Splits a multipart/form-data body into its parts: {name, filename, type, data}.
function multipartParts(contentType, body) {
  const match = /boundary=(?:"([^"]+)"|([^;\s]+))/i.exec(contentType ?? "");
  if (!match) return null;
  const boundary = Buffer.from(`--${match[1] ?? match[2]}`);
  const parts = [];
  let at = body.indexOf(boundary);
  if (at < 0) return null;
  for (;;) {
    at += boundary.length;
    if (body.slice(at, at + 2).toString() === "--") break;
    at += 2; // CRLF after the boundary
    const headEnd = body.indexOf("\r\n\r\n", at);
    if (headEnd < 0) return null;
    const head = body.slice(at, headEnd).toString("utf8");
    const next = body.indexOf(boundary, headEnd + 4);
    if (next < 0) return null;
    const data = body.slice(headEnd + 4, next - 2); // CRLF before the boundary
    const disposition = /content-disposition:([^\r\n]*)/i.exec(head)?.[1] ?? "";
    parts.push({
      name: /\bname="([^"]*)"/i.exec(disposition)?.[1] ?? null,
      filename: /\bfilename="([^"]*)"/i.exec(disposition)?.[1] ?? null,
      type: /content-type:\s*([^\r\n]*)/i.exec(head)?.[1] ?? null,
      data,
    });
    at = next;
  }
  return parts;
}

export default function register(app) {
  app.route("POST", "/v1/desktop/update-idle", async (req, res, ctx) => {
    const body = await ctx.body();
    note(ctx, req, body);
    ctx.json(200, { idle: ctx.host.state.idle ?? true });
  });

  app.route("POST", "/v1/desktop/update-failure", async (req, res, ctx) => {
    const body = await ctx.body();
    const state = ctx.host.state;
    state.updateFailures ??= [];
    state.updateFailures.push({ authorization: req.headers["authorization"] ?? null, body: body.toString("utf8") });
    const next = (state.failureAnswers ?? []).shift();
    if (next !== undefined) {
      const answer = typeof next === "number" ? { status: next } : next;
      if (answer.hold) await new Promise((resolve) => (state.releaseFailure = resolve));
      if (answer.status !== 200) return ctx.error(answer.status, `Scripted answer ${answer.status}.`);
    }
    const parsed = parseJson(body);
    if (!parsed.ok) return ctx.error(400, "The update-failure report is not JSON.");
    if (parsed.value === null || typeof parsed.value !== "object" || Array.isArray(parsed.value)) {
      return ctx.error(422, "The update-failure report must be an object.");
    }
    note(ctx, req, body);
    ctx.json(200, { received: true });
  });

  app.route("POST", "/v1/marlo/release-grants", async (req, res, ctx) => {
    const body = await ctx.body();
    note(ctx, req, body);
    const answer = ctx.host.state.releaseGrants ?? { status: 200, body: { kind: "signedOut" } };
    if (typeof answer.body === "string") {
      res.writeHead(answer.status, { "content-type": "application/json" });
      res.end(answer.body);
    } else {
      ctx.json(answer.status, answer.body);
    }
  });

  app.route("POST", "/test/release-grants", async (req, res, ctx) => {
    const parsed = parseJson(await ctx.body());
    if (!parsed.ok) return ctx.error(400, "The answer to set is not JSON.");
    ctx.host.state.releaseGrants = { status: parsed.value.status ?? 200, body: parsed.value.body };
    ctx.json(200, { set: true });
  });

  app.route("POST", /^\/v1\/conversations\/([A-Za-z0-9_-]{1,128})\/attachments\/data$/, async (req, res, ctx) => {
    const body = await ctx.body();
    const parts = multipartParts(req.headers["content-type"], body);
    if (!parts) return ctx.error(400, "The upload is not a multipart form.");
    note(ctx, req, body);
    ctx.json(200, {
      conversation: ctx.match[1],
      files: parts
        .filter((p) => p.filename !== null)
        .map((p) => ({
          name: p.filename,
          type: p.type,
          size: p.data.length,
          token: crypto.createHash("sha256").update(p.data).digest("hex").slice(0, 32),
        })),
    });
  });

  app.route("POST", /^\/v1\/conversations\/([A-Za-z0-9_-]{1,128})\/attachments$/, async (req, res, ctx) => {
    const body = await ctx.body();
    const parsed = parseJson(body);
    if (!parsed.ok) return ctx.error(400, "The attachment request is not JSON.");
    note(ctx, req, body);
    ctx.json(200, { conversation: ctx.match[1], attached: parsed.value });
  });

  app.route("POST", "/test/update-failure-answers", async (req, res, ctx) => {
    const parsed = parseJson(await ctx.body());
    if (!parsed.ok || !Array.isArray(parsed.value)) return ctx.error(400, "The answers must be a JSON array.");
    ctx.host.state.failureAnswers = parsed.value;
    ctx.json(200, { set: true });
  });

  app.route("POST", "/test/update-failure-release", async (req, res, ctx) => {
    const release = ctx.host.state.releaseFailure;
    ctx.host.state.releaseFailure = undefined;
    if (release) release();
    ctx.json(200, { released: Boolean(release) });
  });

  app.route("GET", "/test/update-failures", async (req, res, ctx) => {
    ctx.json(200, ctx.host.state.updateFailures ?? []);
  });

  app.route("GET", "/test/posts", async (req, res, ctx) => {
    ctx.json(200, ctx.host.state.posts ?? []);
  });
}
