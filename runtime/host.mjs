// Wynd runtime stand-in: a small Node program that speaks the runtime's side
// of the desktop's protocol. Node 20, no npm dependencies.
//
// What it does
//   - Starts a loopback HTTP server on 127.0.0.1 (random port) with a random
//     32-byte bearer token, then prints exactly one line on stdout:
//       {"type":"ready","url":"http://127.0.0.1:<port>","token":"<64 hex>"}
//   - stdout carries protocol lines only; all logging goes to stderr.
//   - Every HTTP request, on every route (unknown ones included), must carry
//     `Authorization: Bearer <token>`; otherwise 401 with
//     {"error":{"message":"..."}}. The comparison is constant-time.
//   - Reads JSON lines on stdin. `shutdown` is answered with `stopping` then
//     `stopped` and the process exits 0; `emergencyStop` exits 0; `origins`
//     is answered with `origins`; `restartWhenIdle` with `restartscheduled`
//     then `restartready`; other lines are ignored. The process exits when stdin closes.
//   - When WYND_STANDIN_RECORD names a file, every line received on stdin is
//     appended to it as received (without its LF), one line each, flushed
//     per line.
//
// Extending it (tests add behaviour here without touching this file)
//   runtime/routes/*.mjs — every file is imported at start, in name order:
//       export default function register(app) {
//         app.route("GET", "/path" or /^\/regexp\/(\d+)$/, async (req, res, ctx) => {
//           // ctx.url: URL of the request; ctx.match: RegExp match (or null)
//           // await ctx.body(): the request body as a Buffer
//           // ctx.json(status, value): answer with JSON
//           // ctx.error(status, message): answer {"error":{"message":...}}
//           // ctx.host: the host API below
//         });
//       }
//     The method may be "*" for any method. Routes are tried in the order
//     they were registered; the first whose method and path match answers.
//     The bearer token is checked before any route runs.
//
//   runtime/scenarios/*.mjs — every file is imported at start:
//       export default {
//         "<scenario-name>": {
//           async beforeReady(host) { ...; return true },  // false: no ready line
//           onLine(msg, raw, host) { return true },        // true: line handled
//           onStdinEnd(host) { return true },              // true: handled
//         },
//       };
//     WYND_STANDIN_SCENARIO picks one scenario by name (unset: default
//     behaviour). Every hook is optional; a hook that is missing or returns a
//     falsy value leaves the default behaviour in place. `msg` is the parsed
//     JSON value, or undefined when the line is not JSON; `raw` is the line
//     as received without its LF. A scenario that suppressed the ready line
//     can print it later with host.sendReady().
//
//   The host API handed to routes and scenarios:
//     host.send(obj)        one compact JSON line on stdout
//     host.sendRaw(text)    text on stdout as is (add your own LF)
//     host.sendReady(extra) the ready line, with extra members merged in
//     host.url, host.token  the loopback base address and the bearer token
//     host.server           the node:http server
//     host.scenario         the chosen scenario's name (or null)
//     host.state            a plain object scenarios and routes may share
//     host.exit(code)       exit now
//     host.log(text)        one line on stderr

import crypto from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));

function log(text) {
  process.stderr.write(`wynd stand-in: ${text}\n`);
}

// ---- the host API --------------------------------------------------------

const token = crypto.randomBytes(32).toString("hex");
const tokenDigest = crypto.createHash("sha256").update(`Bearer ${token}`).digest();

const host = {
  url: null,
  token,
  server: null,
  scenario: process.env.WYND_STANDIN_SCENARIO || null,
  state: {},
  send(obj) {
    process.stdout.write(`${JSON.stringify(obj)}\n`);
  },
  sendRaw(text) {
    process.stdout.write(text);
  },
  sendReady(extra = {}) {
    host.send({ type: "ready", url: host.url, token: host.token, ...extra });
  },
  exit(code = 0) {
    process.exit(code);
  },
  log,
};

// A closed stdout (the desktop went away) ends the stand-in quietly.
process.stdout.on("error", (err) => {
  log(`stdout closed (${err.code || err.message}); exiting`);
  process.exit(0);
});

// ---- routes ----------------------------------------------------------------

const routes = [];
const app = {
  route(method, pattern, handler) {
    if (typeof pattern !== "string" && !(pattern instanceof RegExp)) {
      throw new TypeError("route pattern must be a string or a RegExp");
    }
    routes.push({ method: method.toUpperCase(), pattern, handler });
  },
  host,
};

function authorised(req) {
  // Hashing both sides gives equal lengths, so the comparison takes the same
  // time whatever the header holds.
  const given = req.headers.authorization;
  if (typeof given !== "string") return false;
  const digest = crypto.createHash("sha256").update(given).digest();
  return crypto.timingSafeEqual(digest, tokenDigest);
}

function answerJson(res, status, value) {
  if (res.headersSent) return;
  const body = Buffer.from(JSON.stringify(value));
  res.writeHead(status, {
    "content-type": "application/json",
    "content-length": body.length,
  });
  res.end(body);
}

function findRoute(method, pathname) {
  for (const route of routes) {
    if (route.method !== "*" && route.method !== method) continue;
    if (typeof route.pattern === "string") {
      if (route.pattern === pathname) return { route, match: null };
    } else {
      const match = route.pattern.exec(pathname);
      if (match) return { route, match };
    }
  }
  return null;
}

