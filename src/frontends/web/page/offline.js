// Registers the service worker that keeps the whole page in the browser, so that it plays with the
// network gone and can be installed. Pages from disk or plain http elsewhere get none: they play online.
if ('serviceWorker' in navigator) {
  // After the game has loaded, so that filling the cache never slows the first start.
  const register = () =>
    navigator.serviceWorker.register('service-worker.js', { updateViaCache: 'none' }).catch((e) =>
      console.warn('The page cannot be kept for offline play: ' + (e && e.message ? e.message : e)));
  if (document.readyState === 'complete') register();
  else window.addEventListener('load', register, { once: true });
}
