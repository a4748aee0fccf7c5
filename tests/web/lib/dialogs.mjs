// The page's modal dialog as a test sees it.

// Waits for the dialog, then gives its title, icon, message and button labels.
export async function dialogShown(page) {
  await page.waitForFunction(() => document.getElementById('adModal-overlay').classList.contains('active'));
  return page.evaluate(() => ({
    title: document.getElementById('adModal-title').textContent,
    icon: document.getElementById('adModal-icon').textContent,
    message: document.getElementById('adModal-message').textContent,
    buttons: [...document.querySelectorAll('#adModal-buttons button')].map((b) => b.textContent),
  }));
}

export async function clickDialogButton(page, label) {
  await page.evaluate((text) => {
    [...document.querySelectorAll('#adModal-buttons button')].find((b) => b.textContent === text).click();
  }, label);
}
