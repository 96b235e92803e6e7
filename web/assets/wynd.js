// Shared helpers for Wynd's own pages. The desktop injects
// window.__WYND_INVOKE__ into its web views; opened anywhere else (a plain
// browser, a test harness) the pages still render and say the bridge is
// missing.
(function () {
  "use strict";

  function hasBridge() {
    return typeof window.__WYND_INVOKE__ === "function";
  }

  function invoke(command, args) {
    if (!hasBridge()) {
      return Promise.reject(new Error("The desktop bridge is not available on this page."));
    }
    try {
      return Promise.resolve(window.__WYND_INVOKE__(command, args));
    } catch (err) {
      return Promise.reject(err);
    }
  }

  function errorText(err) {
    if (err && typeof err.message === "string" && err.message) return err.message;
    if (typeof err === "string") return err;
    try { return JSON.stringify(err); } catch (_) { return String(err); }
  }

  function setText(id, value) {
    const el = document.getElementById(id);
    if (el) el.textContent = value;
    return el;
  }

  // Shows the runtime's state in the element `id`. The connection's token is
  // a secret and is never put on screen.
  function showConnection(id, connection) {
    const el = setText(id, "Connected to " + connection.url.replace(/^https?:\/\//, ""));
    if (el) el.dataset.state = "connected";
  }

  function showRuntimeProblem(id, state, text) {
    const el = setText(id, text);
    if (el) el.dataset.state = state;
  }

  // Follows the runtime's connection: the globals the bootstrap sets, the
  // events it dispatches when the runtime becomes ready or fails, and the
  // `runtime_connection` command.
  const followed = new Set();
  function followRuntime(id) {
    const connected = (c) => c && typeof c.url === "string" && showConnection(id, c);
    if (!followed.has(id)) {
      followed.add(id);
      window.addEventListener("wynd:runtime-ready", (e) => connected(e.detail));
      window.addEventListener("wynd:connection", (e) => connected(e.detail));
      window.addEventListener("wynd:startup-error", (e) =>
        showRuntimeProblem(id, "failed", "Runtime failed: " + errorText(e.detail)));
    }

    if (window.__WYND_STARTUP_ERROR__ !== undefined) {
      showRuntimeProblem(id, "failed", "Runtime failed: " + errorText(window.__WYND_STARTUP_ERROR__));
      return;
    }
    if (connected(window.__WYND_CONNECTION__)) return;
    if (!hasBridge()) {
      showRuntimeProblem(id, "unavailable", "No desktop bridge on this page");
      return;
    }
    showRuntimeProblem(id, "waiting", "Waiting for the runtime…");
    invoke("runtime_connection").then(connected, () => {
      // Not ready yet: the ready event above will update the state.
    });
  }

  window.WyndPage = { hasBridge, invoke, errorText, setText, followRuntime };
})();
