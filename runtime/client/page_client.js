(function () {
  // The runtime's client for pages: the loopback address and bearer token
  // wrapped into an object whose `fetch` reaches the runtime's HTTP routes.
  function client(connection) {
    if (!connection || typeof connection.url !== 'string' || typeof connection.token !== 'string') return connection;
    var base = connection.url.replace(/\/+$/, '');
    return {
      url: connection.url,
      token: connection.token,
      fetch: function (path, init) {
        var options = {};
        Object.keys(init || {}).forEach(function (key) { options[key] = init[key]; });
        var headers = new Headers(options.headers || {});
        headers.set('authorization', 'Bearer ' + connection.token);
        options.headers = headers;
        return window.fetch(base + (String(path).charAt(0) === '/' ? '' : '/') + path, options);
      },
      json: function (path, init) {
        return this.fetch(path, init).then(function (response) {
          return response.json().then(function (body) {
            if (!response.ok) throw new Error(body && body.error && body.error.message ? body.error.message : response.statusText);
            return body;
          });
        });
      }
    };
  }
  var connection = window.__WYND_CONNECTION__;
  if (connection && typeof connection.url === 'string' && typeof connection.token === 'string') {
    window.__WYND_CONNECTION__ = client(connection);
  }
  var runtime = window.__WYND_RUNTIME__;
  if (runtime && typeof runtime.read === 'function') {
    var read = runtime.read;
    runtime.read = function () { return Promise.resolve(read.apply(runtime, arguments)).then(client); };
  }
})();
