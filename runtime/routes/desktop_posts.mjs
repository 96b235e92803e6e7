// The routes the desktop itself POSTs to: update idleness, update-failure
// reports, release grants and attachment uploads.
//
// Tests steer the answers through host.state:
//   state.idle           the `idle` answer of update-idle (default true); set
//                        it with POST /test/update-idle {"idle": true|false}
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
//                        as {path, contentType, authorization, bytes, sha256};
//                        read it with GET /test/posts, and the raw body of
//                        the n-th (from 0) with GET /test/posts/<n>/body;
//                        POST /test/posts/forget drops them all.
//   state.attachments    how the attachment routes answer: unset answers
//                        normally; set it with POST /test/attachments
//                        {"mode":"error","status":500,"message":"…"} (an
//                        error answer), {"mode":"notJson"} (200 with a body
//                        that is not JSON) or {"mode":"hold"} (no answer
//                        until POST /test/attachments/release; the release
//                        answers normally). A hold also counts the held
//                        requests in GET /test/attachments/held.
import crypto from "node:crypto";
import fs from "node:fs";

function note(ctx, req, body) {
  ctx.host.state.posts ??= [];
  ctx.host.state.bodies ??= [];
  ctx.host.state.posts.push({
    path: ctx.url.pathname,
    contentType: req.headers["content-type"] ?? null,
    authorization: req.headers["authorization"] ?? null,
    bytes: body.length,
    sha256: crypto.createHash("sha256").update(body).digest("hex"),
  });
  ctx.host.state.bodies.push(body);
}

// Answers an attachment route as the test steered it; `normal` answers the
// usual way. Returns once the answer is sent.
async function steered(ctx, res, normal) {
  const mode = ctx.host.state.attachments ?? null;
  if (mode?.mode === "error") return ctx.error(mode.status ?? 500, mode.message ?? "Attachment storage failed.");
  if (mode?.mode === "notJson") {
    res.writeHead(200, { "content-type": "text/plain" });
    return res.end("stored, thanks");
  }
  if (mode?.mode === "hold") {
    ctx.host.state.held ??= [];
    await new Promise((resolve) => ctx.host.state.held.push(resolve));
  }
  return normal();
}

function parseJson(body) {
  try {
    return { ok: true, value: JSON.parse(body.toString("utf8")) };
  } catch {
    return { ok: false };
  }
}

export default function register(app) {
  app.route("POST", "/v1/desktop/update-idle", async (req, res, ctx) => {
    const body = await ctx.body();
    note(ctx, req, body);
    ctx.json(200, { idle: ctx.host.state.idle ?? true });
  });

  app.route("POST", "/test/update-idle", async (req, res, ctx) => {
    const parsed = parseJson(await ctx.body());
    if (!parsed.ok || typeof parsed.value?.idle !== "boolean") return ctx.error(400, "idle must be a boolean");
    ctx.host.state.idle = parsed.value.idle;
    ctx.json(200, { idle: ctx.host.state.idle });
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

  // Pasted data: the parts as the web platform's own form reader sees them.
  app.route("POST", /^\/v1\/conversations\/([A-Za-z0-9_-]{1,128})\/attachments\/data$/, async (req, res, ctx) => {
    const body = await ctx.body();
    note(ctx, req, body);
    await steered(ctx, res, async () => {
      let form;
      try {
        form = await new Request("http://runtime/", {
          method: "POST",
          headers: { "content-type": req.headers["content-type"] ?? "" },
          body,
        }).formData();
      } catch {
        return ctx.error(400, "The upload is not a multipart form.");
      }
      const files = [];
      const errors = [];
      for (const [field, value] of form.entries()) {
        if (typeof value === "string") {
          errors.push({ field, message: "Only files are taken." });
          continue;
        }
        const data = Buffer.from(await value.arrayBuffer());
        files.push({
          field,
          name: value.name,
          type: value.type,
          size: data.length,
          sha256: crypto.createHash("sha256").update(data).digest("hex"),
        });
      }
      ctx.json(200, { conversation: ctx.match[1], files, errors });
    });
  });

  // Held files by path: the runtime reads them itself.
  app.route("POST", /^\/v1\/conversations\/([A-Za-z0-9_-]{1,128})\/attachments$/, async (req, res, ctx) => {
    const body = await ctx.body();
    note(ctx, req, body);
    await steered(ctx, res, async () => {
      const parsed = parseJson(body);
      if (!parsed.ok || !Array.isArray(parsed.value?.paths)) {
        return ctx.error(400, "The attachment request is not a JSON list of paths.");
      }
      const files = [];
      const errors = [];
      for (const path of parsed.value.paths) {
        try {
          files.push({ path, size: fs.statSync(path).size });
        } catch {
          errors.push({ path, message: "The runtime could not read the file." });
        }
      }
      ctx.json(200, { conversation: ctx.match[1], files, errors });
    });
  });

  app.route("POST", "/test/attachments", async (req, res, ctx) => {
    const parsed = parseJson(await ctx.body());
    if (!parsed.ok) return ctx.error(400, "The answer mode is not JSON.");
    ctx.host.state.attachments = parsed.value;
    ctx.json(200, { set: true });
  });

  app.route("POST", "/test/attachments/release", async (req, res, ctx) => {
    const held = ctx.host.state.held ?? [];
    ctx.host.state.held = [];
    ctx.host.state.attachments = null;
    for (const resolve of held) resolve();
    ctx.json(200, { released: held.length });
  });

  app.route("GET", "/test/attachments/held", async (req, res, ctx) => {
    ctx.json(200, { held: (ctx.host.state.held ?? []).length });
  });

  // Forgets the recorded posts and their bodies (long runs of large uploads).
  app.route("POST", "/test/posts/forget", async (req, res, ctx) => {
    ctx.host.state.posts = [];
    ctx.host.state.bodies = [];
    ctx.json(200, { forgotten: true });
  });

  app.route("GET", /^\/test\/posts\/(\d+)\/body$/, async (req, res, ctx) => {
    const body = (ctx.host.state.bodies ?? [])[Number(ctx.match[1])];
    if (!body) return ctx.error(404, "No such post.");
    res.writeHead(200, { "content-type": "application/octet-stream" });
    res.end(body);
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
