// Runs the updater's page bridges, as the desktop builds them, in fresh
// contexts with a fake command wrapper, a fake shell event API and fake page
// channels, and checks what pages rely on: the members and their order, each
// member's command and arguments, the event shapes, the subscriptions and
// the experimental interface's merge.
//
//   node desktop_bridge_harness.mjs <expect.json>
//
// expect.json: {"version": text, "release": path, "development": path,
//               "noUpdates": path, "experimental": path,
//               "experimentalNoUpdates": path}
// Prints one JSON line per case ({"case", "ok", "detail"}) and exits 1 when a
// case failed.

import fs from 'node:fs';
import vm from 'node:vm';

const expect = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const scripts = Object.fromEntries(
  ['release', 'development', 'noUpdates', 'experimental', 'experimentalNoUpdates'].map((name) => [
    name,
    fs.readFileSync(expect[name], 'utf8'),
  ]),
);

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

// A page with the fakes in place. `listen` answers with a promise the test
// settles itself (`subscriptions[i].accept()` / `.refuse(error)`).
function page(script, { existing } = {}) {
  const calls = [];
  const subscriptions = [];
  const warnings = [];
  class Channel {
    constructor() {
      this.onmessage = null;
    }
  }
  const context = {
    console: { ...console, warn: (...args) => warnings.push(args) },
    Promise,
    __WYND_INVOKE__: (command, args) => {
      calls.push({ command, args });
      return Promise.resolve({ answered: command });
    },
    __WYND_SHELL__: {
      Channel,
      listen(event, handler) {
        return new Promise((resolve, reject) => {
          const subscription = {
            event,
            handler,
            unlistened: 0,
            accept: () => resolve(() => { subscription.unlistened += 1; }),
            refuse: (error) => reject(error),
          };
          subscriptions.push(subscription);
        });
      },
    },
  };
  if (existing) context.__WYND_DESKTOP__ = existing;
  context.window = context;
  vm.createContext(context);
  vm.runInContext(script, context);
  return { window: context, desktop: context.__WYND_DESKTOP__, calls, subscriptions, warnings, Channel };
}

const UPDATE_MEMBERS = ['updates', 'backgroundUpdates', 'updateState', 'updateChannel', 'download', 'check', 'install'];
const DESKTOP_MEMBERS = [
  'setFrameStacking', 'lowerFrames', 'openUrl', 'startDictation', 'pickAttachments', 'clipboardAttachments',
  'transfer', 'attachNative', 'pickFolder', 'saveExportPath', 'showError', 'onFileDrop', 'revealFolder',
  'revealItem', 'revealPath', 'installLocation', 'acknowledgements', 'acknowledgementsShown', 'downloadItem',
  'downloadItems', 'copyItem', 'copyItems', 'copyText', 'openItem', 'defaultApp', 'fileApps', 'openItemWith',
  'quickLookOpen', 'quickLookUpdate', 'quickLookClose', 'onQuickLook',
];
const RELEASE_ORDER = ['version', 'releaseGrants', 'developerMenu', ...UPDATE_MEMBERS, ...DESKTOP_MEMBERS];

