// "unconfirmed-origins": the runtime answers every `origins` line with
// `busy` instead of its acknowledgement, so the desktop's origins update
// fails at once. Native requests and test-send lines work as in "native".
//
// "alpha-ui": the signed-in account's release grants include the remote
// interface (alpha_ui), so a saved Zoded UD preference opens once the
// desktop has asked for them.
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
  "alpha-ui": {
    async beforeReady(host) {
      host.state.releaseGrants = {
        status: 200,
        body: { kind: "confirmed", account_id: "account-1", nightly: false, developer_menu: false, alpha_ui: true },
      };
      return true;
    },
  },
};
