(function () {
  var HOLD = 16;
  var listeners = [];
  var held = [];
  var listening = null;
  function deliver(taken) {
    if (listeners.length === 0) {
      if (held.length >= HOLD) held.shift();
      held.push(taken);
      return;
    }
    listeners.slice().forEach(function (listener) { listener(taken); });
  }
  // Listens to the actions once per page; a failure only costs the events.
  function listen() {
    if (listening === null) {
      listening = Promise.resolve()
        .then(function () {
          return window.__WYND_SHELL__.listen('wynd://notification-action', function (event) {
            deliver(event ? event.payload : undefined);
          });
        })
        .catch(function (error) { console.warn('Wynd notification actions are unavailable', error); });
    }
    return listening;
  }
  function call(command, argument) {
    return Promise.resolve()
      .then(function () { return window.__WYND_SHELL__.invoke(command, argument); })
      .catch(function (failure) { throw new Error(String(failure)); });
  }
  function viewed(image) {
    if (image === undefined || image === null) return new Uint8Array(0);
    if (image instanceof ArrayBuffer) return new Uint8Array(image);
    if (ArrayBuffer.isView(image)) return new Uint8Array(image.buffer, image.byteOffset, image.byteLength);
    throw new TypeError('A notification image must be an ArrayBuffer or a typed array.');
  }
  // N as 4 big-endian bytes, the notification without its image as N bytes
  // of UTF-8 JSON, then the image's bytes.
  function frame(notification) {
    var fields = {};
    Object.keys(notification).forEach(function (key) { if (key !== 'image') fields[key] = notification[key]; });
    var text = new TextEncoder().encode(JSON.stringify(fields));
    var image = viewed(notification.image);
    var body = new Uint8Array(4 + text.length + image.length);
    new DataView(body.buffer).setUint32(0, text.length, false);
    body.set(text, 4);
    body.set(image, 4 + text.length);
    return body;
  }
  window.__WYND_NOTIFICATIONS__ = {
    read: function () { return listen().then(function () { return call('notification_read'); }); },
    request: function () { return listen().then(function () { return call('notification_request'); }); },
    post: function (notification) {
      var body;
      try { body = frame(notification); } catch (error) { return Promise.reject(error); }
      return call('notification_post', body);
    },
    dismiss: function (ids) { return call('notification_dismiss', { ids: ids }); },
    onAction: function (listener) {
      listeners.push(listener);
      listen();
      var waiting = held;
      held = [];
      waiting.forEach(function (taken) { listener(taken); });
      return function () {
        var at = listeners.indexOf(listener);
        if (at >= 0) listeners.splice(at, 1);
      };
    }
  };
})();
