// The page as a whole: on a laptop, a projector and a portrait tablet the
// screen, the arm and the pendant fit without scrolling; and when the
// program ends, or comes back with another token, every open page says so.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { copyFileSync } from 'node:fs';
import { startKorva, launchBrowser, until } from './session.mjs';

const token = 'browser-test-token-0123456789';
const control = 'browser-test-control-9876543210';
const SIZES = [[1280, 800], [1024, 768], [800, 1280]];
const TOUCH = 44;  // px, the smallest a finger hits

let korva, browser;

before(async () => {
  korva = await startKorva([`KORVA_VIEW_TOKEN=${token}`, `KORVA_VIEW_CONTROL_TOKEN=${control}`]);
  await korva.shown('C O M M A N D E');
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (korva) korva.stop();
});

// A page, and every error it throws or logs, aborted requests included.
async function open(size, withControl) {
  const page = await browser.newPage({ viewport: { width: size[0], height: size[1] } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
  page.on('requestfailed', (request) => errors.push(request.url() + ' ' + request.failure().errorText));
  await page.goto(`${korva.base}/?t=${token}` + (withControl ? `&c=${control}` : ''));
  await page.waitForFunction(() => window.korvaView.state && document.querySelector('#screen .line').textContent.trim());
  return { page, errors };
}

// What does not fit the window: the document's overflow, the parts outside
// it, the controls smaller than a finger.
const misfits = (page) => page.evaluate((touch) => {
  const found = [];
  const root = document.documentElement;
  if (root.scrollHeight > innerHeight) found.push(`page ${root.scrollHeight} px tall`);
  if (root.scrollWidth > innerWidth) found.push(`page ${root.scrollWidth} px wide`);
  for (const id of ['screen', 'arm', 'pendant', 'stop', 'inputs', 'log']) {
    const element = document.getElementById(id);
    if (!element) continue;
    const r = element.getBoundingClientRect();
    if (r.top < 0 || r.left < 0 || r.bottom > innerHeight || r.right > innerWidth) found.push(`#${id} outside`);
  }
  const arm = document.getElementById('arm').getBoundingClientRect();
  if (arm.width < 300 || arm.height < 300) found.push(`arm ${arm.width}x${arm.height}`);
  for (const control of document.querySelectorAll('#pendant button, #typed-text, #inputs input')) {
    const r = control.getBoundingClientRect();
    if (r.width < touch || r.height < touch) found.push(`${control.textContent || control.id || control.dataset.input} ${r.width}x${r.height}`);
  }
  return found;
}, TOUCH);

test('the pendant\'s page and the watching page fit a laptop, a projector and a tablet', async () => {
  let first = true;
  for (const size of SIZES) {
    for (const withControl of [true, false]) {
      const { page, errors } = await open(size, withControl);
      const name = `${size[0]}x${size[1]} ${withControl ? 'pendant' : 'watching'}`;
      if (first) {
        // Keys sent: to the main menu, where the bar has all its items.
        await page.click('#fixed-keys button[data-keys="Enter"]');
        await korva.shown('I N I T I A L I S A T I O N');
        await page.click('#bar-keys button[data-bar="F1"]');
        await korva.shown('M E N U   P R I N C I P A L');
        first = false;
      }
      if (withControl) {
        await page.click('#bar-keys button[data-bar="F4"]');
        await korva.shown('Répertoire');
        await page.click('#bar-keys button[data-bar="Esc"]');
        await korva.shown('M E N U   P R I N C I P A L');
        await until('the bar\'s keys', async () => (await page.$$('#bar-keys button')).length === 7);
      }
      // The 25 rows are all drawn inside the screen.
      const rows = await page.$$eval('#screen .line', (lines) => {
        const screen = document.getElementById('screen').getBoundingClientRect();
        return lines.filter((l) => l.getBoundingClientRect().bottom <= screen.bottom + 0.5).length;
      });
      assert.equal(rows, 25, name);
      assert.deepEqual(await misfits(page), [], name);
      const shot = join(korva.scratch, `page-${size[0]}x${size[1]}-${withControl ? 'pendant' : 'watching'}.png`);
      await page.screenshot({ path: shot });
      if (process.env.KORVA_PAGE_SCREENSHOTS) copyFileSync(shot, join(process.env.KORVA_PAGE_SCREENSHOTS, shot.split('/').pop()));
      assert.deepEqual(errors, [], name);
      await page.close();
    }
  }
});

test('when the program ends, then starts again with another token, every page says so', async () => {
  const pendant = await open(SIZES[0], true);
  const watcher = await open(SIZES[0], false);
  const notice = async (p) => (await p.page.isVisible('#notice')) && p.page.textContent('#notice');
  assert.equal(await notice(pendant), false);
  await pendant.page.click('#bar-keys button[data-bar="Esc"]');
  await korva.shown('Sortie du programme.');
  await pendant.page.click('#fixed-keys button[data-keys="o"]');
  for (const p of [pendant, watcher]) await until('"Programme arrêté"', async () => (await notice(p)) === 'Programme arrêté');
  korva.relaunch([`KORVA_VIEW_TOKEN=${token}-new`, `KORVA_VIEW_CONTROL_TOKEN=${control}-new`]);
  await korva.shown('C O M M A N D E');
  for (const p of [pendant, watcher]) {
    await until('"Adresse périmée"', async () => (await notice(p)) === 'Adresse périmée : demandez la nouvelle');
  }
  assert.equal(await pendant.page.isHidden('#pendant'), true, 'the pendant sends nothing more');
});