// Each member that calls a command: path, arguments given, command, arguments sent.
const COMMANDS = [
  ['developerMenu.read', [], 'developer_menu', undefined],
  ['updateState.read', [], 'read_update_state', undefined],
  ['updateChannel.read', [], 'read_update_channel', undefined],
  ['updateChannel.select', ['beta'], 'select_update_channel', { channel: 'beta' }],
  ['check', [], 'check_update', undefined],
  ['setFrameStacking', [true], 'set_frame_stacking', { enabled: true }],
  ['lowerFrames', [], 'lower_render_frames', undefined],
  ['openUrl', ['https://x.example/'], 'open_url', { url: 'https://x.example/' }],
  ['startDictation', [], 'start_dictation', undefined],
  ['pickAttachments', [], 'pick_attachments', undefined],
  ['clipboardAttachments', ['st'], 'clipboard_attachments', { stem: 'st' }],
  ['transfer.write', ['ch', [1]], 'write_transfer', { channel: 'ch', items: [1] }],
  ['transfer.read', ['ch', 'im'], 'read_transfer', { channel: 'ch', imageStem: 'im' }],
  ['transfer.startDrag', [[2], 'pv'], 'start_drag', { items: [2], preview: 'pv' }],
  ['attachNative', ['c1', ['r']], 'attach_native', { conversationId: 'c1', references: ['r'] }],
  ['pickFolder', [], 'pick_folder', undefined],
  ['saveExportPath', ['log.zip'], 'save_export_path', { fileName: 'log.zip' }],
  ['showError', ['T', 'M'], 'show_error', { title: 'T', message: 'M' }],
  ['revealFolder', ['/w'], 'reveal_folder', { cwd: '/w' }],
  ['revealItem', ['/w', 'a'], 'reveal_item', { cwd: '/w', relativePath: 'a' }],
  ['revealPath', ['/p'], 'reveal_path', { path: '/p' }],
  ['installLocation.read', [], 'read_install_location', undefined],
  ['acknowledgements', [], 'read_acknowledgements', undefined],
  ['acknowledgementsShown', [false], 'acknowledgements_shown', { open: false }],
  ['downloadItem', ['/w', 'a'], 'download_item', { cwd: '/w', relativePath: 'a' }],
  ['downloadItems', [[3], 'z'], 'download_items', { items: [3], archiveName: 'z' }],
  ['copyItem', ['/w', 'a'], 'copy_item', { cwd: '/w', relativePath: 'a' }],
  ['copyItems', ['/w', ['a'], 't', 'h', true], 'copy_items',
    { cwd: '/w', relativePaths: ['a'], text: 't', html: 'h', replacing: true }],
  ['copyText', ['t'], 'copy_text', { text: 't' }],
  ['openItem', ['/w', 'a'], 'open_item', { cwd: '/w', relativePath: 'a' }],
  ['defaultApp', ['/w', 'a'], 'default_app', { cwd: '/w', relativePath: 'a' }],
  ['fileApps', ['/w', 'a', ['b.id']], 'file_apps', { cwd: '/w', relativePath: 'a', bundleIds: ['b.id'] }],
  ['openItemWith', ['/w', 'a', 'app'], 'open_item_with', { cwd: '/w', relativePath: 'a', app: 'app' }],
  ['quickLookOpen', ['/w', ['a'], 0, { x: 1 }, true], 'quick_look_open',
    { cwd: '/w', relativePaths: ['a'], index: 0, rect: { x: 1 }, toggle: true }],
  ['quickLookUpdate', ['/w', ['a'], 1, { x: 2 }], 'quick_look_update',
    { cwd: '/w', relativePaths: ['a'], index: 1, rect: { x: 2 } }],
  ['quickLookClose', [], 'quick_look_close', undefined],
];
const member = (object, path) => path.split('.').reduce((value, key) => value[key], object);

const cases = [];
const test = (name, body) => cases.push([name, body]);

test('a release build: members in order, the version as written, no label', async () => {
  const { desktop } = page(scripts.release);
  check(same(Object.keys(desktop), RELEASE_ORDER), 'members ' + JSON.stringify(Object.keys(desktop)));
  check(desktop.version === expect.version, 'version ' + JSON.stringify(desktop.version));
  check(desktop.updates === true && desktop.backgroundUpdates === true, 'updates flags');
  check(same(Object.keys(desktop.updateState), ['read', 'onChange']), 'updateState members');
  check(same(Object.keys(desktop.updateChannel), ['read', 'select', 'onChange']), 'updateChannel members');
  check(same(Object.keys(desktop.transfer), ['write', 'read', 'startDrag', 'onDrop']), 'transfer members');
});

test('a development build is labelled DEV right after the version', async () => {
  const { desktop } = page(scripts.development);
  const order = ['version', 'versionLabel', ...RELEASE_ORDER.slice(1)];
  check(same(Object.keys(desktop), order), 'members ' + JSON.stringify(Object.keys(desktop)));
  check(desktop.versionLabel === 'DEV', 'label ' + desktop.versionLabel);
});

test('a build without updates defines every member and says updates false', async () => {
  const { desktop, calls } = page(scripts.noUpdates);
  check(same(Object.keys(desktop), RELEASE_ORDER), 'members ' + JSON.stringify(Object.keys(desktop)));
  check(desktop.updates === false && desktop.backgroundUpdates === true, 'updates flags');
  await desktop.check();
  await desktop.updateChannel.select('nightly');
  check(same(calls.map((c) => c.command), ['check_update', 'select_update_channel']), 'the commands were not called');
});

