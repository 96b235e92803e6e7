// "simulate-state": the developer simulation's state file as the runtime
// reads it. Before ready it writes {env, cwd} to WYND_STANDIN_ENV_FILE (as
// "record-env" does). A line {"type":"test-read-state","count":n,"report":"<path>"}
// makes it read the file that WYND_MARLO_STUB_STATE names n times, one read
// per turn of its event loop, and write {"seen":{"<content>":<times>}} (a
// failed read counts under "<error: code>") to the report file. With
// "distinct":d it goes on reading past n until it has seen d different
// contents or 20 s have passed, so that a writer the scheduler holds back
// for a while is still read while it writes.
import fs from "node:fs";

export default {
  "simulate-state": {
    beforeReady() {
      const file = process.env.WYND_STANDIN_ENV_FILE;
      if (file) fs.writeFileSync(file, JSON.stringify({ env: process.env, cwd: process.cwd() }));
      return true;
    },
    onLine(msg) {
      if (!msg || msg.type !== "test-read-state") return false;
      const seen = {};
      let left = msg.count;
      const distinct = msg.distinct || 0;
      const deadline = Date.now() + 20000;
      const step = () => {
        let content;
        try {
          content = fs.readFileSync(process.env.WYND_MARLO_STUB_STATE, "utf8");
        } catch (error) {
          content = `<error: ${error.code}>`;
        }
        seen[content] = (seen[content] || 0) + 1;
        left -= 1;
        const more = left > 0 || (Object.keys(seen).length < distinct && Date.now() < deadline);
        if (more) setImmediate(step);
        else {
          // Whole or not at all: the test reads the report as soon as it exists.
          fs.writeFileSync(`${msg.report}.part`, JSON.stringify({ seen }));
          fs.renameSync(`${msg.report}.part`, msg.report);
        }
      };
      step();
      return true;
    },
  },
};
