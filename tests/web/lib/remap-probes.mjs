// A fresh page whose remapper redraw, re-apply and global undo only record that they were called, so
// that tests of the remapper's operations can check what each one asks for.
import { openPage } from './page.mjs';

export async function pageWithProbes(session) {
  const page = await openPage(session, '/');
  await page.evaluate(() => {
    window.__calls = [];
    for (const name of ['drawPosMapCanvas', '_schedulePosmapUpdate', '_guCapture', '_guCommit']) {
      window[name] = () => { window.__calls.push(name); };
    }
  });
  return page;
}
