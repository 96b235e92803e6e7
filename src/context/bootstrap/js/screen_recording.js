window.__WYND_SCREEN_RECORDING__ = {
  read: function () { return window.__WYND_INVOKE__('screen_recording_read'); },
  request: function () { return window.__WYND_INVOKE__('screen_recording_request'); },
  disable: function () { return window.__WYND_INVOKE__('screen_recording_disable'); },
  openSettings: function () { return window.__WYND_INVOKE__('screen_recording_open_settings'); },
  repair: function () { return window.__WYND_INVOKE__('screen_recording_repair'); }
};
