// Runs the remote interface's page script in fresh contexts with a fake shell
// invoke and `location`, and checks what the remote page relies on: each
// member's command and argument, the failure forms, the picture sizes of
// `__WYND_CAPTURE__`, the canvas bridge only on /cobalt and /cobalt/, the
// fetch shim only on https, and nothing at all on another origin.
//
//   node experimental_harness.mjs <expect.json>
//
// expect.json: {"cobalt": <script for https://…/cobalt/>, "other": <script
// for an https address on another path>, "local": <script for an http local
// address>, "origin": <the https origin>, "localOrigin": <the http origin>,
// "connection": {url, token}}
// Prints one JSON line per case ({"case", "ok", "detail"}) and exits 1 when a
// case failed.

import fs from 'node:fs';
import vm from 'node:vm';

const expect = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const scripts = {
  cobalt: fs.readFileSync(expect.cobalt, 'utf8'),
  other: fs.readFileSync(expect.other, 'utf8'),
  local: fs.readFileSync(expect.local, 'utf8'),
};

let failed = false;
function report(name, ok, detail = '') {
  if (!ok) failed = true;
  console.log(JSON.stringify({ case: name, ok, detail: String(detail) }));
}
function check(condition, message) {
  if (!condition) throw new Error(message);
}
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
async function rejection(promise) {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  throw new Error('expected a rejection');
}

// A PNG header of width x height (24 bytes) as the shell hands raw bytes.
function png(width, height) {
  const bytes = new Uint8Array(24);
  bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
  new DataView(bytes.buffer).setUint32(16, width, false);
  new DataView(bytes.buffer).setUint32(20, height, false);
  return bytes;
}

function page(script, { origin = expect.origin, pathname = '/cobalt/', answer = () => null } = {}) {
  const calls = [];
  const pageFetch = () => Promise.resolve('page fetch');
  const context = {
    console: { warn: () => {} },
    location: { origin, pathname, href: origin + pathname },
    document: { baseURI: origin + pathname },
    fetch: pageFetch,
    Promise, Object, JSON, Uint8Array, ArrayBuffer, DataView, TextEncoder, TypeError, Error, String, URL, Headers,
    Array, Number, Math, setTimeout, clearTimeout,
  };
  context.window = context;
  context.__WYND_SHELL__ = {
    invoke: (command, argument) => {
      calls.push({ command, argument });
      return Promise.resolve().then(() => answer(command, argument));
    },
    listen: (event) => {
      calls.push({ command: 'listen', argument: event });
      return Promise.resolve(() => {});
    },
    Channel: function Channel() {},
  };
  vm.createContext(context);
  vm.runInContext(script, context);
  return { window: context, calls, pageFetch };
}

