window.__WYND_APP__ = {
  read: function () { return window.__WYND_INVOKE__('app_read'); },
  quit: function () { return window.__WYND_INVOKE__('app_quit'); }
};
