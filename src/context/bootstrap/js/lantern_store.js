(function () {
  var shell = window.__WYND_SHELL__;
  window.__WYND_STORE__ = {
    read: function (initial) { return shell.invoke('store_read', { initial: initial }); },
    append: function (action) { return shell.invoke('store_append', { action: action }); },
    checkpoint: function (checkpoint) { return shell.invoke('store_checkpoint', { checkpoint: checkpoint }); },
    head: function () { return shell.invoke('store_head'); },
  };
})();
