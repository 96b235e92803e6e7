(function () {
  window.__WYND_MENU_BAR__ = {
    read: function () {
      return Promise.resolve()
        .then(function () { return window.__WYND_SHELL__.invoke('menu_bar_read'); })
        .catch(function (failure) { throw new Error(String(failure)); });
    },
    // Hands each click on the status item to `listener`; the returned
    // function stops.
    onClick: function (listener) {
      var stopping = Promise.resolve()
        .then(function () {
          return window.__WYND_SHELL__.listen('wynd://menu-bar-click', function (event) {
            listener(event ? event.payload : undefined);
          });
        })
        .catch(function () { return function () {}; });
      return function () { stopping.then(function (stop) { if (typeof stop === 'function') stop(); }); };
    }
  };
})();
