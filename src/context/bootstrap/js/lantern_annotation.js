(function () {
  var shell = window.__WYND_SHELL__;
  var annotation = {
    excludesWynd: undefined,
    check: function () {
      return window.__WYND_INVOKE__('annotation_check').then(function (answer) {
        annotation.excludesWynd = answer;
        return answer;
      });
    },
    // Listens to the captures while the call runs, and stops once it settles.
    capture: function (png, onCaptured) {
      var listening = shell.listen('wynd:annotation-captured', function (event) {
        if (typeof onCaptured === 'function') onCaptured(event ? event.payload : undefined);
      });
      return listening.then(function (stop) {
        var call = Promise.resolve().then(function () { return shell.invoke('annotation_capture', png); });
        return call.then(
          function (value) { return Promise.resolve(stop()).then(function () { return value; }); },
          function (failure) { return Promise.resolve(stop()).then(function () { throw failure; }); });
      });
    },
    save: function (png) {
      return shell.invoke('annotation_save', png);
    },
  };
  window.__WYND_ANNOTATION__ = annotation;
})();
