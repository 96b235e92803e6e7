// The update members of `window.__WYND_DESKTOP__`, shared by the pages'
// desktop bridge and the experimental interface's bridge. `updates` says
// whether this build receives updates; the members exist either way and the
// commands give their own refusals.
(invoke, subscribe, updates) => {
  // A page channel for a command's progress messages; they go to
  // `onProgress` when there is one and are dropped otherwise.
  const progress = (onProgress) => {
    const channel = new window.__WYND_SHELL__.Channel();
    channel.onmessage = (message) => {
      if (onProgress) onProgress(message);
    };
    return channel;
  };
  return {
    updates,
    backgroundUpdates: true,
    updateState: {
      read: () => invoke('read_update_state'),
      onChange: (listener) => subscribe('wynd://update-state', (event) => listener(event.payload)),
    },
    updateChannel: {
      read: () => invoke('read_update_channel'),
      select: (channel) => invoke('select_update_channel', { channel }),
      onChange: (listener) => subscribe('wynd://update-channel', (event) => listener(event)),
    },
    download: (version, onProgress) => invoke('download_update', { version, onProgress: progress(onProgress) }),
    check: () => invoke('check_update'),
    install: (version, onProgress) => invoke('install_update', { version, onProgress: progress(onProgress) }),
  };
}
