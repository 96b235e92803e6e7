// The experimental interface's update bridge: the update members merged into
// `window.__WYND_DESKTOP__`, which is created when the page has none yet.
(build, subscribe, updateMembers) => {
  const invoke = window.__WYND_INVOKE__;
  window.__WYND_DESKTOP__ = Object.assign(window.__WYND_DESKTOP__ || {}, updateMembers(invoke, subscribe, build.updates));
}