async function handle(req, res) {
  if (!authorised(req)) {
    answerJson(res, 401, { error: { message: "Missing or invalid bearer token." } });
    return;
  }
  const url = new URL(req.url, host.url);
  const found = findRoute(req.method, url.pathname);
  if (!found) {
    answerJson(res, 404, { error: { message: `No route for ${req.method} ${url.pathname}.` } });
    return;
  }
  let bodyPromise = null;
  const ctx = {
    url,
    match: found.match,
    host,
    body() {
      bodyPromise ??= new Promise((resolve, reject) => {
        const chunks = [];
        req.on("data", (c) => chunks.push(c));
        req.on("end", () => resolve(Buffer.concat(chunks)));
        req.on("error", reject);
      });
      return bodyPromise;
    },
    json(status, value) {
      answerJson(res, status, value);
    },
    error(status, message) {
      answerJson(res, status, { error: { message } });
    },
  };
  try {
    await found.route.handler(req, res, ctx);
  } catch (err) {
    log(`route ${req.method} ${url.pathname} failed: ${err?.stack || err}`);
    answerJson(res, 500, { error: { message: "The runtime could not handle the request." } });
  }
}

// ---- loading extensions ------------------------------------------------------

async function importAll(folder) {
  const dir = path.join(here, folder);
  let names;
  try {
    names = fs.readdirSync(dir).filter((n) => n.endsWith(".mjs")).sort();
  } catch {
    return [];
  }
  const modules = [];
  for (const name of names) {
    const mod = await import(pathToFileURL(path.join(dir, name)).href);
    modules.push({ name, value: mod.default });
  }
  return modules;
}

for (const { name, value } of await importAll("routes")) {
  if (typeof value !== "function") {
    log(`routes/${name} has no default register function; skipped`);
    continue;
  }
  value(app);
}

const scenarios = {};
for (const { name, value } of await importAll("scenarios")) {
  for (const [key, scenario] of Object.entries(value ?? {})) {
    if (key in scenarios) {
      log(`scenario "${key}" is defined twice (scenarios/${name})`);
      process.exit(2);
    }
    scenarios[key] = scenario;
  }
}

let scenario = {};
if (host.scenario) {
  scenario = scenarios[host.scenario];
  if (!scenario) {
    log(`unknown scenario "${host.scenario}"`);
    process.exit(2);
  }
}

// ---- stdin -------------------------------------------------------------------

const recordPath = process.env.WYND_STANDIN_RECORD || null;

function defaultLine(msg) {
  switch (msg?.type) {
    case "shutdown":
      host.send({ type: "stopping" });
      host.send({ type: "stopped" });
      host.exit(0);
      break;
    case "emergencyStop":
      host.exit(0);
      break;
    case "origins":
      host.state.allowedOrigins = msg.allowedOrigins;
      host.send({ type: "origins" });
      break;
    case "restartWhenIdle":
      // Always idle: the restart is accepted and may go ahead at once.
      host.send({ type: "restartscheduled" });
      host.send({ type: "restartready" });
      break;
    default:
      break;
  }
}

function receive(raw) {
  if (recordPath) {
    try {
      fs.appendFileSync(recordPath, `${raw}\n`);
    } catch (err) {
      log(`cannot record a line: ${err.message}`);
    }
  }
  const text = raw.endsWith("\r") ? raw.slice(0, -1) : raw;
  let msg;
  try {
    msg = JSON.parse(text);
  } catch {
    log(`ignoring a line that is not JSON (${text.length} bytes)`);
  }
  if (scenario.onLine && scenario.onLine(msg, raw, host)) return;
  if (msg !== undefined) defaultLine(msg);
}

function readStdin() {
  let pending = "";
  process.stdin.setEncoding("utf8");
  process.stdin.on("data", (chunk) => {
    pending += chunk;
    let lf;
    while ((lf = pending.indexOf("\n")) >= 0) {
      const line = pending.slice(0, lf);
      pending = pending.slice(lf + 1);
      receive(line);
    }
  });
  const ended = () => {
    if (pending.length > 0) {
      const rest = pending;
      pending = "";
      receive(rest);
    }
    if (scenario.onStdinEnd && scenario.onStdinEnd(host)) return;
    host.exit(0);
  };
  process.stdin.on("end", ended);
  process.stdin.on("error", (err) => {
    log(`stdin failed: ${err.message}`);
    ended();
  });
}

// ---- start -------------------------------------------------------------------

const server = http.createServer((req, res) => {
  handle(req, res).catch((err) => {
    log(`request failed: ${err?.stack || err}`);
    answerJson(res, 500, { error: { message: "The runtime could not handle the request." } });
  });
});
host.server = server;

server.on("error", (err) => {
  log(`server failed: ${err.message}`);
  process.exit(1);
});

server.listen(0, "127.0.0.1", async () => {
  host.url = `http://127.0.0.1:${server.address().port}`;
  // Lines may arrive before ready (and a scenario may hold ready back), so
  // stdin is read from the moment the server listens.
  readStdin();
  let proceed = true;
  if (scenario.beforeReady) {
    try {
      proceed = (await scenario.beforeReady(host)) !== false;
    } catch (err) {
      log(`scenario "${host.scenario}" failed before ready: ${err?.stack || err}`);
      process.exit(1);
    }
  }
  if (proceed) host.sendReady();
});
