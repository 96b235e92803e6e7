// Main window page: the runtime's connection and the installed version.
(function () {
  "use strict";
  const page = window.WyndPage;

  function readVersion() {
    if (!page.hasBridge()) {
      page.setText("note", "Open this page in Wynd to see the desktop's state.");
      return;
    }
    page.invoke("read_update_state").then(
      (state) => {
        page.setText("version", state && state.installedVersion ? state.installedVersion : "—");
        page.setText("channel", state && state.channel ? state.channel : "—");
        page.setText("note", "");
      },
      (err) => page.setText("note", "Version unavailable: " + page.errorText(err)));
  }

  document.addEventListener("DOMContentLoaded", () => {
    page.followRuntime("runtime");
    readVersion();
    document.getElementById("refresh").addEventListener("click", () => {
      page.followRuntime("runtime");
      readVersion();
    });
  });
})();
