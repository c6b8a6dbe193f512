// Times the practice page's moves in "rapide" (REAL=1: in real time).
import { createServer } from 'node:http';
import { existsSync, readFileSync } from 'node:fs';
import { join, extname, normalize, sep } from 'node:path';
import { root, launchBrowser } from './session.mjs';

const folder = process.env.KORVA_WEB || join(root, 'build-web');
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.data': 'application/octet-stream' };
const server = createServer((request, response) => {
  const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
  const file = join(folder, path === sep ? 'index.html' : path);
  if (!file.startsWith(folder + sep) || !existsSync(file) || !TYPES[extname(file)]) return response.writeHead(404).end();
  response.writeHead(200, { 'Content-Type': TYPES[extname(file)] }).end(readFileSync(file));
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const browser = await launchBrowser();
const page = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
const text = () => page.evaluate(() => window.korvaScreen.rows.join('\n'));
async function shown(what) {
  while (!(await text()).includes(what)) await new Promise((r) => setTimeout(r, 5));
}
// The key's time, in the page, from its post to the last frame that
// changed the screen before the screen stays still for 1 s.
const timed = (key) => page.evaluate(async (key) => {
  const text = () => window.korvaScreen.rows.join('\n');
  let last = text();
  const start = performance.now();
  await window.fetch('/keys', { method: 'POST', body: JSON.stringify({ keys: [key] }) });
  let changed = start;
  while (performance.now() - changed < 1000) {
    await new Promise((r) => requestAnimationFrame(r));
    const now = text();
    if (now !== last) { last = now; changed = performance.now(); }
  }
  return Math.round(changed - start);
}, key);
const started = performance.now();
await page.goto(`http://127.0.0.1:${server.address().port}/`);
await shown('C O M M A N D E');
console.log('first screen', Math.round(performance.now() - started), 'ms');
if (process.env.REAL !== '1') await page.check('#fast');
await page.keyboard.press('Enter');
await shown('I N I T I A L I S A T I O N');
console.log('automatic reference', await timed('F1'), 'ms');
await page.keyboard.press('F1');
await shown('Mode pas à pas');
await page.keyboard.press('F1');
await shown('Point N°');
await new Promise((r) => setTimeout(r, 500));
for (let i = 0; i < 8; ++i) console.log('jog', await timed('1'), 'ms');
await browser.close();
server.close();
