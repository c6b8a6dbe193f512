// The practice page (build-web, made by scripts/web.sh) from a small static
// server in Debian's Chromium: the program reaches its menus in the page,
// a taught trajectory saved to A: survives a reload, and the file the page
// downloads is, byte for byte, the one the Linux program writes for the
// same keys.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { existsSync, readFileSync, readdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, extname, normalize, sep } from 'node:path';
import { root, until, startKorva, launchBrowser } from './session.mjs';

const pageFolder = process.env.KORVA_WEB || join(root, 'build-web');
const built = existsSync(join(pageFolder, 'korva.wasm'));
const skip = built ? false : 'the page is not built (scripts/web.sh)';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.data': 'application/octet-stream',
};
// Any static server does: this one serves the folder's files and nothing else.
function serveFolder(folder) {
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
    const file = join(folder, path === sep ? 'index.html' : path);
    if (!file.startsWith(folder + sep) || !existsSync(file) || !TYPES[extname(file)]) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': TYPES[extname(file)] }).end(readFileSync(file));
  });
  server.requestTimeout = 10000;
  server.maxConnections = 32;
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The keys of the lesson: the splash, the automatic reference, three points
// taught step by step (one axis each), the save to A:.
const TAUGHT = [['Enter', 'I N I T I A L I S A T I O N'], ['F1', 'M E N U   P R I N C I P A L'],
  ['F1', 'Mode pas à pas'], ['F1', 'Point N°'],
  ['1'], ['F3', 'Point N°     2'], ['2'], ['F3', 'Point N°     3'], ['3'], ['F3', 'Point N°     4'],
  ['Escape', 'M E N U   P R I N C I P A L'], ['F4', 'Sauver'], ['F2', 'Nom du fichier'],
  ['A:TROIS', null], ['Enter', 'Sauvé']];

// What the drive A: holds at the first visit, as korva-lecon gives it.
const EXAMPLES = readdirSync(join(root, 'examples')).filter((name) => name !== 'POSITION.INI').sort();

let server, browser, page, base;
const errors = [];

before(async () => {
  if (skip) return;
  server = await serveFolder(pageFolder);
  base = `http://127.0.0.1:${server.address().port}/`;
  browser = await launchBrowser();
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 800 } });
  page = await context.newPage();
  page.on('pageerror', (e) => errors.push(e.message));
});

after(async () => {
  await browser?.close();
  server?.close();
});

const screenText = () => page.evaluate(() => window.korvaScreen.rows.join('\n'));
async function shown(text) {
  try {
    await until('"' + text + '" on the page', async () => (await screenText()).includes(text));
  } catch (error) {
    throw new Error(error.message + ':\n' + (await screenText()));
  }
}
async function press(key, expected) {
  if (key.length > 1 && !/^(F\d+|Enter|Escape)$/.test(key)) await page.keyboard.type(key);
  else await page.keyboard.press(key);
  if (expected) await shown(expected);
}

test('the first screen, then the main menu, the keys from the keyboard', { skip }, async () => {
  const started = Date.now();
  await page.goto(base);
  await shown('C O M M A N D E');
  const firstScreenMs = Date.now() - started;
  assert.ok(firstScreenMs < 5000, `first screen after ${firstScreenMs} ms`);
  console.log(`# first screen after ${firstScreenMs} ms`);
  await page.check('#fast');
  for (const [key, expected] of TAUGHT) await press(key, expected);
  assert.match(await screenText(), /Sauvé : a:trois\.TRA, 4 points/i);
  // The arm of the view followed the reference and the jogs.
  const state = await page.evaluate(() => window.korvaView.state);
  assert.equal(state.known, true);
  assert.equal(state.pointCount, 4);
});

