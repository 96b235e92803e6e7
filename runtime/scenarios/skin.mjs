// "unconfirmed-origins": the runtime answers every `origins` line with
// `busy` instead of its acknowledgement, so the desktop's origins update
// fails at once. Native requests and test-send lines work as in "native".
import native from "./native.mjs";

export default {
  "unconfirmed-origins": {
    onLine(msg, raw, host) {
      if (msg?.type === "origins") {
        host.send({ type: "busy" });
        return true;
      }
      return native.native.onLine(msg, raw, host);
    },
  },
};
