(function () {
  // Sends the page's fetches of the loopback runtime through the desktop, so
  // long-lived event streams do not use up the web view's connection pool and
  // HTTPS pages reach the runtime without mixed content.
  var pageFetch = window.fetch;
  var SMALL_BODY = 4194304;
  var UPLOAD_BODY = 67108864;
  var UPLOAD_PATH = /^\/v1\/conversations\/[^/]+\/attachments\/data$/u;
  var REDIRECTS = [301, 302, 303, 307, 308];
  var BODILESS = [204, 205, 304];
  // Set once the host's raw-bytes transport is found blocked on this page:
  // bodies then travel as JSON, which the host accepts only when small.
  var jsonTransport = false;

  function shell() { return window.__WYND_SHELL__; }

  function targetOf(input) {
    var text = typeof Request !== 'undefined' && input instanceof Request ? input.url : String(input);
    try { return new URL(text, document.baseURI); } catch (error) { return null; }
  }

  function takesOver(target) {
    var bridge = shell();
    return target !== null && target.protocol === 'http:' &&
      (target.hostname === '127.0.0.1' || target.hostname === 'localhost') &&
      !!bridge && typeof bridge.invoke === 'function' && typeof bridge.Channel === 'function';
  }

  function abortError(signal) {
    return signal.reason !== undefined ? signal.reason : new DOMException('The operation was aborted.', 'AbortError');
  }

  function bodyLimit(request, target) {
    return request.method === 'POST' && !jsonTransport && UPLOAD_PATH.test(target.pathname) ? UPLOAD_BODY : SMALL_BODY;
  }

  // The whole body as bytes; stops reading as soon as it passes the limit.
  async function readBody(request, limit) {
    if (request.method === 'GET' || request.method === 'HEAD' || request.body === null) return new Uint8Array(0);
    var reader = request.body.getReader();
    var parts = [];
    var size = 0;
    for (;;) {
      var step = await reader.read();
      if (request.signal.aborted) {
        reader.cancel().catch(function () {});
        throw abortError(request.signal);
      }
      if (step.done) break;
      size += step.value.byteLength;
      if (size > limit) {
        reader.cancel().catch(function () {});
        throw new TypeError('The request body is too large for the runtime.');
      }
      parts.push(step.value);
    }
    var bytes = new Uint8Array(size);
    var at = 0;
    parts.forEach(function (part) { bytes.set(part, at); at += part.byteLength; });
    return bytes;
  }

  function isByteList(message) {
    return Array.isArray(message) && message.every(function (value) {
      return Number.isInteger(value) && value >= 0 && value <= 255;
    });
  }

  async function relay(input, init, target) {
    var request = new Request(typeof Request !== 'undefined' && input instanceof Request ? input : target.href, init);
    var signal = request.signal;
    if (signal.aborted) throw abortError(signal);
    var fallback = request.clone();
    var body = await readBody(request, bodyLimit(request, target));

    var bridge = shell();
    var channel = new bridge.Channel();
    var id = null;
    var controller = null;
    var response = null;
    var finished = false;
    var resolveHead;
    var rejectHead;
    var head = new Promise(function (resolve, reject) { resolveHead = resolve; rejectHead = reject; });

    function cancel() {
      if (id !== null) bridge.invoke('runtime_fetch_abort', { id: id }).catch(function () {});
    }
    function fail(error) {
      if (finished) return;
      finished = true;
      if (controller !== null) {
        try { controller.error(error); } catch (ignored) {}
      } else {
        rejectHead(error);
      }
    }
    function onAbort() {
      cancel();
      fail(abortError(signal));
    }
    signal.addEventListener('abort', onAbort, { once: true });

    function onHead(message) {
      var status = message.status;
      if (response !== null) {
        cancel();
        fail(new TypeError('The host sent the page something it cannot read.'));
        return;
      }
      if (REDIRECTS.indexOf(status) >= 0 && request.redirect === 'error') {
        cancel();
        fail(new TypeError('The runtime answered with a redirect.'));
        return;
      }
      // A page response cannot carry an interim status (1xx); settle the
      // page's fetch instead of leaving it waiting for a final answer.
      if (typeof status === 'number' && status >= 100 && status <= 199) {
        cancel();
        fail(new TypeError('The runtime answered with an interim status ' + status + '.'));
        return;
      }
      var streamController = null;
      var stream = BODILESS.indexOf(status) >= 0 ? null : new ReadableStream({
        start: function (c) { streamController = c; },
        cancel: function () {
          finished = true;
          cancel();
        }
      });
      try {
        response = new Response(stream, { status: status, statusText: message.statusText, headers: message.headers });
      } catch (error) {
        cancel();
        fail(new TypeError('The host sent the page something it cannot read.'));
        return;
      }
      Object.defineProperty(response, 'url', { value: request.url });
      controller = streamController;
      if (stream === null) finished = true;
      resolveHead(response);
    }

    channel.onmessage = function (message) {
      if (finished) return;
      if (message instanceof ArrayBuffer) {
        if (controller !== null) controller.enqueue(new Uint8Array(message));
      } else if (ArrayBuffer.isView(message)) {
        if (controller !== null) controller.enqueue(new Uint8Array(message.buffer.slice(message.byteOffset, message.byteOffset + message.byteLength)));
      } else if (isByteList(message)) {
        jsonTransport = true;
        if (controller !== null) controller.enqueue(Uint8Array.from(message));
      } else if (message !== null && typeof message === 'object' && message.type === 'head') {
        onHead(message);
      } else if (message !== null && typeof message === 'object' && message.type === 'end') {
        if (response === null) {
          fail(new TypeError('The runtime closed the connection.'));
        } else {
          finished = true;
          if (controller !== null) controller.close();
        }
      } else if (message !== null && typeof message === 'object' && message.type === 'error') {
        var text = typeof message.message === 'string' && message.message !== '' ? message.message : 'Runtime request failed.';
        fail(new TypeError(text));
      } else {
        cancel();
        fail(new TypeError('The host sent the page something it cannot read.'));
      }
    };

    var description = {
      channel: channel,
      headers: Array.from(request.headers),
      method: request.method,
      url: request.url
    };
    bridge.invoke('runtime_fetch', body, {
      headers: { 'wynd-runtime-request': encodeURIComponent(JSON.stringify(description)) }
    }).then(function (reply) {
      if (reply === null) {
        signal.removeEventListener('abort', onAbort);
        if (!finished) {
          finished = true;
          resolveHead(pageFetch.call(window, fallback));
        }
        return;
      }
      id = reply;
      if (finished) cancel();
    }, function (failure) {
      signal.removeEventListener('abort', onAbort);
      fail(new TypeError(String(failure), { cause: failure }));
    });
    return head;
  }

  window.fetch = function (input, init) {
    var target = targetOf(input);
    if (!takesOver(target)) return pageFetch.call(window, input, init);
    return relay(input, init, target);
  };
})();
