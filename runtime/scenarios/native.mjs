// "native": the desktop's tests drive the runtime's native requests. A line
// {"type":"test-send","lines":[...]} received on stdin makes the stand-in
// write each text of `lines` on stdout as it is, one line each, in order;
// `restartWhenIdle` is recorded and left unanswered, so a test's restart
// request never restarts the desktop under test; every other line keeps the
// default behaviour.
export default {
  native: {
    onLine(msg, raw, host) {
      if (msg && msg.type === "restartWhenIdle") return true;
      if (!msg || msg.type !== "test-send" || !Array.isArray(msg.lines)) return false;
      for (const line of msg.lines) host.sendRaw(`${line}\n`);
      return true;
    },
  },
};
