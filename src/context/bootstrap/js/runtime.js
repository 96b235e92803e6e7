window.__WYND_RUNTIME__ = {
  read: function () { return window.__WYND_SHELL__.invoke('runtime_connection'); }
};
