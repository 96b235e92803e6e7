window.__WYND_NETWORK__ = {
  read: function () { return window.__WYND_SHELL__.invoke('network_read'); }
};
