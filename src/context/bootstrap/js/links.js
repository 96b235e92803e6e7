(function () {
  var listeners = [];
  var listening = null;
  // Listens to opened links once per page; a failure only costs the events.
  function listen() {
    if (listening === null) {
      listening = Promise.resolve()
        .then(function () {
          return window.__WYND_SHELL__.listen('wynd://link', function (event) {
            var url = event && event.payload ? event.payload.url : undefined;
            listeners.slice().forEach(function (listener) { listener(url); });
          });
        })
        .catch(function (error) { console.warn('Wynd links are unavailable', error); });
    }
    return listening;
  }
  window.__WYND_LINKS__ = {
    read: function () {
      return listen()
        .then(function () { return window.__WYND_SHELL__.invoke('link_read'); })
        .catch(function (failure) { throw new Error(String(failure)); });
    },
    onOpen: function (listener) {
      listeners.push(listener);
      listen();
      return function () {
        var at = listeners.indexOf(listener);
        if (at >= 0) listeners.splice(at, 1);
      };
    }
  };
})();
