// "picture-window": the runtime asks for a picture of one application's
// window the way it does once it has seen the window in a geometry line.
// The first geometry line that lists a window of the process
// WYND_STANDIN_PICTURE_PID makes the stand-in send, once,
//   {"type":"native","id":"picture","operation":"window.picture",
//    "target":{"sourceId","sourceEpoch","windowId"},"maxSide":<n>}
// with n from WYND_STANDIN_PICTURE_MAX_SIDE (default 160). The answer comes
// back as a native-result line, recorded like every other line.
export default {
  "picture-window": {
    onLine(msg, raw, host) {
      if (msg?.type !== "geometry" || host.state.pictureAsked) return false;
      const pid = Number(process.env.WYND_STANDIN_PICTURE_PID);
      const geometry = msg.geometry ?? {};
      const window = (geometry.windows ?? []).find((w) => w?.app?.pid === pid);
      if (!window) return false;
      host.state.pictureAsked = true;
      host.send({
        type: "native",
        id: "picture",
        operation: "window.picture",
        target: { sourceId: geometry.sourceId, sourceEpoch: geometry.sourceEpoch, windowId: window.id },
        maxSide: Number(process.env.WYND_STANDIN_PICTURE_MAX_SIDE ?? 160),
      });
      return true;
    },
  },
};
