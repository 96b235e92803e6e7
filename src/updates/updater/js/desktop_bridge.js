// The pages' desktop bridge `window.__WYND_DESKTOP__`: the running version,
// the release-grant and developer-menu members, the update members and the
// desktop members, in that order. `build` carries `version`, `updates` and,
// in a development build only, `versionLabel`.
(build, subscribe, updateMembers) => {
  const invoke = window.__WYND_INVOKE__;
  window.__WYND_DESKTOP__ = {
    version: build.version,
    ...('versionLabel' in build ? { versionLabel: build.versionLabel } : {}),
    releaseGrants: {
      onChange: (listener) => subscribe('wynd://release-grants', () => listener()),
    },
    developerMenu: {
      read: () => invoke('developer_menu'),
    },
    ...updateMembers(invoke, subscribe, build.updates),
    setFrameStacking: (enabled) => invoke('set_frame_stacking', { enabled }),
    lowerFrames: () => invoke('lower_render_frames'),
    openUrl: (url) => invoke('open_url', { url }),
    startDictation: () => invoke('start_dictation'),
    pickAttachments: () => invoke('pick_attachments'),
    clipboardAttachments: (stem) => invoke('clipboard_attachments', { stem }),
    transfer: {
      write: (channel, items) => invoke('write_transfer', { channel, items }),
      read: (channel, imageStem) => invoke('read_transfer', { channel, imageStem }),
      startDrag: (items, preview) => invoke('start_drag', { items, preview }),
      // A drop's payload gains `read`, which reads the dropped items.
      onDrop: (listener) => subscribe('wynd://transfer-drop', (event) => {
        const payload = event.payload;
        listener(payload && payload.type === 'drop'
          ? { ...payload, read: (imageStem) => invoke('read_transfer', { channel: 'drop', imageStem }) }
          : payload);
      }, 'Wynd drops are unavailable'),
    },
    attachNative: (conversationId, references) => invoke('attach_native', { conversationId, references }),
    pickFolder: () => invoke('pick_folder'),
    saveExportPath: (fileName) => invoke('save_export_path', { fileName }),
    showError: (title, message) => invoke('show_error', { title, message }),
    onFileDrop: (listener) => subscribe('wynd://file-drop', (event) => listener(event.payload), 'Wynd file drop is unavailable'),
    revealFolder: (cwd) => invoke('reveal_folder', { cwd }),
    revealItem: (cwd, relativePath) => invoke('reveal_item', { cwd, relativePath }),
    revealPath: (path) => invoke('reveal_path', { path }),
    installLocation: {
      read: () => invoke('read_install_location'),
    },
    acknowledgements: () => invoke('read_acknowledgements'),
    acknowledgementsShown: (open) => invoke('acknowledgements_shown', { open }),
    downloadItem: (cwd, relativePath) => invoke('download_item', { cwd, relativePath }),
    downloadItems: (items, archiveName) => invoke('download_items', { items, archiveName }),
    copyItem: (cwd, relativePath) => invoke('copy_item', { cwd, relativePath }),
    copyItems: (cwd, relativePaths, text, html, replacing) =>
      invoke('copy_items', { cwd, relativePaths, text, html, replacing }),
    copyText: (text) => invoke('copy_text', { text }),
    openItem: (cwd, relativePath) => invoke('open_item', { cwd, relativePath }),
    defaultApp: (cwd, relativePath) => invoke('default_app', { cwd, relativePath }),
    fileApps: (cwd, relativePath, bundleIds) => invoke('file_apps', { cwd, relativePath, bundleIds }),
    openItemWith: (cwd, relativePath, app) => invoke('open_item_with', { cwd, relativePath, app }),
    quickLookOpen: (cwd, relativePaths, index, rect, toggle) =>
      invoke('quick_look_open', { cwd, relativePaths, index, rect, toggle }),
    quickLookUpdate: (cwd, relativePaths, index, rect) =>
      invoke('quick_look_update', { cwd, relativePaths, index, rect }),
    quickLookClose: () => invoke('quick_look_close'),
    onQuickLook: (listener) => subscribe('wynd://quick-look', (event) => listener(event.payload), 'Wynd Quick Look is unavailable'),
  };
}
