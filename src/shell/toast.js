// Short notices at the bottom of the window. Text only: never markup.

var _vlmToastMs = 2400; // how long a toast stays, in milliseconds

function showToast(message, durationMs) {
  const host = document.getElementById('toastHost');
  if (!host) return;
  const el = document.createElement('div');
  el.className = 'vlm-toast';
  el.textContent = String(message);
  host.appendChild(el);
  setTimeout(() => el.remove(), durationMs || _vlmToastMs);
}
