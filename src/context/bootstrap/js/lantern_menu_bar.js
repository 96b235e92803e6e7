(function () {
  window.__WYND_MENU_BAR__ = {
    read: function () { return window.__WYND_INVOKE__('menu_bar_read'); },
    onChange: function (listener) {
      return window.__WYND_SHELL__.listen('wynd://menu-bar', function (event) {
        listener(event ? event.payload : undefined);
      });
    },
  };
})();
