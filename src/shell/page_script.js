// The bridge the shell injects into its own page at document start (top
// frame, own origin only): it defines `window.__QUORILO_IPC__` over the
// WebKit message handler "quorilo" (docs/page-channel.md). The build embeds
// this file as it is and the shell puts this run's secret token in place of
// the placeholder below; the page's tests load the same file with a token of
// their own.
(() => {
  const handler = window.webkit.messageHandlers.quorilo;
  const token = "@TOKEN@";
  const callbacks = new Map();
  let nextCallback = 1;
  const ipc = {
    invoke(cmd, args) {
      return handler
        .postMessage({ token, cmd, args: args === undefined ? {} : args })
        .then((answer) => (answer && answer.ok ? answer.value : Promise.reject(answer ? answer.error : "no answer")));
    },
    transformCallback(fn) {
      const id = nextCallback++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    runCallback(id, value) {
      const fn = callbacks.get(id);
      if (fn) fn(value);
    },
  };
  Object.defineProperty(window, "__QUORILO_IPC__", { value: Object.freeze(ipc) });

  // Links that would leave the page open in the browser instead: a target of
  // "_blank", or Ctrl or Shift held, for web, mail and telephone addresses.
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.altKey || event.metaKey) return;
    const link = event.target instanceof Element ? event.target.closest("a[href]") : null;
    if (!link) return;
    const url = new URL(link.href, location.href);
    if (!["http:", "https:", "mailto:", "tel:"].includes(url.protocol)) return;
    if (link.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    event.preventDefault();
    ipc.invoke("plugin:opener|open_url", { url: url.href }).catch(() => {});
  });
})();
