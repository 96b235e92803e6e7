window.__WYND_SKIN__ = {
  read: function () { return window.__WYND_INVOKE__('skin_read'); },
  load: function (url) { return window.__WYND_INVOKE__('skin_load', { url: url }); },
  reset: function () { return window.__WYND_INVOKE__('skin_reset'); },
  experimental: function (enabled) { return window.__WYND_INVOKE__('experimental_ui', { enabled: enabled }); },
  theme: function (theme) { return window.__WYND_INVOKE__('skin_theme', { theme: theme }); }
};
