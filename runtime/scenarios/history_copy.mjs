// Scenarios for the runtime over a project history copy.
//
//   failed-leaving-child   starts a child in the runtime's own process group
//                          that outlives the runtime by WYND_STANDIN_CHILD_MS
//                          (default 1500), writes the child's pid to
//                          WYND_STANDIN_TREE_FILE, then answers `failed`.

import { spawn } from "node:child_process";
import fs from "node:fs";

export default {
  "failed-leaving-child": {
    beforeReady(host) {
      const ms = Number(process.env.WYND_STANDIN_CHILD_MS || 1500);
      // A plain sleep rather than another Node: it is running as soon as it
      // is spawned, so its life ends `ms` after this point however slowly a
      // loaded machine would start a Node.
      const child = spawn("/bin/sleep", [String(ms / 1000)], { stdio: "ignore" });
      child.unref();
      const file = process.env.WYND_STANDIN_TREE_FILE;
      if (file) fs.appendFileSync(file, `${child.pid}\n`);
      host.send({ type: "failed", message: "The history copy could not be opened." });
      return false;
    },
  },
};
