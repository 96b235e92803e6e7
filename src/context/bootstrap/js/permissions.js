window.__WYND_AUTOMATION__ = {
  read: function (target) { return window.__WYND_INVOKE__('automation_read', { target: target }); },
  request: function (target) { return window.__WYND_INVOKE__('automation_request', { target: target }); },
  openSettings: function (target) { return window.__WYND_INVOKE__('automation_open_settings', { target: target }); }
};
window.__WYND_NOTIFICATION_PERMISSION__ = {
  read: function () { return window.__WYND_INVOKE__('notification_permission_read'); },
  request: function () { return window.__WYND_INVOKE__('notification_permission_request'); },
  openSettings: function () { return window.__WYND_INVOKE__('notification_permission_open_settings'); }
};
window.__WYND_FOLDER_ACCESS__ = {
  read: function (folder) { return window.__WYND_INVOKE__('folder_access_read', { folder: folder }); },
  request: function (folder) { return window.__WYND_INVOKE__('folder_access_request', { folder: folder }); },
  openSettings: function (folder) { return window.__WYND_INVOKE__('folder_access_open_settings', { folder: folder }); }
};
window.__WYND_ACCESSIBILITY__ = {
  read: function () { return window.__WYND_INVOKE__('accessibility_read'); },
  request: function () { return window.__WYND_INVOKE__('accessibility_request'); },
  openSettings: function () { return window.__WYND_INVOKE__('accessibility_open_settings'); },
  dragApp: function () { return window.__WYND_INVOKE__('accessibility_drag_app'); },
  settingsBounds: function () { return window.__WYND_INVOKE__('accessibility_settings_bounds'); }
};
