(function () {
  function bytesOf(reply) {
    if (reply instanceof ArrayBuffer) return new Uint8Array(reply);
    if (ArrayBuffer.isView(reply)) return new Uint8Array(reply.buffer, reply.byteOffset, reply.byteLength);
    if (Array.isArray(reply)) return Uint8Array.from(reply);
    return new Uint8Array(0);
  }
  // A PNG as {bytes, width, height}: the sizes are the big-endian numbers at
  // bytes 16 and 20 of its header.
  function picture(reply) {
    var bytes = bytesOf(reply);
    var view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    var size = function (at) { return bytes.byteLength >= at + 4 ? view.getUint32(at, false) : 0; };
    return { bytes: bytes, width: size(16), height: size(20) };
  }
  function take(command, argument) {
    return window.__WYND_INVOKE__(command, argument).then(picture);
  }
  var capture = {
    display: function () { return take('capture_display'); },
    windows: function () { return take('capture_windows'); },
    list: function () { return window.__WYND_INVOKE__('capture_apps'); },
    window: function (id) { return take('capture_window', { id: id }); },
    // Every listed entry's picture, merged with the entry's other fields;
    // an entry whose capture fails is left out.
    apps: function () {
      return capture.list().then(function (entries) {
        var list = Array.isArray(entries) ? entries : [];
        return Promise.all(list.map(function (entry) {
          return capture.window(entry.id).then(function (shot) {
            var merged = {};
            Object.keys(entry).forEach(function (key) { merged[key] = entry[key]; });
            Object.keys(shot).forEach(function (key) { merged[key] = shot[key]; });
            return merged;
          }, function () { return null; });
        })).then(function (shots) { return shots.filter(function (shot) { return shot !== null; }); });
      });
    }
  };
  window.__WYND_CAPTURE__ = capture;
})();
