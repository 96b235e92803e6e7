// Subscribes `handler` to the shell event `event` and answers a function that
// unsubscribes: it waits for the subscription to be in place, so calling it
// early still removes the subscription. A failed subscription logs `warning`
// with the error when one is given and leaves a no-op unsubscribe.
(event, handler, warning) => {
  const listening = Promise.resolve()
    .then(() => window.__WYND_SHELL__.listen(event, handler))
    .catch((error) => {
      if (warning) console.warn(warning, error);
      return () => {};
    });
  return () => listening.then((unlisten) => unlisten());
}
