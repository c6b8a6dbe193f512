// The program's screen on the page and the page as its teach pendant: KORVA
// runs in a tmux terminal; a page that holds the control token drives it
// alone, and what the page shows is checked against the terminal.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startKorva, launchBrowser, until, keepScreenshot } from './session.mjs';

const token = 'browser-test-token-0123456789';
const control = 'browser-test-control-9876543210';

let korva, browser, pendant;
// Every error the pendant's page throws or logs until it is cut off.
const pageErrors = [];

const pageRows = (page) => page.evaluate(() =>
  Array.from(document.querySelectorAll('#screen .line'), (line) => line.textContent));
const pageShows = (page, text) =>
  until('"' + text + '" on the page', async () => (await pageRows(page)).some((row) => row.includes(text)));
const terminalRows = () => korva.screen().split('\n').slice(0, 25).map((row) => row.trimEnd());
// The page shows the terminal's screen once its last event is in.
const sameAsTerminal = (page) => until('the page to show the terminal\'s screen', async () => {
  const rows = (await pageRows(page)).map((row) => row.trimEnd());
  return JSON.stringify(rows) === JSON.stringify(terminalRows()) ? rows : null;
});
const barKey = (key) => pendant.click(`#bar-keys button[data-bar="${key}"]`);
const key = (name) => pendant.click(`#fixed-keys button[data-keys="${name}"]`);
const motors = (page) => page.evaluate(() => window.korvaView.state && window.korvaView.state.motors);

before(async () => {
  korva = await startKorva([`KORVA_VIEW_TOKEN=${token}`, `KORVA_VIEW_CONTROL_TOKEN=${control}`]);
  await korva.shown('C O M M A N D E');
  browser = await launchBrowser();
  pendant = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  pendant.on('pageerror', (error) => pageErrors.push(error.message));
  pendant.on('console', (message) => { if (message.type() === 'error') pageErrors.push(message.text()); });
  pendant.on('requestfailed', (request) => pageErrors.push(request.url() + ' ' + request.failure().errorText));
  await pendant.goto(`${korva.base}/?t=${token}&c=${control}`);
  await pageShows(pendant, 'C O M M A N D E');
});

after(async () => {
  if (browser) await browser.close();
  if (korva) korva.stop();
});

test('from the page alone: the splash, the reference and a jog of the base', async () => {
  await sameAsTerminal(pendant);
  await key('Enter');
  await pageShows(pendant, 'I N I T I A L I S A T I O N');
  // The bar's own items are the pendant's first buttons.
  const labels = await pendant.$$eval('#bar-keys button', (buttons) => buttons.map((b) => b.textContent));
  assert.deepEqual(labels, ['F1 Automatique', 'F2 Manuelle', 'Esc Fin']);
  await barKey('F1');
  await pageShows(pendant, 'M E N U   P R I N C I P A L');
  await barKey('F1');
  await pageShows(pendant, 'Mode pas à pas');
  await barKey('F1');
  await pageShows(pendant, 'Nb de pas');
  const before = await until('the arm on the page', () => motors(pendant));
  await key('1');
  await until('the arm to follow on the page', async () => (await motors(pendant))[0] === before[0] + 100);
  const rows = await sameAsTerminal(pendant);
  assert.ok(rows.some((row) => /Axe 1 +-?100 /.test(row)), rows.join('\n'));
  assert.equal(korva.simulatorState().motors[0] - before[0], 100, 'the simulator agrees');
});

test('the page\'s own keyboard is the program\'s keyboard', async () => {
  await pendant.keyboard.press('+');
  await pageShows(pendant, 'Nb de pas :1000');
  await pendant.keyboard.press('-');
  await pageShows(pendant, 'Nb de pas : 100');
  await pendant.keyboard.press('Escape');
  await pageShows(pendant, 'M E N U   P R I N C I P A L');
  await sameAsTerminal(pendant);
  // The terminal keeps working beside the page.
  korva.send('F4');
  await pageShows(pendant, 'Répertoire');
  await pendant.keyboard.press('Escape');
  await korva.shown('M E N U   P R I N C I P A L');
  await sameAsTerminal(pendant);
});

test('a page with the view token alone watches: no buttons, and its keys are refused', async () => {
  const watcher = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await watcher.goto(`${korva.base}/?t=${token}`);
  await sameAsTerminal(watcher);
  assert.equal(await watcher.$$eval('#pendant button', (buttons) => buttons.length), 0);
  assert.equal(await watcher.isHidden('#pendant'), true);
  assert.equal(await watcher.$$eval('#stop, #typed-text', (found) => found.length), 0, 'no STOP button, no text field');
  const post = (headers) => watcher.evaluate(async ([t, h]) => (await fetch('/keys?t=' + t, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...h },
    body: JSON.stringify({ keys: ['F5'] }),
  })).status, [token, headers]);
  assert.equal(await post({}), 403);
  assert.equal(await post({ 'X-Korva-Control': control.replace(/0$/, '1') }), 403);
  assert.equal(await post({ 'X-Korva-Control': token }), 403, 'the view token is not the control token');
  await watcher.keyboard.press('F5');  // the page's keyboard sends nothing either
  await new Promise((r) => setTimeout(r, 300));
  assert.ok(korva.screen().includes('M E N U   P R I N C I P A L'));
  await watcher.close();
});

