// "silent": the runtime starts its server but never reports ready, the way a
// runtime stuck in start-up looks to the desktop.
export default {
  silent: {
    async beforeReady(host) {
      host.log("silent scenario: holding back the ready line");
      return false;
    },
  },
};
