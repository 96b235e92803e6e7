// Scenarios of the runtime's life as the desktop sees it: start-up answers,
// shutdown answers, emergency stops, process trees and noisy standard error.
//
// Environment read by some scenarios:
//   WYND_STANDIN_DELAY_MS   delay before ready ("ready-after-delay", default 300)
//   WYND_STANDIN_TREE_FILE  where "process-tree*" scenarios write the pids of
//                           the processes they start, one per line
//   WYND_STANDIN_ENV_FILE   where "record-env" writes {env, cwd} as JSON
//   WYND_STANDIN_FLOOD_BYTES  bytes of standard error "stderr-flood" writes
//                           before ready (default 6 MiB)

import { spawn } from "node:child_process";
import fs from "node:fs";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A process that only sleeps; `detached` makes it lead its own group.
function sleeper(detached) {
  const child = spawn(process.execPath, ["-e", "setInterval(() => {}, 1 << 30)"], {
    detached,
    stdio: "ignore",
  });
  child.unref();
  return child.pid;
}

// A child that starts a grandchild and then sleeps. A shell rather than
// another Node: the grandchild exists within milliseconds, however slowly a
// loaded machine would start a Node.
function childWithGrandchild() {
  const script = "sleep infinity & echo $!; wait";
  const child = spawn("/bin/sh", ["-c", script], { stdio: ["ignore", "pipe", "ignore"] });
  child.stdout.setEncoding("utf8");
  child.stdout.on("data", (text) => noteTree(text.trim()));
  child.unref();
  return child.pid;
}

function noteTree(pid) {
  const file = process.env.WYND_STANDIN_TREE_FILE;
  if (file) fs.appendFileSync(file, `${pid}\n`);
}

const ignoreSigterm = (host) => process.on("SIGTERM", () => host.log("ignoring SIGTERM"));

export default {
  "ready-after-delay": {
    async beforeReady() {
      await sleep(Number(process.env.WYND_STANDIN_DELAY_MS || 300));
      return true;
    },
  },

  failed: {
    beforeReady(host) {
      host.send({ type: "failed", message: "The projects store could not be opened." });
      return false;
    },
  },

  "failed-newer-store": {
    beforeReady(host) {
      host.send({
        type: "failed",
        message: "These projects were saved by a newer Wynd.",
        newerStore: {
          savedBy: { version: "9.1.0-beta.2", channel: "beta" },
          files: "/home/user/Wynd Projects",
          history: "/home/user/.wynd/history",
          needs: "9.1",
        },
      });
      return false;
    },
  },

  "upgrading-then-ready": {
    async beforeReady(host) {
      host.send({ type: "upgrading" });
      await sleep(100);
      host.send({ type: "rotating" });
      await sleep(100);
      host.send({ type: "upgraded" });
      return true;
    },
  },

  "exit-during-startup": {
    beforeReady(host) {
      host.log("exiting before ready");
      host.exit(3);
      return false;
    },
  },

  "invalid-then-ready": {
    beforeReady(host) {
      host.sendRaw("hello\n");
      return true;
    },
  },

  "busy-on-shutdown": {
    onLine(msg, raw, host) {
      if (msg?.type !== "shutdown") return false;
      host.send({ type: "busy" });
      return true;
    },
  },

  // Busy until the test says it is idle (POST /test/update-idle): a
  // shutdown is refused with `busy` while state.idle is false, and the
  // update-idle route answers the same state.
  "busy-until-idle": {
    beforeReady(host) {
      host.state.idle = false;
      return true;
    },
    onLine(msg, raw, host) {
      if (msg?.type !== "shutdown" || host.state.idle !== false) return false;
      host.send({ type: "busy" });
      return true;
    },
  },

  "stopping-then-silence": {
    onLine(msg, raw, host) {
      if (msg?.type !== "shutdown") return false;
      host.send({ type: "stopping" });
      return true;
    },
  },

  "stopped-without-exit": {
    onLine(msg, raw, host) {
      if (msg?.type !== "shutdown") return false;
      host.send({ type: "stopped" });
      return true;
    },
    onStdinEnd() {
      return true;
    },
  },

  // Ignores stdin EOF and SIGTERM: only SIGKILL (or its parent-death
  // signal) ends it.
  stubborn: {
    beforeReady(host) {
      ignoreSigterm(host);
      return true;
    },
    onLine(msg) {
      return msg?.type === "emergencyStop" || msg?.type === "shutdown";
    },
    onStdinEnd(host) {
      host.log("ignoring the end of stdin");
      return true;
    },
  },

  // A runtime with a child and a grandchild that ignores emergencyStop;
  // 1 s into the grace period it starts one more child (leading its own
  // process group) with a grandchild of its own.
  "process-tree": {
    beforeReady(host) {
      ignoreSigterm(host);
      noteTree(process.pid);
      noteTree(childWithGrandchild());
      return true;
    },
    onLine(msg, raw, host) {
      if (msg?.type !== "emergencyStop") return false;
      host.log("ignoring emergencyStop");
      setTimeout(() => {
        noteTree(sleeper(true));
        noteTree(childWithGrandchild());
      }, 1000);
      return true;
    },
    onStdinEnd() {
      return true;
    },
  },

  // A runtime with a child that stops both on emergencyStop.
  "cooperative-tree": {
    beforeReady(host) {
      host.state.child = spawn(process.execPath, ["-e", "setInterval(() => {}, 1 << 30)"], { stdio: "ignore" });
      noteTree(process.pid);
      noteTree(host.state.child.pid);
      return true;
    },
    onLine(msg, raw, host) {
      if (msg?.type !== "emergencyStop") return false;
      host.state.child.on("exit", () => host.exit(0));
      host.state.child.kill("SIGTERM");
      return true;
    },
  },

  "stderr-flood": {
    async beforeReady(host) {
      const total = Number(process.env.WYND_STANDIN_FLOOD_BYTES || 6 * 1024 * 1024);
      const line = `${"x".repeat(1023)}\n`;
      const chunk = line.repeat(64);
      for (let written = 0; written < total; written += chunk.length) {
        if (!process.stderr.write(chunk)) await new Promise((resolve) => process.stderr.once("drain", resolve));
      }
      return true;
    },
  },

  "record-env": {
    beforeReady() {
      const file = process.env.WYND_STANDIN_ENV_FILE;
      if (file) fs.writeFileSync(file, JSON.stringify({ env: process.env, cwd: process.cwd() }));
      return true;
    },
  },
};