test('each member calls its command with its arguments', async () => {
  const { desktop, calls } = page(scripts.release);
  for (const [path, args, command, sent] of COMMANDS) {
    const before = calls.length;
    const answer = await member(desktop, path)(...args);
    check(calls.length === before + 1, `${path}: ${calls.length - before} calls`);
    const call = calls.at(-1);
    check(call.command === command, `${path}: command ${call.command}`);
    check(same(call.args, sent) && (sent !== undefined || call.args === undefined),
      `${path}: arguments ${JSON.stringify(call.args)}`);
    check(answer && answer.answered === command, `${path}: the command's answer was not returned`);
  }
});

test('download and install pass a channel that feeds onProgress, or drops its messages', async () => {
  for (const source of ['release', 'experimental']) {
    const { desktop, calls, Channel } = page(scripts[source]);
    for (const [name, command] of [['download', 'download_update'], ['install', 'install_update']]) {
      const seen = [];
      await desktop[name]('1.4.0', (message) => seen.push(message));
      let call = calls.at(-1);
      check(call.command === command && call.args.version === '1.4.0', `${source} ${name}: ${JSON.stringify(call)}`);
      check(call.args.onProgress instanceof Channel, `${source} ${name}: no channel`);
      call.args.onProgress.onmessage({ event: 'progress', data: { chunkLength: 5 } });
      call.args.onProgress.onmessage({ event: 'finished' });
      check(same(seen, [{ event: 'progress', data: { chunkLength: 5 } }, { event: 'finished' }]),
        `${source} ${name}: messages ${JSON.stringify(seen)}`);
      await desktop[name]('1.4.1');
      call = calls.at(-1);
      check(call.args.onProgress instanceof Channel, `${source} ${name} without onProgress: no channel`);
      call.args.onProgress.onmessage({ event: 'finished' });
    }
  }
});

test('onChange listeners: the payload of the state, the whole channel event, nothing for grants', async () => {
  const { desktop, subscriptions } = page(scripts.release);
  const got = { state: [], channel: [], grants: [] };
  desktop.updateState.onChange((...args) => got.state.push(args));
  desktop.updateChannel.onChange((...args) => got.channel.push(args));
  desktop.releaseGrants.onChange((...args) => got.grants.push(args));
  await settle();
  check(same(subscriptions.map((s) => s.event), ['wynd://update-state', 'wynd://update-channel', 'wynd://release-grants']),
    'events ' + subscriptions.map((s) => s.event).join());
  const stateEvent = { event: 'wynd://update-state', id: 1, payload: { phase: 'checking' } };
  const channelEvent = { event: 'wynd://update-channel', id: 2, payload: null };
  subscriptions[0].handler(stateEvent);
  subscriptions[1].handler(channelEvent);
  subscriptions[2].handler({ event: 'wynd://release-grants', id: 3, payload: { nightly: true } });
  check(same(got.state, [[{ phase: 'checking' }]]), 'state ' + JSON.stringify(got.state));
  check(got.channel.length === 1 && got.channel[0].length === 1 && got.channel[0][0] === channelEvent,
    'channel ' + JSON.stringify(got.channel));
  check(same(got.grants, [[]]), 'grants ' + JSON.stringify(got.grants));
});

test('unsubscribing before the subscription is in place removes it once it is', async () => {
  const { desktop, subscriptions } = page(scripts.release);
  const stops = [
    desktop.updateState.onChange(() => {}),
    desktop.updateChannel.onChange(() => {}),
    desktop.releaseGrants.onChange(() => {}),
    desktop.transfer.onDrop(() => {}),
    desktop.onFileDrop(() => {}),
    desktop.onQuickLook(() => {}),
  ];
  check(stops.every((stop) => typeof stop === 'function'), 'not every member returned a function');
  const done = stops.map((stop) => stop());
  await settle();
  check(subscriptions.length === stops.length, 'subscriptions ' + subscriptions.length);
  check(subscriptions.every((s) => s.unlistened === 0), 'unsubscribed before the subscription resolved');
  subscriptions.forEach((s) => s.accept());
  await Promise.all(done);
  check(subscriptions.every((s) => s.unlistened === 1), 'unlistened ' + subscriptions.map((s) => s.unlistened).join());
});

