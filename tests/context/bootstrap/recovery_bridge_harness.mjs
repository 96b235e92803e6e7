// Runs the recovery window's initialization script, as the desktop builds
// it, in a fresh context with a fake shell page interface (its `invoke`,
// `listen` and page channels), and checks what the recovery page relies on:
// the command wrapper it defines first, the six bridge members in order,
// each member's command and arguments, the update-state subscription and
// the errors a failed command rejects with.
//
//   node recovery_bridge_harness.mjs <script.js>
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

// A page with the fake shell interface. `answers` maps a command to the
// reply its invoke rejects with.
function page({ refusals = {} } = {}) {
  const calls = [];
  const subscriptions = [];
  class Channel {
    constructor() {
      this.onmessage = null;
    }
  }
  const context = {
    Promise,
    __WYND_SHELL__: {
      Channel,
      invoke(command, args) {
        calls.push({ command, args });
        if (command in refusals) return Promise.reject(refusals[command]);
        return Promise.resolve({ answered: command });
      },
      listen(event, handler) {
        return new Promise((resolve) => {
          const subscription = { event, handler, unlistened: 0 };
          subscription.accept = () => resolve(() => { subscription.unlistened += 1; });
          subscriptions.push(subscription);
        });
      },
    },
  };
  context.window = context;
  vm.createContext(context);
  vm.runInContext(script, context);
  return { window: context, recovery: context.__WYND_RECOVERY__, calls, subscriptions, Channel };
}

const cases = [];
const test = (name, body) => cases.push([name, body]);

test('the command wrapper comes first, then the six members', async () => {
  const { window, recovery } = page();
  check(typeof window.__WYND_INVOKE__ === 'function', 'no __WYND_INVOKE__');
  check(same(Object.keys(recovery), ['read', 'onChange', 'check', 'quit', 'installer', 'install']),
    'members ' + JSON.stringify(Object.keys(recovery)));
});

test('each member calls its command and answers its promise', async () => {
  const rows = [
    ['read', [], 'read_update_state'],
    ['check', [], 'retry_required_update'],
    ['quit', [], 'quit_required_update'],
    ['installer', [], 'open_update_installer'],
  ];
  for (const [name, args, command] of rows) {
    const { recovery, calls } = page();
    const answer = await recovery[name](...args);
    check(same(answer, { answered: command }), name + ' answered ' + JSON.stringify(answer));
    check(calls.length === 1 && calls[0].command === command && calls[0].args === undefined,
      name + ' called ' + JSON.stringify(calls));
  }
});

test('install passes the version and a fresh progress channel', async () => {
  const { recovery, calls, Channel } = page();
  await recovery.install('2.0.0');
  await recovery.install('2.0.1');
  check(calls.length === 2 && calls.every((call) => call.command === 'install_update'), JSON.stringify(calls));
  check(same(Object.keys(calls[0].args), ['version', 'onProgress']), 'arguments ' + JSON.stringify(calls[0].args));
  check(calls[0].args.version === '2.0.0' && calls[1].args.version === '2.0.1', 'versions');
  check(calls[0].args.onProgress instanceof Channel, 'not a page channel');
  check(calls[0].args.onProgress !== calls[1].args.onProgress, 'one channel for two installs');
});

test('onChange hears each update-state payload and unsubscribes once in place', async () => {
  const { recovery, subscriptions } = page();
  const heard = [];
  const stop = recovery.onChange((state) => heard.push(state));
  await settle();
  check(subscriptions.length === 1 && subscriptions[0].event === 'wynd://update-state',
    'subscriptions ' + JSON.stringify(subscriptions.map((s) => s.event)));
  subscriptions[0].handler({ event: 'wynd://update-state', payload: { phase: 'checking' } });
  check(same(heard, [{ phase: 'checking' }]), 'heard ' + JSON.stringify(heard));
  // Called before the subscription is in place, it still removes it.
  const removing = stop();
  subscriptions[0].accept();
  await removing;
  check(subscriptions[0].unlistened === 1, 'unlistened ' + subscriptions[0].unlistened);
});

test('a refused command rejects with an Error carrying the record', async () => {
  const { recovery } = page({ refusals: { open_update_installer: 'Wynd has no manual installer for this channel.',
    retry_required_update: { kind: 'x', message: 'No eligible update.' } } });
  const texts = [];
  for (const member of ['installer', 'check']) {
    try {
      await recovery[member]();
      texts.push('resolved');
    } catch (error) {
      check(error instanceof Error || error.constructor.name === 'Error', 'not an Error');
      texts.push(error.message + (error.kind ? '/' + error.kind : ''));
    }
  }
  check(same(texts, ['Wynd has no manual installer for this channel.', 'No eligible update./x']), JSON.stringify(texts));
});

for (const [name, body] of cases) {
  try {
    await body();
    report(name, true);
  } catch (error) {
    report(name, false, error && error.stack ? error.stack : error);
  }
}
process.exit(failed ? 1 : 0);