const cases = {
  async 'every member calls its command with its argument'() {
    const { window, calls } = page(scripts.cobalt, { answer: (command) => (command.startsWith('capture_') && command !== 'capture_apps' ? png(16, 16) : command === 'capture_apps' ? [] : { ok: true }) });
    const members = [
      [() => window.__WYND_SKIN__.read(), 'skin_read', undefined],
      [() => window.__WYND_SKIN__.load('https://x.example/'), 'skin_load', { url: 'https://x.example/' }],
      [() => window.__WYND_SKIN__.reset(), 'skin_reset', undefined],
      [() => window.__WYND_SKIN__.experimental(true), 'experimental_ui', { enabled: true }],
      [() => window.__WYND_SKIN__.theme('dark'), 'skin_theme', { theme: 'dark' }],
      [() => window.__WYND_ISLANDS__.read([1]), 'islands_read', { regions: [1] }],
      [() => window.__WYND_ISLANDS__.publish([2], 3), 'islands_publish', { regions: [2], revision: 3 }],
      [() => window.__WYND_ISLANDS__.startDrag('a', 't'), 'islands_start_drag', { id: 'a', token: 't' }],
      [() => window.__WYND_ISLANDS__.cancelDrag('t'), 'islands_cancel_drag', { token: 't' }],
      [() => window.__WYND_ISLANDS__.followPointer(true), 'islands_follow_pointer', { follows: true }],
      [() => window.__WYND_WINDOW__.read(), 'window_read', undefined],
      [() => window.__WYND_WINDOW__.setPinned(true), 'window_set_pinned', { pinned: true }],
      [() => window.__WYND_APPEARANCE__.set('dark'), 'appearance_set', { appearance: 'dark' }],
      [() => window.__WYND_APPEARANCE__.read(), 'appearance_read', undefined],
      [() => window.__WYND_DESKTOP__.pickFiles(), 'pick_files', undefined],
      [() => window.__WYND_CAPTURE__.display(), 'capture_display', undefined],
      [() => window.__WYND_CAPTURE__.windows(), 'capture_windows', undefined],
      [() => window.__WYND_CAPTURE__.list(), 'capture_apps', undefined],
      [() => window.__WYND_CAPTURE__.window('w1'), 'capture_window', { id: 'w1' }],
      [() => window.__WYND_APP__.read(), 'app_read', undefined],
      [() => window.__WYND_APP__.quit(), 'app_quit', undefined],
      [() => window.__WYND_DOCK__.read(), 'dock_read', undefined],
      [() => window.__WYND_DOCK__.resetIcon(), 'dock_reset_icon', undefined],
      [() => window.__WYND_DOCK__.setBadge('3'), 'dock_set_badge', { label: '3' }],
      [() => window.__WYND_MENU_BAR__.read(), 'menu_bar_read', undefined],
      [() => window.__WYND_NOTIFICATIONS__.dismiss(['n']), 'notification_dismiss', { ids: ['n'] }],
      [() => window.__WYND_SCREEN_RECORDING__.read(), 'screen_recording_read', undefined],
      [() => window.__WYND_SCREEN_RECORDING__.request(), 'screen_recording_request', undefined],
      [() => window.__WYND_SCREEN_RECORDING__.disable(), 'screen_recording_disable', undefined],
      [() => window.__WYND_SCREEN_RECORDING__.openSettings(), 'screen_recording_open_settings', undefined],
      [() => window.__WYND_SCREEN_RECORDING__.repair(), 'screen_recording_repair', undefined],
      [() => window.__WYND_MARLO_PANE__({ mode: 'focus', session: 's', nodeId: 'n' }), 'marlo_pane_focus', { session: 's', nodeId: 'n' }],
      [() => window.__WYND_MARLO_PANE__({ mode: 'still', session: 's' }), 'marlo_pane_still', { session: 's' }],
      [() => window.__WYND_MARLO_PANE__({ mode: 'open', x: 1 }), 'marlo_pane_update', { update: { mode: 'open', x: 1 } }],
    ];
    for (const [call, command, argument] of members) {
      calls.length = 0;
      await call();
      check(calls.length === 1, command + ': ' + JSON.stringify(calls));
      check(calls[0].command === command, command + ' called ' + calls[0].command);
      check(same(calls[0].argument, argument), command + ': ' + JSON.stringify(calls[0].argument));
    }
    calls.length = 0;
    const icon = new Uint8Array([1, 2, 3]);
    await window.__WYND_DOCK__.setIcon(icon.buffer);
    check(calls[0].command === 'dock_set_icon' && calls[0].argument instanceof Uint8Array, JSON.stringify(calls));
    check(same(Array.from(calls[0].argument), [1, 2, 3]), 'raw bytes');
  },

  async 'the runtime members and the connection'() {
    const { window, calls } = page(scripts.cobalt, { answer: () => expect.connection });
    check(window.__WYND_CONNECTION__.url === expect.connection.url, 'url');
    check(window.__WYND_CONNECTION__.token === expect.connection.token, 'token');
    check(typeof window.__WYND_CONNECTION__.fetch === 'function', 'the page client wraps the connection');
    const client = await window.__WYND_RUNTIME__.read();
    check(calls[0].command === 'runtime_connection', calls[0].command);
    check(client.url === expect.connection.url && typeof client.fetch === 'function', JSON.stringify(client));
  },

  async 'failures: records through the invoke wrapper, texts for the other bridges'() {
    const record = { kind: 'access', message: 'Only the active experimental UI may use this bridge.', extra: 7 };
    const { window } = page(scripts.cobalt, { answer: () => Promise.reject(record) });
    const wrapped = await rejection(window.__WYND_SKIN__.read());
    check(wrapped.message === record.message && wrapped.kind === 'access' && wrapped.extra === 7, JSON.stringify(wrapped));
    const text = await rejection(window.__WYND_DOCK__.read());
    check(text instanceof Error && text.message === String(record), text.message);
    const raw = await rejection(window.__WYND_WINDOW__.read());
    check(raw === record, 'the shell rejection is passed unchanged');
    const pick = await rejection(window.__WYND_DESKTOP__.pickFiles());
    check(pick instanceof Error && pick.message === String(record), pick.message);
  },

  async 'capture pictures carry their sizes and apps skips failed captures'() {
    const answer = (command, argument) => {
      if (command === 'capture_apps') return [{ id: 'a', name: 'A' }, { id: 'b', name: 'B' }, { id: 'c', name: 'C' }];
      if (command === 'capture_window' && argument.id === 'b') return Promise.reject('gone');
      if (command === 'capture_window') return Array.from(png(argument.id === 'a' ? 640 : 16, 480));
      return png(1024, 768);
    };
    const { window } = page(scripts.cobalt, { answer });
    const shot = await window.__WYND_CAPTURE__.display();
    check(shot.width === 1024 && shot.height === 768 && shot.bytes.length === 24, JSON.stringify([shot.width, shot.height]));
    const apps = await window.__WYND_CAPTURE__.apps();
    check(same(apps.map((app) => [app.id, app.name, app.width, app.height]), [['a', 'A', 640, 480], ['c', 'C', 16, 480]]),
      JSON.stringify(apps.map((app) => [app.id, app.width])));
  },

  async 'the canvas bridge exists only on /cobalt and /cobalt/ of the origin'() {
    for (const [pathname, present] of [['/cobalt/', true], ['/cobalt', true], ['/cobalt/settings', false], ['/', false]]) {
      const { window } = page(scripts.cobalt, { pathname });
      check((typeof window.__WYND_MARLO_PANE__ === 'function') === present, pathname);
      check(typeof window.__WYND_SKIN__ === 'object', pathname + ' keeps the other bridges');
    }
    const { window } = page(scripts.other, { pathname: '/cobalt/' });
    check(window.__WYND_MARLO_PANE__ === undefined, 'a script built for another path has no canvas bridge');
  },

  async 'the fetch shim only on https'() {
    const https = page(scripts.cobalt);
    check(https.window.fetch !== https.pageFetch, 'https pages get the shim');
    const local = page(scripts.local, { origin: expect.localOrigin, pathname: '/' });
    check(local.window.fetch === local.pageFetch, 'an http page keeps its own fetch');
    check(typeof local.window.__WYND_SKIN__ === 'object', 'and still has its bridges');
  },

  async 'nothing at all on another origin'() {
    const { window, calls, pageFetch } = page(scripts.cobalt, { origin: 'https://sign-in.example', pathname: '/cobalt/' });
    const names = Object.keys(window).filter((name) => name.startsWith('__WYND_') && name !== '__WYND_SHELL__');
    check(names.length === 0, names.join(','));
    check(window.fetch === pageFetch, 'the page keeps its own fetch');
    check(calls.length === 0, JSON.stringify(calls));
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
