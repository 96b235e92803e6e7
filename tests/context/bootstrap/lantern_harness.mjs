// Runs Lantern's page bridges (as lantern_bootstrap composes them) against a
// fake shell page interface that records every command call, and checks each
// member's command, argument object, defaults and failures.
//
//   node lantern_harness.mjs <script path>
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
function same(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: ${a} instead of ${e}`);
}

// The page: a window with the shell's page interface, whose answers a case sets.
function makePage() {
  const calls = [];
  const listeners = [];
  const resize = new Set();
  const warnings = [];
  let answer = (command) => ({ ok: true, value: command + ' answered' });
  const shell = {
    invoke(command, args) {
      calls.push({ command, args });
      const result = answer(command, args);
      return result.ok ? Promise.resolve(result.value) : Promise.reject(result.value);
    },
    listen(event, handler) {
      const entry = { event, handler, stopped: false };
      listeners.push(entry);
      return Promise.resolve(() => { entry.stopped = true; });
    },
  };
  const window = {
    __WYND_SHELL__: shell,
    addEventListener(type, fn) { if (type === 'resize') resize.add(fn); },
    removeEventListener(type, fn) { if (type === 'resize') resize.delete(fn); },
  };
  const context = vm.createContext({
    window,
    Promise,
    console: { warn: (...args) => warnings.push(args.map(String).join(' ')), error() {}, log() {} },
  });
  vm.runInContext(script, context);
  return {
    window, calls, listeners, resize, warnings,
    answer(fn) { answer = fn; },
    emit(event, payload) {
      for (const entry of listeners) if (entry.event === event && !entry.stopped) entry.handler({ event, payload });
    },
    fireResize() { for (const fn of [...resize]) fn(); },
  };
}
const settle = () => new Promise((resolve) => setImmediate(resolve));

const cases = {
  async 'each member calls its command with its argument object'() {
    const page = makePage();
    const w = page.window;
    const png = new Uint8Array([137, 80, 78, 71]);
    const steps = { undo: ['a'], redo: [] };
    const table = [
      [() => w.__WYND_ANNOTATION__.save(png), 'annotation_save', png],
      [() => w.__WYND_STORE__.read(true), 'store_read', { initial: true }],
      [() => w.__WYND_STORE__.append({ type: 'x' }), 'store_append', { action: { type: 'x' } }],
      [() => w.__WYND_STORE__.checkpoint({ at: 3 }), 'store_checkpoint', { checkpoint: { at: 3 } }],
      [() => w.__WYND_STORE__.head(), 'store_head', undefined],
      [() => w.__WYND_MENU__.render([{ id: 1 }], true, [{ k: 'a' }], [{ m: 1 }]), 'menu_render',
        { items: [{ id: 1 }], visible: true, shortcuts: [{ k: 'a' }], appMenu: [{ m: 1 }] }],
      [() => w.__WYND_MENU__.quit(), 'menu_quit', undefined],
      [() => w.__WYND_MENU__.editOwner('board-1'), 'menu_edit_owner', { board: 'board-1' }],
      [() => w.__WYND_MENU__.editSteps(steps), 'menu_edit_steps', steps],
      [() => w.__WYND_WINDOW__.setOpen(false, false), 'window_set_open', { open: false, focus: false }],
      [() => w.__WYND_WINDOW__.display(), 'window_display', undefined],
      [() => w.__WYND_WINDOW__.presence(), 'window_presence', undefined],
      [() => w.__WYND_WINDOW__.presenceFollowed(), 'window_presence_followed', undefined],
      [() => w.__WYND_WINDOW__.setTrafficLightsDimmed(true), 'window_set_traffic_lights_dimmed', { dimmed: true }],
      [() => w.__WYND_WINDOW__.trafficLights(), 'window_traffic_lights', undefined],
      [() => w.__WYND_WINDOW__.reportDisplayFailure(), 'window_report_display_failure', undefined],
    ];
    for (const [call, command, args] of table) {
      page.calls.length = 0;
      const value = await call();
      same(page.calls.map((c) => c.command), [command], 'command');
      check(page.calls[0].args === args || JSON.stringify(page.calls[0].args) === JSON.stringify(args),
        `${command} got ${JSON.stringify(page.calls[0].args)}`);
      same(value, command + ' answered', command + ' answer');
    }
    page.calls.length = 0;
    await w.__WYND_MENU__.editSteps(steps);
    check(page.calls[0].args === steps, 'editSteps passes the steps object itself');
    page.calls.length = 0;
    await w.__WYND_ANNOTATION__.save(png);
    check(page.calls[0].args === png, 'save passes the PNG itself as the raw argument');
  },
  async 'render sends missing shortcuts and application menu as empty lists'() {
    const page = makePage();
    await page.window.__WYND_MENU__.render([], false);
    same(page.calls[0].args, { items: [], visible: false, shortcuts: [], appMenu: [] }, 'render without lists');
    await page.window.__WYND_MENU__.render([], true, null, null);
    same(page.calls[1].args, { items: [], visible: true, shortcuts: [], appMenu: [] }, 'render with nulls');
  },
  async 'setOpen asks for focus unless told not to'() {
    const page = makePage();
    await page.window.__WYND_WINDOW__.setOpen(true);
    same(page.calls[0].args, { open: true, focus: true }, 'setOpen(true)');
    await page.window.__WYND_WINDOW__.setOpen(true, false);
    same(page.calls[1].args, { open: true, focus: false }, 'setOpen(true, false)');
  },
  async 'check stores its answer and translates a failure'() {
    const page = makePage();
    page.answer(() => ({ ok: true, value: true }));
    same(await page.window.__WYND_ANNOTATION__.check(), true, 'check answer');
    same(page.window.__WYND_ANNOTATION__.excludesWynd, true, 'excludesWynd');
    page.answer(() => ({ ok: false, value: { kind: 'denied', message: 'No capture' } }));
    const error = await page.window.__WYND_ANNOTATION__.check().then(() => null, (e) => e);
    check(error && error.message === 'No capture' && error.kind === 'denied', 'check failure is an Error with the record');
    const bar = await page.window.__WYND_MENU_BAR__.read().then(() => null, (e) => e);
    check(bar && bar.message === 'No capture' && page.calls.at(-1).command === 'menu_bar_read', 'menu bar read');
  },
  async 'direct members pass the shell rejection unchanged'() {
    const page = makePage();
    const record = { kind: 'x', message: 'Refused' };
    page.answer(() => ({ ok: false, value: record }));
    const error = await page.window.__WYND_STORE__.head().then(() => null, (e) => e);
    check(error === record, 'store head rejection unchanged');
    const text = 'plain refusal';
    page.answer(() => ({ ok: false, value: text }));
    check((await page.window.__WYND_WINDOW__.display().then(() => null, (e) => e)) === text, 'display rejection');
  },
  async 'capture listens while its call runs'() {
    const page = makePage();
    let finish;
    page.answer(() => ({ ok: true, value: new Promise((resolve) => { finish = resolve; }) }));
    const seen = [];
    const png = new Uint8Array([1]);
    const done = page.window.__WYND_ANNOTATION__.capture(png, (payload) => seen.push(payload));
    await settle();
    same(page.listeners.map((l) => l.event), ['wynd:annotation-captured'], 'listened event');
    check(page.calls[0].command === 'annotation_capture' && page.calls[0].args === png, 'capture call');
    page.emit('wynd:annotation-captured', { id: 1 });
    finish('captured');
    same(await done, 'captured', 'capture answer');
    check(page.listeners[0].stopped, 'stopped listening after the call');
    page.emit('wynd:annotation-captured', { id: 2 });
    same(seen, [{ id: 1 }], 'captures seen');

    page.answer(() => ({ ok: false, value: 'no' }));
    const failure = await page.window.__WYND_ANNOTATION__.capture(png).then(() => null, (e) => e);
    check(failure === 'no' && page.listeners[1].stopped, 'a failed capture stops listening and passes the rejection');
  },
  async 'menu bar changes reach the listener'() {
    const page = makePage();
    const seen = [];
    await page.window.__WYND_MENU_BAR__.onChange((payload) => seen.push(payload));
    page.emit('wynd://menu-bar', { x: 1 });
    same(seen, [{ x: 1 }], 'menu bar payloads');
  },
  async 'onFullscreen reads now and after each resize'() {
    const page = makePage();
    let state = true;
    page.answer((command) => (command === 'shell:window|is_fullscreen'
      ? (state === 'fail' ? { ok: false, value: 'gone' } : { ok: true, value: state }) : { ok: true }));
    const seen = [];
    const stop = await page.window.__WYND_WINDOW__.onFullscreen((value) => seen.push(value));
    state = false;
    page.fireResize();
    await settle();
    state = 'fail';
    page.fireResize();
    await settle();
    same(seen, [true, false], 'answers');
    same(page.warnings, ['Wynd could not read full screen gone'], 'warning');
    check(typeof stop === 'function', 'gives the function that stops');
    stop();
    check(page.resize.size === 0, 'stopped listening');

    const failing = makePage();
    failing.answer(() => ({ ok: false, value: 'no window' }));
    const error = await failing.window.__WYND_WINDOW__.onFullscreen(() => {}).then(() => null, (e) => e);
    check(error === 'no window', 'first failure rethrown');
    check(failing.resize.size === 0, 'first failure stops listening');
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
