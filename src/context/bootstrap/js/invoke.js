(function () {
  // Turns a command's failure into an Error: a record gives its `message` as
  // the text and every field onto the error; anything else becomes the text.
  function commandError(reply) {
    if (typeof reply === 'object' && reply !== null) {
      var error = new Error(typeof reply.message === 'string' ? reply.message : String(reply));
      Object.keys(reply).forEach(function (key) { error[key] = reply[key]; });
      return error;
    }
    return new Error(String(reply));
  }
  window.__WYND_INVOKE__ = function (command, args) {
    return Promise.resolve()
      .then(function () { return window.__WYND_SHELL__.invoke(command, args); })
      .catch(function (reply) { throw commandError(reply); });
  };
})();
