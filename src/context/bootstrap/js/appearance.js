window.__WYND_APPEARANCE__ = {
  set: function (appearance) { return window.__WYND_SHELL__.invoke('appearance_set', { appearance: appearance }); },
  read: function () { return window.__WYND_SHELL__.invoke('appearance_read'); }
};
