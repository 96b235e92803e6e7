// Runs the page-side notification bridge in a fresh context with a fake
// shell invoke and event source, and checks what the remote page relies on:
// the frame's exact bytes, the hold of sixteen, the remover, the warning and
// the rejections.
//
//   node page_bridge_harness.mjs <notifications.js>
//
// Prints one JSON line per case ({"case", "ok", "detail"}) and exits 1 when a
// case failed.

import fs from 'node:fs';
import vm from 'node:vm';

const script = fs.readFileSync(process.argv[2], 'utf8');
let failed = false;
function report(name, ok, detail = '') {
  if (!ok) failed = true;
  console.log(JSON.stringify({ case: name, ok, detail: String(detail) }));
}
function check(condition, message) {
  if (!condition) throw new Error(message);
}
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const settle = () => new Promise((resolve) => setImmediate(resolve));

function page({ listenFails = false, answer = () => null } = {}) {
  const calls = [];
  const warnings = [];
  const handlers = [];
  const context = {
    console: { warn: (...args) => warnings.push(args.map(String)) },
    Promise, Object, JSON, Uint8Array, ArrayBuffer, DataView, TextEncoder, TypeError, Error, String,
  };
  context.window = context;
  context.__WYND_SHELL__ = {
    invoke: (command, argument) => {
      calls.push({ command, argument });
      return Promise.resolve().then(() => answer(command, argument));
    },
    listen: (event, handler) => {
      calls.push({ command: 'listen', argument: event });
      if (listenFails) return Promise.reject(new Error('no events here'));
      handlers.push(handler);
      return Promise.resolve(1);
    },
  };
  vm.createContext(context);
  vm.runInContext(script, context);
  const send = (payload) => handlers.forEach((handler) => handler({ event: 'wynd://notification-action', payload }));
  return { bridge: context.__WYND_NOTIFICATIONS__, calls, warnings, send };
}

const cases = {
  async 'post frames the notification without its image, then the image bytes'() {
    const { bridge, calls } = page({ answer: () => ({ id: 'n1' }) });
    const reply = await bridge.post({ id: 'n1', job: 'j', title: 'Tî' });
    check(same(reply, { id: 'n1' }), JSON.stringify(reply));
    const json = Buffer.from('{"id":"n1","job":"j","title":"Tî"}', 'utf8');
    const expected = [0, 0, 0, json.length, ...json];
    check(calls[0].command === 'notification_post', calls[0].command);
    check(same(Array.from(calls[0].argument), expected), Array.from(calls[0].argument).join(','));

    const backing = new Uint8Array([9, 9, 1, 2, 3, 9]);
    await bridge.post({ id: 'n2', image: backing.subarray(2, 5), job: 'j', title: 't' });
    const text = Buffer.from('{"id":"n2","job":"j","title":"t"}', 'utf8');
    const sent = Array.from(calls[1].argument);
    check(same(sent, [0, 0, 0, text.length, ...text, 1, 2, 3]), sent.join(','));

    await bridge.post({ id: 'n3', job: 'j', title: 't', image: new ArrayBuffer(0) });
    check(calls[2].argument.length === 4 + Buffer.byteLength('{"id":"n3","job":"j","title":"t"}'), 'empty image');
  },
  async 'read and request listen first, then call'() {
    const { bridge, calls } = page();
    await bridge.read();
    await bridge.request();
    check(same(calls.map((c) => c.command), ['listen', 'notification_read', 'notification_request']),
      JSON.stringify(calls.map((c) => c.command)));
  },
  async 'dismiss sends the ids'() {
    const { bridge, calls } = page();
    check((await bridge.dismiss(['a', 'b'])) === null, 'reply');
    check(same(calls[0], { command: 'notification_dismiss', argument: { ids: ['a', 'b'] } }), JSON.stringify(calls[0]));
  },
  async 'a rejection is thrown with its text'() {
    const { bridge } = page({ answer: () => { throw 'Only the active experimental UI may use this bridge.'; } });
    try {
      await bridge.read();
      check(false, 'resolved');
    } catch (error) {
      check(error.message === 'Only the active experimental UI may use this bridge.', error.message);
    }
  },
  async 'actions wait for a listener, at most sixteen, and the remover stops them'() {
    const { bridge, send } = page();
    await bridge.read();
    for (let i = 0; i < 17; i += 1) send({ id: String(i), job: 'j', action: 'read', url: null });
    const seen = [];
    const remove = bridge.onAction((taken) => seen.push(taken.id));
    check(seen.length === 16 && seen[0] === '1' && seen[15] === '16', seen.join(','));
    send({ id: 'live', job: 'j', action: 'read', url: null });
    check(seen[16] === 'live', seen.join(','));
    remove();
    send({ id: 'after', job: 'j', action: 'read', url: null });
    check(seen.length === 17, seen.join(','));
    const later = [];
    bridge.onAction((taken) => later.push(taken.id));
    check(same(later, ['after']), later.join(','));
  },
  async 'a failed subscription warns and carries on'() {
    const { bridge, warnings, calls } = page({ listenFails: true, answer: () => ({ supported: true }) });
    const state = await bridge.read();
    check(same(state, { supported: true }), JSON.stringify(state));
    await settle();
    check(warnings.length === 1 && warnings[0][0] === 'Wynd notification actions are unavailable', JSON.stringify(warnings));
    check(calls.filter((c) => c.command === 'listen').length === 1, 'listened once');
  },
};

for (const [name, run] of Object.entries(cases)) {
  try {
    await run();
    report(name, true);
  } catch (error) {
    report(name, false, error && error.stack ? error.stack : error);
  }
}
process.exit(failed ? 1 : 0);
