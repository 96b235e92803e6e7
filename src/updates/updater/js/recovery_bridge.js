// The recovery window's bridge, `window.__WYND_RECOVERY__`, over the command
// wrapper `window.__WYND_INVOKE__` defined before it. Every member but
// `onChange` answers the promise of its command; `install` hands the command
// a progress channel that nobody reads, since progress reaches the page as
// update-state events.
(subscribe) => {
  const invoke = (command, args) => window.__WYND_INVOKE__(command, args);
  window.__WYND_RECOVERY__ = {
    read: () => invoke('read_update_state'),
    onChange: (listener) => subscribe('wynd://update-state', (event) => listener(event.payload)),
    check: () => invoke('retry_required_update'),
    quit: () => invoke('quit_required_update'),
    installer: () => invoke('open_update_installer'),
    install: (version) => invoke('install_update', { version, onProgress: new window.__WYND_SHELL__.Channel() }),
  };
}
