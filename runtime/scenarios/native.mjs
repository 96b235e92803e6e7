// "native": the desktop's tests drive the runtime's native requests. A line
// {"type":"test-send","lines":[...]} received on stdin makes the stand-in
// write each text of `lines` on stdout as it is, one line each, in order;
// `restartWhenIdle` is recorded and left unanswered, so a test's restart
// request never restarts the desktop under test; every other line keeps the
// default behaviour.
//
// {"type":"test-round-trips","count":n,"operation":"<name>","report":"<path>"}
// times n native requests of that operation sent one after another, each
// once the previous one's native-result came back, and writes
// {"count":n,"nanos":<total>} to the report file when the last one is in.
// An optional "fields" object adds its members to every request; the
// outcome of the last one is in the report as "outcome".
import fs from "node:fs";

export default {
  native: {
    onLine(msg, raw, host) {
      if (msg && msg.type === "restartWhenIdle") return true;
      const trips = host.state.roundTrips;
      const request = (trips) => ({ type: "native", id: `rt-${trips.done}`, operation: trips.operation, ...trips.fields });
      if (trips && msg && msg.type === "native-result" && msg.id === `rt-${trips.done}`) {
        trips.done += 1;
        if (trips.done < trips.count) {
          host.send(request(trips));
        } else {
          const nanos = Number(process.hrtime.bigint() - trips.start);
          host.state.roundTrips = null;
          fs.writeFileSync(trips.report, JSON.stringify({ count: trips.count, nanos, outcome: msg.outcome }));
        }
        return true;
      }
      if (msg && msg.type === "test-round-trips") {
        const trips = {
          count: msg.count, operation: msg.operation, report: msg.report, done: 0,
          fields: msg.fields && typeof msg.fields === "object" ? msg.fields : {},
          start: process.hrtime.bigint(),
        };
        host.state.roundTrips = trips;
        host.send(request(trips));
        return true;
      }
      if (!msg || msg.type !== "test-send" || !Array.isArray(msg.lines)) return false;
      for (const line of msg.lines) host.sendRaw(`${line}\n`);
      return true;
    },
  },
};
