window.__WYND_WINDOW__ = {
  read: function () { return window.__WYND_SHELL__.invoke('window_read'); },
  setPinned: function (pinned) { return window.__WYND_SHELL__.invoke('window_set_pinned', { pinned: pinned }); }
};
