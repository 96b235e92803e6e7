(function (desktop) {
  desktop.restart = function () { return window.__WYND_INVOKE__('app_restart'); };
  desktop.installUpdate = function () { return window.__WYND_INVOKE__('update_install'); };
  desktop.cancelUpdateInstall = function () { return window.__WYND_INVOKE__('update_install_cancel'); };
  desktop.completeIdentityMigration = function () { return window.__WYND_INVOKE__('complete_identity_migration'); };
})(window.__WYND_DESKTOP__ = window.__WYND_DESKTOP__ || {});
