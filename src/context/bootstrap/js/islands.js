window.__WYND_ISLANDS__ = {
  read: function (regions) { return window.__WYND_SHELL__.invoke('islands_read', { regions: regions }); },
  publish: function (regions, revision) { return window.__WYND_SHELL__.invoke('islands_publish', { regions: regions, revision: revision }); },
  startDrag: function (id, token) { return window.__WYND_SHELL__.invoke('islands_start_drag', { id: id, token: token }); },
  cancelDrag: function (token) { return window.__WYND_SHELL__.invoke('islands_cancel_drag', { token: token }); },
  followPointer: function (follows) { return window.__WYND_SHELL__.invoke('islands_follow_pointer', { follows: follows }); }
};
