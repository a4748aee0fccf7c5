// The page's one road to the native host. Inside the host, the bridge object `window.vlmHost` is
// injected before any script runs; in a plain browser it is absent and callers take their fallback.

var isHost = typeof window.vlmHost === 'object' && window.vlmHost !== null; // true inside the native host

// The program's version, product website and update storage: the host's values inside it (a test may
// have pointed the storage elsewhere), the built-in ones in a plain browser.
var vlmAppInfo = isHost && window.vlmHost.app ? window.vlmHost.app : VLM_APP_DEFAULTS;

// Calls a host command; resolves its JSON reply, rejects with the host's error text.
function vlmInvoke(command, args) {
  if (!isHost) return Promise.reject(new Error('Not running inside the Velmora host.'));
  return window.vlmHost.invoke(command, args || {});
}

// True when a host dialog was cancelled; the host may report that as a rejection.
function vlmIsCancel(err) {
  return String(err && err.message ? err.message : err) === 'operation was canceled';
}

// Opens an address in the default browser: the host's external-URL service, else a new tab that
// knows neither this page (no opener) nor where it came from (no referrer).
function _vlmOpenExternal(url) {
  if (isHost && window.vlmHost.shell) {
    return window.vlmHost.shell.open(url).catch((err) => console.error('Could not open ' + url + ':', err));
  }
  window.open(url, '_blank', 'noopener,noreferrer');
  return Promise.resolve();
}
