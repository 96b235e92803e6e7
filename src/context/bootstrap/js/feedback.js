(function () {
  // A PNG picture with its size read from the header (big-endian at 16 and 20).
  function picture(reply) {
    var bytes = reply instanceof ArrayBuffer ? reply
      : ArrayBuffer.isView(reply) ? reply.buffer.slice(reply.byteOffset, reply.byteOffset + reply.byteLength)
      : new Uint8Array(reply).buffer;
    var view = new DataView(bytes);
    return { bytes: bytes, width: view.getUint32(16, false), height: view.getUint32(20, false) };
  }
  window.__WYND_FEEDBACK__ = {
    wynd: function () { return window.__WYND_INVOKE__('capture_wynd').then(picture); },
    list: function () { return window.__WYND_INVOKE__('capture_apps'); },
    window: function (id) { return window.__WYND_INVOKE__('capture_window', { id: id }).then(picture); }
  };
})();
