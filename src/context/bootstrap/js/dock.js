(function () {
  function call(command, argument) {
    return Promise.resolve()
      .then(function () { return window.__WYND_SHELL__.invoke(command, argument); })
      .catch(function (failure) { throw new Error(String(failure)); });
  }
  function bytesOf(png) {
    if (png instanceof ArrayBuffer) return new Uint8Array(png);
    if (ArrayBuffer.isView(png)) return new Uint8Array(png.buffer, png.byteOffset, png.byteLength);
    return png;
  }
  window.__WYND_DOCK__ = {
    read: function () { return call('dock_read'); },
    setIcon: function (png) { return call('dock_set_icon', bytesOf(png)); },
    resetIcon: function () { return call('dock_reset_icon'); },
    setBadge: function (label) { return call('dock_set_badge', { label: label }); }
  };
})();
