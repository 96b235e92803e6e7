(function () {
  var shell = window.__WYND_SHELL__;
  function list(value) { return value === undefined || value === null ? [] : value; }
  window.__WYND_MENU__ = {
    render: function (items, visible, shortcuts, appMenu) {
      return shell.invoke('menu_render',
        { items: items, visible: visible, shortcuts: list(shortcuts), appMenu: list(appMenu) });
    },
    quit: function () { return shell.invoke('menu_quit'); },
    editOwner: function (board) { return shell.invoke('menu_edit_owner', { board: board }); },
    editSteps: function (steps) { return shell.invoke('menu_edit_steps', steps); },
  };
})();
