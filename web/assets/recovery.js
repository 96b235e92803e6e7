// Update recovery page: shows the update state and offers the ways out. It
// uses window.__WYND_RECOVERY__ when the desktop provides it.
(function () {
  "use strict";
  const page = window.WyndPage;
  const recovery = () => window.__WYND_RECOVERY__;
  let offered = null;

  function describePhase(s) {
    if (s.error) return s.error;
    if (s.phase === "downloading") {
      const total = s.total ? " of " + Math.round(s.total / 1048576) + " MB" : "";
      return "Downloading… " + Math.round(s.downloaded / 1048576) + " MB" + total;
    }
    return s.phase ? s.phase.charAt(0).toUpperCase() + s.phase.slice(1) : "—";
  }

  function show(s) {
    if (!s || typeof s !== "object") return;
    offered = s.version || null;
    page.setText("installed", s.installedVersion || "—");
    page.setText("minimum", s.minimumVersion || "—");
    page.setText("available", offered || "—");
    const phase = page.setText("phase", describePhase(s));
    if (phase) phase.classList.toggle("error", Boolean(s.error));
    document.getElementById("install").disabled = !offered || s.phase === "installing";
  }

  function run(label, promise) {
    page.setText("note", label);
    promise.then(() => page.setText("note", ""),
      (err) => page.setText("note", page.errorText(err)));
  }

  // Calls a member of the recovery bridge, or the command itself when the
  // bridge is missing.
  function call(member, command) {
    const r = recovery();
    if (r && typeof r[member] === "function") return Promise.resolve(r[member]());
    return page.invoke(command);
  }

  // Installing needs the bridge: it opens the progress channel the command
  // expects.
  function install(version) {
    const r = recovery();
    if (r && typeof r.install === "function") return Promise.resolve(r.install(version));
    return Promise.reject(new Error("Installing needs the update bridge of the desktop."));
  }

  document.addEventListener("DOMContentLoaded", () => {
    const r = recovery();
    if (!r && !page.hasBridge()) {
      page.setText("note", "Open this page in Wynd to update.");
      return;
    }
    if (r && typeof r.onChange === "function") r.onChange(show);
    call("read", "read_update_state").then(show, (err) => page.setText("note", page.errorText(err)));

    document.getElementById("check").addEventListener("click", () =>
      run("Checking for the update…", call("check", "retry_required_update")));
    document.getElementById("installer").addEventListener("click", () =>
      run("Opening the download…", call("installer", "open_update_installer")));
    document.getElementById("quit").addEventListener("click", () =>
      run("Quitting…", call("quit", "quit_required_update")));
    document.getElementById("install").addEventListener("click", () => {
      if (offered) run("Installing " + offered + "…", install(offered));
    });
  });
})();
