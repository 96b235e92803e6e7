// Scenarios for the desktop's start-up, restart and migration tests.
//
//   migration           ready with a `migration` value, so pages learn of a
//                       pending identity migration
//   restart-fails       answers `restartWhenIdle` with `restartscheduled`
//                       and then `restartfailed` (the runtime stays busy)
//   restart-waits       answers `restartWhenIdle` with `restartscheduled`
//                       only (the runtime never becomes idle)

export default {
  migration: {
    async beforeReady(host) {
      host.sendReady({ migration: { from: ["retired.beta"] } });
      return false;
    },
  },
  "restart-fails": {
    onLine(msg, raw, host) {
      if (msg?.type !== "restartWhenIdle") return false;
      host.send({ type: "restartscheduled" });
      host.send({ type: "restartfailed" });
      return true;
    },
  },
  "restart-waits": {
    onLine(msg, raw, host) {
      if (msg?.type !== "restartWhenIdle") return false;
      host.send({ type: "restartscheduled" });
      return true;
    },
  },
};
