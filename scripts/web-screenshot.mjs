// Takes the picture of the page for the README: kv5 serve on a free loopback
// port, the sample week loaded, B1 opened with a short press of Tl. 1, in
// headless chromium through the browser tests' pinned driver.
//   node scripts/web-screenshot.mjs KV5 DRIVER OUT.png
import { execFileSync, spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';

const [tool, driver, out] = process.argv.slice(2);
const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const { chromium } = createRequire(import.meta.url)(driver);

const server = spawn(tool, ['serve', '--listen', '127.0.0.1:0'], { stdio: ['ignore', 'pipe', 'inherit'] });
const url = await new Promise((resolve, reject) => {
  let text = '';
  const timer = setTimeout(() => reject(new Error('kv5 serve did not start')), 15000);
  server.stdout.on('data', (d) => {
    text += d;
    const m = text.match(/open (http:\/\/127\.0\.0\.1:\d+\/)/);
    if (m) { clearTimeout(timer); resolve(m[1]); }
  });
});
let browser;
try {
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium']).toString().trim(),
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  const page = await browser.newPage({ viewport: { width: 960, height: 470 }, deviceScaleFactor: 1 });
  await page.goto(url);
  await page.waitForSelector('#unit[data-state="connected"]');
  await page.setInputFiles('#upload-file', join(root, 'examples', 'week.json'));
  await page.waitForFunction(() => document.getElementById('upload-report').textContent === 'Paměť načtena.');
  await page.locator('.key[data-key="1"]').click();
  await page.waitForSelector('#unit[data-screen="B1"]');
  await page.waitForFunction(() => document.getElementById('lcd-text').textContent.includes('Den: 1 (Pondeli)'));
  await page.waitForTimeout(100);
  await page.screenshot({ path: out });
} finally {
  if (browser) await browser.close();
  server.kill('SIGTERM');
}