test('a failed subscription: three members warn, the others stay silent, unsubscribing is harmless', async () => {
  const { desktop, subscriptions, warnings } = page(scripts.release);
  const stops = [
    desktop.updateState.onChange(() => {}),
    desktop.updateChannel.onChange(() => {}),
    desktop.releaseGrants.onChange(() => {}),
    desktop.transfer.onDrop(() => {}),
    desktop.onFileDrop(() => {}),
    desktop.onQuickLook(() => {}),
  ];
  await settle();
  const error = new Error('no events here');
  subscriptions.forEach((s) => s.refuse(error));
  await Promise.all(stops.map((stop) => stop()));
  check(same(warnings.map((w) => w[0]),
    ['Wynd drops are unavailable', 'Wynd file drop is unavailable', 'Wynd Quick Look is unavailable']),
    'warnings ' + JSON.stringify(warnings.map((w) => w[0])));
  check(warnings.every((w) => w.length === 2 && w[1] === error), 'a warning without the error');
});

test('a drop gains read; other transfer events pass unchanged', async () => {
  const { desktop, subscriptions, calls } = page(scripts.release);
  const got = [];
  desktop.transfer.onDrop((payload) => got.push(payload));
  await settle();
  const drop = { type: 'drop', items: [{ kind: 'file' }] };
  const hover = { type: 'hover', x: 1 };
  subscriptions[0].handler({ event: 'wynd://transfer-drop', id: 1, payload: drop });
  subscriptions[0].handler({ event: 'wynd://transfer-drop', id: 1, payload: hover });
  check(got.length === 2 && got[1] === hover, 'the other event was changed');
  check(got[0] !== drop && !('read' in drop), 'the drop payload itself was changed');
  check(got[0].type === 'drop' && same(got[0].items, drop.items), 'the copy lost members');
  await got[0].read('img');
  check(calls.at(-1).command === 'read_transfer' && same(calls.at(-1).args, { channel: 'drop', imageStem: 'img' }),
    'read ' + JSON.stringify(calls.at(-1)));
  const files = [];
  desktop.onFileDrop((payload) => files.push(payload));
  await settle();
  subscriptions[1].handler({ event: 'wynd://file-drop', id: 2, payload: { paths: ['/a'] } });
  check(subscriptions[1].event === 'wynd://file-drop' && same(files, [{ paths: ['/a'] }]), 'file drop');
  const looks = [];
  desktop.onQuickLook((payload) => looks.push(payload));
  await settle();
  subscriptions[2].handler({ event: 'wynd://quick-look', id: 3, payload: { open: false } });
  check(subscriptions[2].event === 'wynd://quick-look' && same(looks, [{ open: false }]), 'quick look');
});

test('the experimental bridge creates the object with the update members only', async () => {
  const { window, desktop, calls } = page(scripts.experimental);
  check(typeof window.__WYND_DESKTOP__ === 'object', 'no object');
  check(same(Object.keys(desktop), UPDATE_MEMBERS), 'members ' + JSON.stringify(Object.keys(desktop)));
  check(desktop.updates === true && desktop.backgroundUpdates === true, 'updates flags');
  await desktop.updateState.read();
  check(calls.at(-1).command === 'read_update_state', 'read');
  const none = page(scripts.experimentalNoUpdates).desktop;
  check(same(Object.keys(none), UPDATE_MEMBERS) && none.updates === false, 'without updates');
});

test('the experimental bridge merges into an existing object', async () => {
  const existing = { version: 'theirs', restart: () => 'kept', updates: 'old' };
  const { window, desktop } = page(scripts.experimental, { existing });
  check(window.__WYND_DESKTOP__ === existing, 'the object was replaced');
  check(same(Object.keys(desktop), ['version', 'restart', 'updates', ...UPDATE_MEMBERS.slice(1)]),
    'members ' + JSON.stringify(Object.keys(desktop)));
  check(desktop.version === 'theirs' && desktop.restart() === 'kept', 'existing members changed');
  check(desktop.updates === true && !('releaseGrants' in desktop), 'merge');
});

for (const [name, body] of cases) {
  try {
    await body();
    report(name, true);
  } catch (error) {
    report(name, false, error && error.stack ? error.stack : error);
  }
}
process.exitCode = failed ? 1 : 0;
