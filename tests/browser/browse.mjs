// Browses a menud web gateway with the chromium found on PATH, driven by playwright-core:
// the root page, a click to a subdirectory, a text document. Takes a screenshot of each and
// prints what the test checks as one JSON object on standard output.
//   node browse.mjs BASE_URL SCREENSHOT_DIR
import { chromium } from 'playwright-core';
import { accessSync, constants } from 'node:fs';
import { join } from 'node:path';

function onPath(name) {
  for (const dir of (process.env.PATH || '/usr/bin:/bin').split(':')) {
    const candidate = join(dir, name);
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // not in this directory
    }
  }
  throw new Error(`${name} is not on PATH`);
}

// What the test looks at on a page.
async function describe(page, status) {
  return {
    status,
    url: page.url(),
    title: await page.title(),
    headings: await page.locator('h1').allInnerTexts(),
    links: await page.locator('a').evaluateAll((as) =>
      as.map((a) => ({ text: a.textContent, href: a.getAttribute('href') }))),
    text: (await page.locator('body').innerText()).slice(0, 2000),
  };
}

async function visit(page, shots, name, go) {
  const response = await go();
  await page.waitForLoadState('load');
  await page.screenshot({ path: join(shots, `${name}.png`), fullPage: true });
  return describe(page, response ? response.status() : 0);
}

const [base, shots] = process.argv.slice(2);
const browser = await chromium.launch({ executablePath: onPath('chromium'), headless: true });
const result = { consoleErrors: [], pageErrors: [], failedRequests: [] };
try {
  const page = await browser.newPage();
  page.on('console', (m) => {
    if (m.type() === 'error') result.consoleErrors.push(m.text());
  });
  page.on('pageerror', (e) => result.pageErrors.push(String(e)));
  page.on('requestfailed', (r) => result.failedRequests.push(r.url()));
  page.on('response', (r) => {
    if (r.status() >= 400) result.failedRequests.push(`${r.status()} ${r.url()}`);
  });

  result.root = await visit(page, shots, 'root', () => page.goto(base + '/'));
  result.subdirectory = await visit(page, shots, 'subdirectory', () =>
    Promise.all([page.waitForNavigation(), page.click('text=A guide to serving Gopher')])
      .then(([response]) => response));
  result.document = await visit(page, shots, 'document', () =>
    page.goto(base + '/').then(() =>
      Promise.all([page.waitForNavigation(),
        page.click('text=Welcome to the menud example site')])).then(([response]) => response));
} finally {
  await browser.close();
}
process.stdout.write(JSON.stringify(result) + '\n');
