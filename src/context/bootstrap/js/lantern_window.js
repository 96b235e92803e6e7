(function () {
  var shell = window.__WYND_SHELL__;
  function readFullscreen() { return shell.invoke('shell:window|is_fullscreen'); }
  window.__WYND_WINDOW__ = {
    setOpen: function (open, focus) {
      return shell.invoke('window_set_open', { open: open, focus: focus === undefined ? true : focus });
    },
    display: function () { return shell.invoke('window_display'); },
    presence: function () { return shell.invoke('window_presence'); },
    presenceFollowed: function () { return shell.invoke('window_presence_followed'); },
    setTrafficLightsDimmed: function (dimmed) {
      return shell.invoke('window_set_traffic_lights_dimmed', { dimmed: dimmed });
    },
    trafficLights: function () { return shell.invoke('window_traffic_lights'); },
    reportDisplayFailure: function () { return shell.invoke('window_report_display_failure'); },
    // Calls the listener with whether this window is in full screen, now and
    // after every resize; gives the function that stops listening.
    onFullscreen: function (listener) {
      function onResize() {
        readFullscreen().then(listener, function (error) {
          console.warn('Wynd could not read full screen', error);
        });
      }
      window.addEventListener('resize', onResize);
      function stop() { window.removeEventListener('resize', onResize); }
      return readFullscreen().then(
        function (fullscreen) {
          listener(fullscreen);
          return stop;
        },
        function (error) {
          stop();
          throw error;
        });
    },
  };
})();