test('a file that is not one the program reads is refused and changes nothing', { skip }, async () => {
  const files = [
    { name: 'LETTRE.TRA', mimeType: 'text/plain', buffer: Buffer.from('chère maman\r\n') },
    { name: 'IMAGE.TXT', mimeType: 'image/png', buffer: Buffer.from([0x89, 0x50, 0x4e, 0x47, 0, 0, 1]) },
    { name: 'NOM-TROP-LONG.TXT', mimeType: 'text/plain', buffer: Buffer.from('.1 [ S0 ]\r\n') },
    { name: 'essai.txt', mimeType: 'text/plain', buffer: Buffer.from('.1 [ S0 ]\r\n') },
  ];
  await page.setInputFiles('#upload', files);
  await until('the refusals', () => page.isVisible('#refusal'));
  const refusal = await page.textContent('#refusal');
  assert.match(refusal, /LETTRE\.TRA : Fichier refusé : pas une trajectoire\./);
  assert.match(refusal, /IMAGE\.TXT : Fichier refusé : pas un texte\./);
  assert.match(refusal, /NOM-TROP-LONG\.TXT : Nom de fichier incorrect/);
  await page.click('#list');
  const stored = await page.$$eval('#files a', (links) => links.map((a) => a.textContent));
  // The examples, there since the first visit, the file taken, the lesson.
  assert.deepEqual(stored.filter((name) => !EXAMPLES.includes(name)), ['ESSAI.TXT', 'TROIS.TDC', 'TROIS.TRA']);
  assert.deepEqual(stored.filter((name) => EXAMPLES.includes(name)), EXAMPLES);
});

test('a second tab on the same storage is told it is read-only', { skip }, async () => {
  const second = await page.context().newPage();
  await second.goto(base);
  await until('the notice', () => second.isVisible('#read-only'));
  assert.match(await second.textContent('#read-only'), /Lecture seule/);
  assert.equal(await second.isDisabled('#upload'), true);
  await second.close();
  assert.equal(await page.isVisible('#read-only'), false);
});

let downloaded;
test('a reload keeps A:, the trajectory loads back and downloads as stored', { skip }, async () => {
  // Written to the browser's storage at the key wait after the save.
  await until('the save in storage', () => page.evaluate(() => !window.korvaPage.syncing()));
  await page.reload();
  await shown('C O M M A N D E');
  await page.check('#fast');
  await press('Enter', 'I N I T I A L I S A T I O N');
  await press('F1', 'M E N U   P R I N C I P A L');
  await press('F4', 'Récupérer');
  await press('F3', 'Nom du fichier');
  await press('A:TROIS');
  await press('Enter', 'Chargé');
  assert.match(await screenText(), /Chargé : a:trois\.TRA, 4 points/i);
  await page.click('#list');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#files a:text("TROIS.TRA")')]);
  assert.equal(download.suggestedFilename(), 'TROIS.TRA');
  downloaded = readFileSync(await download.path());
});

test('the Linux program writes the same file for the same keys', { skip }, async () => {
  assert.ok(downloaded, 'the page downloaded the file');
  const driveA = mkdtempSync(join(tmpdir(), 'korva-drive-a-'));
  const korva = await startKorva([`KORVA_DRIVE_A=${driveA}`]);
  try {
    await korva.shown('C O M M A N D E');
    for (const [key, expected] of TAUGHT) {
      korva.send(...(key === 'A:TROIS' ? ['-l', key] : [key]));
      if (expected) await korva.shown(expected);
    }
    const written = join(driveA, 'TROIS.TRA');
    await until('TROIS.TRA on A:', () => existsSync(written));
    assert.deepEqual(downloaded, readFileSync(written));
  } finally {
    korva.stop();
    rmSync(driveA, { recursive: true, force: true });
  }
});

test('an example program compiles in the page', { skip }, async () => {
  await press('F4', 'Récupérer');
  await press('F3', 'Veuillez confirmer');
  await press('o', 'Nom du fichier');
  await press('A:PICK');
  await press('Enter', 'Chargé');
  await press('F6', 'Compiler un texte');
  await press('F2', 'Nom de la trajectoire à compiler');
  // The pendant's text field, as a tablet types it.
  await page.fill('#typed-text', 'A:PICK.TXT');
  await page.click('#typed button[type=submit]');
  await shown('Trajectoire chargée');
  assert.match(await screenText(), / 0 erreur\(s\) détectée\(s\)/);
  assert.deepEqual(errors, []);
});

test('a lesson left unsaved is offered back after a reload', { skip }, async () => {
  // A storage of its own: a first visit.
  const context = await browser.newContext();
  page = await context.newPage();
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(base);
  await shown('C O M M A N D E');
  await page.check('#fast');
  for (const [key, expected] of TAUGHT.slice(0, 6)) await press(key, expected);
  await press('Escape', 'M E N U   P R I N C I P A L');
  await until('the copy in storage', () => page.evaluate(() => !window.korvaPage.syncing()));
  await page.reload();
  await shown('C O M M A N D E');
  await page.check('#fast');
  await press('Enter', 'I N I T I A L I S A T I O N');
  await press('F1', 'Trajectoire non sauvegardée retrouvée (2 points)');
  await context.close();
  assert.deepEqual(errors, []);
});
