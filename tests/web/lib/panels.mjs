// Collapsible panels in page tests: the editor starts with its effect panels collapsed, so a test
// that clicks or looks at a panel's controls first opens it with a real click on its header.

// Opens the panel `id` (when collapsed) and waits for its animation to end and for the animation
// frame that draws its display-sized canvases again.
export async function expandPanel(page, id) {
  const collapsed = await page.evaluate((pid) => document.getElementById(pid).classList.contains('panel-collapsed'), id);
  if (collapsed) await page.click(`#${id} > :first-child`);
  await page.waitForFunction((pid) => {
    const panel = document.getElementById(pid);
    return !panel.classList.contains('panel-collapsed') && !panel.classList.contains('panel-body-animating');
  }, id);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
}
