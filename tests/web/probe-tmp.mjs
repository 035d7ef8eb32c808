import { chromium } from 'playwright-core';
import fs from 'node:fs';
fs.writeFileSync('/tmp/i28-a.raw', Buffer.alloc(1000, 1));
fs.writeFileSync('/tmp/i28-gone.raw', Buffer.alloc(4000, 1));
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--headless'] });
const page = await browser.newPage();
page.on('console', (m) => console.log('console:', m.text()));
page.on('worker', (w) => w.on('console', (m) => console.log('worker:', m.text())));
await page.goto(process.argv[2]);
await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
await page.evaluate(async () => {
  const root = await navigator.storage.getDirectory();
  await root.removeEntry('picked', { recursive: true }).catch(() => {});
  const picked = await root.getDirectoryHandle('picked', { create: true });
  window.showDirectoryPicker = async () => picked;
});
await page.getByRole('radio', { name: /Duplicate/ }).click();
await page.getByLabel('Source file name (.RAW)', { exact: true }).setInputFiles(['/tmp/i28-a.raw', '/tmp/i28-gone.raw']);
fs.rmSync('/tmp/i28-gone.raw');
await page.getByRole('button', { name: 'Convert', exact: true }).click();
await page.waitForFunction(() => performance.getEntriesByName('batch-done').length > 0);

console.log(await page.evaluate(async () => {
  const d = await (await navigator.storage.getDirectory()).getDirectoryHandle('picked');
  const names = []; for await (const n of d.keys()) names.push(n);
  return names;
}));
await browser.close();
