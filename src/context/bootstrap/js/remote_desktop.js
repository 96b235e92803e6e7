(function (desktop) {
  function call(command, argument) {
    return Promise.resolve()
      .then(function () { return window.__WYND_SHELL__.invoke(command, argument); })
      .catch(function (failure) { throw new Error(String(failure)); });
  }
  desktop.pickFiles = function () { return call('pick_files'); };
  // Hands every dropped payload to `listener`; the returned function stops.
  desktop.onFileDrop = function (listener) {
    var stopping = Promise.resolve()
      .then(function () {
        return window.__WYND_SHELL__.listen('wynd://file-drop', function (event) {
          listener(event ? event.payload : undefined);
        });
      })
      .catch(function (error) {
        console.warn('Wynd file drop is unavailable', error);
        return function () {};
      });
    return function () { stopping.then(function (stop) { if (typeof stop === 'function') stop(); }); };
  };
})(window.__WYND_DESKTOP__ = window.__WYND_DESKTOP__ || {});
