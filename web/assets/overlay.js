// Overlay page: a chip with the runtime's state that opens the main window,
// the status item's menu, and a small panel with the release channel and the
// state of updates. The overlay lets every click through except on its
// islands: the chip, and the panel while it is open, published with their
// places on screen and published again whenever they move or change size.
(function () {
  "use strict";
  const page = window.WyndPage;
  const MENU = [
    { id: "open", group: "open", label: "Open Wynd", selected: false, enabled: true },
    { id: "settings:open-updates", group: "settings", label: "Check for updates…", selected: false, enabled: true },
    { id: "settings:toggle", group: "settings", label: "Settings…", selected: false, enabled: true },
    { id: "quit", group: "quit", label: "Quit Wynd", selected: false, enabled: true },
  ];

  let chip = null;
  let panel = null;
  let displays = [];      // the displays as the island host last told them
  let published = null;   // the last publication, as JSON text
  let scheduled = false;
  let forced = false;
  let rendered = false;

  const identity = () => (window.__WYND_RENDER_FRAME__ || {}).identity || null;
  const desktop = () => window.__WYND_DESKTOP__;

  function warn(what, err) { console.warn("Wynd could not " + what + ":", page.errorText(err)); }

  function ownDisplay() {
    const frame = identity();
    return (frame && displays.find((d) => d.id === frame.displayId)) || null;
  }

  // The dock sits in the corner of the display's visible area, clear of
  // panels and docks, so the island host places the islands where they are
  // drawn.
  function fitToDisplay() {
    const display = ownDisplay();
    const style = document.documentElement.style;
    if (!display) return;
    const b = display.bounds, v = display.visibleBounds;
    style.setProperty("--inset-right", Math.max(0, b.x + b.width - (v.x + v.width)) + "px");
    style.setProperty("--inset-bottom", Math.max(0, b.y + b.height - (v.y + v.height)) + "px");
  }

  // The islands in the global space: the frame covers its whole display.
  function regions(display) {
    const list = [];
    for (const [id, element] of [["chip", chip], ["panel", panel]]) {
      if (element.hidden) continue;
      const r = element.getBoundingClientRect();
      if (r.width <= 0 || r.height <= 0) continue;
      list.push({ id, bounds: { x: display.bounds.x + r.left, y: display.bounds.y + r.top, width: r.width, height: r.height } });
    }
    return list;
  }

  // Publishes once after the current changes; `force` publishes even an
  // unchanged list (the host may have forgotten it). Publishing an unchanged
  // list changes nothing in the host, so it sends no event back.
  function publishSoon(force) {
    forced = forced || Boolean(force);
    if (scheduled) return;
    scheduled = true;
    setTimeout(() => {
      scheduled = false;
      const again = forced;
      forced = false;
      const display = ownDisplay();
      const islands = window.__WYND_ISLANDS__;
      if (!display || !islands) return;
      const list = regions(display);
      const text = JSON.stringify(list);
      if (!again && text === published) return;
      published = text;
      islands.publish(list).catch((err) => {
        published = null;
        warn("publish its islands", err);
      });
    }, 0);
  }

  function followDisplays(list) {
    if (Array.isArray(list)) displays = list;
    fitToDisplay();
    publishSoon(true);
  }

  function openMain() {
    const bridge = window.__WYND_WINDOW__;
    const opened = bridge ? bridge.setOpen(true) : page.invoke("window_set_open", { open: true, focus: true });
    Promise.resolve(opened).catch((err) => warn("open its window", err));
  }

  function quit() {
    const bridge = window.__WYND_MENU__;
    Promise.resolve(bridge ? bridge.quit() : page.invoke("menu_quit")).catch((err) => warn("quit", err));
  }

  // Only the leading frame renders the status item's menu; its commands come
  // back as `wynd:menu-command`.
  function renderMenu() {
    const frame = identity();
    const bridge = window.__WYND_MENU__;
    if (rendered || !bridge || !frame || !frame.isLeader) return;
    bridge.render(MENU, true).then(() => { rendered = true; }, (err) => warn("show its menu", err));
  }

  function describeUpdate(s) {
    if (s.error) return s.error;
    switch (s.phase) {
      case "checking": return "Checking…";
      case "downloading": return "Downloading " + (s.version || "the update") + "…";
      case "ready": return "Version " + s.version + " is ready to install";
      case "installing": return "Installing…";
      case "stopping": case "restarting": return "Restarting for the update…";
    }
    if (s.version) return "Version " + s.version + " is available";
    return s.checked ? "Wynd is up to date" : "Not checked yet";
  }

  function showUpdate(s) {
    if (!s || typeof s !== "object") return;
    page.setText("version", s.installedVersion || "—");
    const line = page.setText("update", describeUpdate(s));
    if (line) line.classList.toggle("error", Boolean(s.error));
  }

  function showChannel(c) {
    if (!c || typeof c !== "object") return;
    const option = (c.options || []).find((o) => o.id === c.selected);
    page.setText("channel", option ? option.name : c.selected || "—");
  }

  function readPanel() {
    const d = desktop();
    if (!d) {
      page.setText("note", "Open this page in Wynd to see its updates.");
      return;
    }
    d.updateChannel.read().then(showChannel, (err) => page.setText("channel", page.errorText(err)));
    d.updateState.read().then(showUpdate, (err) => page.setText("update", page.errorText(err)));
  }

  function checkForUpdates() {
    const d = desktop();
    if (!d) return;
    page.setText("note", "");
    d.check().then(
      () => d.updateState.read().then(showUpdate),
      (err) => page.setText("note", page.errorText(err)));
  }

  function showPanel(open) {
    panel.hidden = !open;
    if (open) readPanel();
    publishSoon();
  }

  document.addEventListener("DOMContentLoaded", () => {
    chip = document.getElementById("chip");
    panel = document.getElementById("panel");
    page.followRuntime("runtime");

    chip.addEventListener("click", openMain);
    document.getElementById("close").addEventListener("click", () => showPanel(false));
    document.getElementById("check").addEventListener("click", checkForUpdates);
    window.addEventListener("wynd:return-to-app", openMain);
    window.addEventListener("wynd:menu-command", (e) => {
      switch (e.detail) {
        case "open": openMain(); break;
        case "quit": quit(); break;
        case "settings:toggle": showPanel(panel.hidden); break;
        case "settings:open-updates": showPanel(true); checkForUpdates(); break;
      }
    });

    if (!page.hasBridge()) return;
    const d = desktop();
    if (d) d.updateState.onChange(showUpdate);
    const observer = new ResizeObserver(() => publishSoon());
    observer.observe(chip);
    observer.observe(panel);
    window.addEventListener("resize", () => publishSoon());
    window.addEventListener("wynd:islands", (e) => followDisplays(e.detail && e.detail.displays));
    window.addEventListener("wynd:render-frame", () => {
      followDisplays();
      renderMenu();
    });
    const islands = window.__WYND_ISLANDS__;
    if (islands) islands.read().then((s) => followDisplays(s && s.displays), (err) => warn("read its islands", err));
    renderMenu();
  });
})();
