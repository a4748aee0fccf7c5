// Helpers shared by the import page tests: feeding bytes to the page's loader and recording the
// dialogs and toasts the import shows.
export async function recordNotices(page) {
  await page.evaluate(() => {
    window.__alerts = [];
    window.adAlert = (message, opts = {}) => {
      window.__alerts.push({ message: String(message), icon: opts.icon, title: opts.title });
      return Promise.resolve(true);
    };
    window.__toasts = [];
    if (typeof window._projShowToast === 'function') {
      const inner = window._projShowToast;
      window._projShowToast = (text) => { window.__toasts.push(String(text)); return inner(text); };
    }
    const host = document.getElementById('toastHost');
    new MutationObserver((records) => {
      for (const r of records) for (const n of r.addedNodes) window.__toasts.push(n.textContent);
    }).observe(host, { childList: true });
  });
}

// Starts a load of the given bytes as a File named `name` (does not wait for it).
export async function startImport(page, name, bytes, type = '') {
  await page.evaluate(([n, b64, t]) => {
    const bin = atob(b64);
    const u8 = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) u8[i] = bin.charCodeAt(i);
    handleFileUpload(new File([u8], n, { type: t }));
  }, [name, Buffer.from(bytes).toString('base64'), type]);
}

export async function importAndWait(page, name, bytes) {
  await startImport(page, name, bytes);
  await page.waitForFunction((n) => uploadedFileName === n && originalBuffer !== null, name, { timeout: 30000 });
}

export async function waitForAlerts(page, count) {
  await page.waitForFunction((c) => window.__alerts.length >= c, count, { timeout: 30000 });
  return page.evaluate(() => window.__alerts.slice());
}

export const contextRate = (page) => page.evaluate(() => { initAudioContext(); return audioContext.sampleRate; });

// Page errors other than the ones a failing import logs on purpose.
export function unexpectedErrors(page) {
  return page.errors.filter((e) => !/Detailed error:|FileReader error:|Failed to load resource/.test(e));
}