test('the screen is drawn in the DOS colours', async () => {
  await pendant.screenshot({ path: join(korva.scratch, 'pendant.png') });
  keepScreenshot(join(korva.scratch, 'pendant.png'), 'KORVA_PENDANT_SCREENSHOT');
  // The bar items: black on light grey, like the terminal's.
  const colours = await pendant.$$eval('#screen .line:nth-child(20) span.b7',
    (spans) => spans.map((s) => [getComputedStyle(s).color, getComputedStyle(s).backgroundColor]));
  assert.ok(colours.length > 0);
  for (const c of colours) assert.deepEqual(c, ['rgb(0, 0, 0)', 'rgb(170, 170, 170)']);
});

// The keys each POST /keys of the pendant carried, from now on.
function keysSent() {
  const sent = [];
  pendant.on('request', (r) => { if (r.url().includes('/keys')) sent.push(...JSON.parse(r.postData()).keys); });
  return sent;
}

test('the STOP button sends Esc', async () => {
  await barKey('F1');
  await pageShows(pendant, 'Mode pas à pas');
  await barKey('F1');
  await pageShows(pendant, 'La trajectoire en cours sera effacée');
  await key('o');
  await pageShows(pendant, 'Nb de pas');
  const stop = await pendant.$('#stop');
  const box = await stop.boundingBox();
  assert.equal(await stop.textContent(), 'STOP');
  assert.equal(await stop.evaluate((b) => getComputedStyle(b).backgroundColor), 'rgb(200, 0, 0)');
  assert.ok(box.height >= 56 && box.width >= 200, JSON.stringify(box));
  const sent = keysSent();
  await pendant.click('#stop');
  await korva.shown('M E N U   P R I N C I P A L');
  assert.deepEqual(sent, ['Esc']);
});

test('the text field sends what is typed, then Enter', async () => {
  await barKey('F4');
  await pageShows(pendant, 'Répertoire');
  await barKey('F3');
  await pageShows(pendant, 'La trajectoire en cours sera effacée');
  await key('o');
  await pageShows(pendant, 'Nom du fichier');
  const sent = keysSent();
  // Typed in the field, the keys stay there until it is sent.
  await pendant.click('#typed-text');
  await pendant.keyboard.type('A:PIECE');
  assert.deepEqual(sent, []);
  await pendant.keyboard.press('Enter');
  await until('the name sent', () => sent.length === 8);
  assert.deepEqual(sent, ['A', ':', 'P', 'I', 'E', 'C', 'E', 'Enter']);
  await korva.shown('n\'existe pas');
  assert.match(korva.screen(), /Nom du fichier : a:piece/i);
  await until('the field emptied', async () => (await pendant.inputValue('#typed-text')) === '');
  // A character the program has no key for: nothing goes, the text stays.
  const errors = pageErrors.length;
  await pendant.fill('#typed-text', 'A€');
  await pendant.click('#typed button[type="submit"]');
  await until('the refusal', () => pendant.isVisible('#typed-refused'));
  assert.equal(await pendant.inputValue('#typed-text'), 'A€');
  // The browser logs the refusal itself; that one is expected.
  assert.deepEqual(pageErrors.splice(errors), ['Failed to load resource: the server responded with a status of 400 (Bad Request)']);
  await pendant.fill('#typed-text', '');
  // Back to the main menu for the tests that follow.
  await until('the main menu', async () => {
    if (korva.screen().includes('M E N U   P R I N C I P A L')) return true;
    await key('Esc');
    await new Promise((r) => setTimeout(r, 300));
    return false;
  });
});

test('the pendant has thrown and logged no error', () => {
  assert.deepEqual(pageErrors, []);
});

test('a page that loses its connection sends nothing more', async () => {
  const sent = [];
  pendant.on('request', (r) => { if (r.url().includes('/keys')) sent.push(r.url()); });
  await pendant.route('**/keys*', (route) => route.abort());
  await barKey('F5');
  await until('the pendant to stop', () => pendant.isVisible('#lost'));
  assert.equal(await pendant.isHidden('#pendant'), true);
  await pendant.unroute('**/keys*');
  const tried = sent.length;
  await pendant.keyboard.press('Escape');
  await pendant.evaluate(() => document.querySelector('#fixed-keys button').click());
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(sent.length, tried, 'no key left the page');
  assert.ok(korva.screen().includes('M E N U   P R I N C I P A L'), 'the program saw nothing');
});
