// Whether closing a page asks the leave-page question: a real click first gives the page the user
// activation without which Chromium never asks, then the page is closed with its unload handlers.
export async function closeAsks(page) {
  await page.mouse.click(2, 2);
  const outcome = new Promise((resolve) => {
    page.once('dialog', (d) => { resolve(d.type() === 'beforeunload'); d.accept().catch(() => {}); });
    page.once('close', () => resolve(false));
  });
  await page.close({ runBeforeUnload: true });
  return outcome;
}
