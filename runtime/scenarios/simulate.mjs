// "simulate-state": the developer simulation's state file as the runtime
// reads it. Before ready it writes {env, cwd} to WYND_STANDIN_ENV_FILE (as
// "record-env" does). A line {"type":"test-read-state","count":n,"report":"<path>"}
// makes it read the file that WYND_MARLO_STUB_STATE names n times, one read
// per turn of its event loop, and write {"seen":{"<content>":<times>}} (a
// failed read counts under "<error: code>") to the report file.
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
      const step = () => {
        let content;
        try {
          content = fs.readFileSync(process.env.WYND_MARLO_STUB_STATE, "utf8");
        } catch (error) {
          content = `<error: ${error.code}>`;
        }
        seen[content] = (seen[content] || 0) + 1;
        left -= 1;
        if (left > 0) setImmediate(step);
        else fs.writeFileSync(msg.report, JSON.stringify({ seen }));
      };
      step();
      return true;
    },
  },
};
