window.__WYND_MARLO_PANE__ = function (update) {
  var mode = update ? update.mode : undefined;
  if (mode === 'focus') return window.__WYND_SHELL__.invoke('marlo_pane_focus', { session: update.session, nodeId: update.nodeId });
  if (mode === 'still') return window.__WYND_SHELL__.invoke('marlo_pane_still', { session: update.session });
  return window.__WYND_SHELL__.invoke('marlo_pane_update', { update: update });
};
