// "slow-origins": the runtime takes 3 s to acknowledge each `origins` line,
// the way a runtime busy with other work answers late.
export default {
  "slow-origins": {
    onLine(msg, raw, host) {
      if (msg?.type !== "origins") return false;
      host.state.allowedOrigins = msg.allowedOrigins;
      setTimeout(() => host.send({ type: "origins" }), 3000);
      return true;
    },
  },
};
