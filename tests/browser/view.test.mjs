// The live view in a real browser: KORVA runs on the simulator in a tmux
// terminal, Debian's Chromium shows the page, and what the page reports is
// checked against what the terminal did and the simulator's state file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, copyFileSync } from 'node:fs';
import { join } from 'node:path';
import { startKorva, launchBrowser, until } from './session.mjs';

const token = 'browser-test-token-0123456789';
const control = 'browser-test-control-9876543210';

let korva, scratch, port, screen, send, shown, simulatorState;
let browser, page;
// Every error the page throws or logs: there must be none.
const pageErrors = [];

before(async () => {
  korva = await startKorva([`KORVA_VIEW_TOKEN=${token}`, `KORVA_VIEW_CONTROL_TOKEN=${control}`, 'KORVA_TRACE=trace.txt']);
  ({ scratch, port, screen, send, shown } = korva);
  simulatorState = () => korva.simulatorState();
  await shown('C O M M A N D E');
  browser = await launchBrowser();
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  page.on('pageerror', (error) => pageErrors.push(error.message));
  page.on('console', (message) => { if (message.type() === 'error') pageErrors.push(message.text()); });
  // The teacher's page, whose switches set the inputs.
  await page.goto(`http://127.0.0.1:${port}/?t=${token}&c=${control}`);
  await page.waitForFunction(() => window.korvaView && window.korvaView.state);
});

after(async () => {
  if (browser) await browser.close();
  if (korva) korva.stop();
});

const pageState = () => page.evaluate(() => window.korvaView.state);

// The page's state once it stops changing: the frame the positions count
// from follows the screen by a moment, at the program's key wait.
async function settledState() {
  let last = JSON.stringify(await pageState());
  for (;;) {
    await new Promise((r) => setTimeout(r, 150));
    const now = JSON.stringify(await pageState());
    if (now === last) return JSON.parse(now);
    last = now;
  }
}

test('the page follows the arm through the reference and a jog', async () => {
  // Before the reference the view does not know where the arm is.
  assert.equal((await pageState()).known, false);
  assert.equal(await page.textContent('#unknown'), 'position inconnue');
  assert.equal(await page.isVisible('#unknown'), true);
  send('Enter');
  await shown('I N I T I A L I S A T I O N');
  send('F1');
  await shown('M E N U   P R I N C I P A L');
  await until('the menu on the page', async () => (await pageState()).mode === 'M E N U   P R I N C I P A L');
  const before = await settledState();
  assert.equal(before.known, true);
  assert.equal(await page.isHidden('#unknown'), true);
  // Teaching step by step, then one jog of the base.
  send('F1');
  await shown('Mode pas à pas');
  send('F1');
  await shown('Nb de pas');
  send('1');
  await until('the jog on the page', async () => (await pageState()).motors[0] === before.motors[0] + 100);
  const after = await settledState();
  assert.deepEqual(after.motors.slice(1), before.motors.slice(1), 'only the base moved');
  assert.equal(after.mode, 'A P P R E N T I S S A G E');
  // The tool point turned about the base axis: same height, same distance.
  const [bx, by, bz] = before.pose.tool, [ax, ay, az] = after.pose.tool;
  assert.ok(Math.abs(bz - az) < 0.2, 'the height stays');
  assert.ok(Math.abs(Math.hypot(bx, by) - Math.hypot(ax, ay)) < 0.2, 'the radius stays');
  assert.ok(Math.hypot(bx - ax, by - ay) > 1, 'the tool point moved');
});

test('a switch on the panel sets the simulated inputs', async () => {
  // The switch's name takes the click too.
  await page.click('label:has(input[data-input="0"]) div');
  // The state file is written at every key wait: a key the jog ignores.
  await until('the input on the page', async () => (await pageState()).inputs === 0xfe);
  send('x');
  await until('the input in the simulator', () => simulatorState()?.inputs === 0xfe);
  assert.equal(simulatorState().view, `http://127.0.0.1:${port}/?t=${token}`);
});

test('a page that only watches shows the switches read-only', async () => {
  const watcher = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await watcher.goto(`http://127.0.0.1:${port}/?t=${token}`);
  await watcher.waitForFunction(() => window.korvaView.state);
  assert.equal(await watcher.isVisible('#inputs-read-only'), true);
  assert.equal(await watcher.textContent('#inputs-read-only'), 'lecture seule');
  assert.deepEqual(await watcher.$$eval('#inputs input', (boxes) => boxes.map((b) => b.disabled)), new Array(8).fill(true));
  // It shows what the teacher's page set, and a click changes nothing.
  assert.equal(await watcher.isChecked('input[data-input="0"]'), true);
  const sent = [];
  watcher.on('request', (r) => { if (r.url().includes('/inputs')) sent.push(r.url()); });
  await watcher.click('label:has(input[data-input="1"]) div', { force: true });
  await new Promise((r) => setTimeout(r, 300));
  assert.deepEqual(sent, []);
  assert.equal(await watcher.isChecked('input[data-input="1"]'), false);
  assert.equal((await pageState()).inputs, 0xfe);
  await watcher.close();
});

// Point 1 sets output 0 and waits; the first arrival at point 2 jumps back
// to point 1, the next one sets output 1 when input 1 is on, else clears 0.
const PROGRAM = '"Essai"\n.1 [ TEMPO 3 ; S0 ]\n.2 [ PASSAGE 1 ..D ; SI E1 ALORS S1 SINON ^S0 ]\n';

function outputWrites() {
  return readFileSync(join(scratch, 'trace.txt'), 'utf8').split('\n')
    .filter((line) => line.includes(' OUT 0x300 '))
    .map((line) => parseInt(line.trim().split(' ').pop(), 16));
}

test('the log shows each directive as the playback runs it', async () => {
  writeFileSync(join(scratch, 'IO.TXT'), PROGRAM);
  // Two more points, then the menu.
  send('F3'); send('2'); send('F3'); send('3'); send('Escape');
  await shown('M E N U   P R I N C I P A L');
  send('F6');
  await shown('Compiler un texte');
  send('F2');
  await shown('Nom de la trajectoire à compiler');
  send('IO.TXT', 'Enter');
  await shown('Trajectoire chargée');
  send('Enter');
  await shown('Compiler un texte');
  send('Escape');
  await shown('M E N U   P R I N C I P A L');
  // One cycle with the I/O.
  send('F3');
  await shown('Avec les E/S');
  send('F1');
  await shown('R E S T I T U T I O N');
  send('F2');
  const decisions = await until('the decisions on the page', async () => {
    const d = await page.evaluate(() => window.korvaView.decisions);
    return d.length >= 4 ? d : null;
  });
  assert.deepEqual(decisions.map((d) => d.point), [1, 2, 1, 2]);
  assert.deepEqual(decisions.map((d) => d.next), [2, 1, 2, 3]);
  assert.equal(decisions[3].condition, 'B');
  assert.equal(decisions[3].value, false, 'input 1 is off: only input 0 was switched on');
  // Every output the log shows is the byte the trace has written, in order.
  await until('the trace on disk', () => outputWrites().length >= 5);
  assert.deepEqual(decisions.map((d) => d.outputs), outputWrites().slice(1, 5));
  // The inputs by name: E0 switched on, active low as the card gives it.
  const log = await page.textContent('#log');
  assert.ok(log.includes('point 2 : E1 = faux  entrées actives : E0  sorties actives : aucune'), log);
});

test('the canvas shows the arm', async () => {
  await page.screenshot({ path: join(scratch, 'view.png') });
  if (process.env.KORVA_VIEW_SCREENSHOT) copyFileSync(join(scratch, 'view.png'), process.env.KORVA_VIEW_SCREENSHOT);
  const colours = await page.evaluate(() => {
    const canvas = document.getElementById('arm');
    const copy = document.createElement('canvas');
    copy.width = canvas.width;
    copy.height = canvas.height;
    const context = copy.getContext('2d');
    context.drawImage(canvas, 0, 0);
    const pixels = context.getImageData(0, 0, copy.width, copy.height).data;
    const seen = new Set();
    for (let i = 0; i < pixels.length; i += 4 * 97) seen.add((pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2]);
    return seen.size;
  });
  assert.ok(colours > 20, `the canvas has ${colours} colours`);
});

test('requests without the token are refused', async () => {
  const response = await page.request.get(`http://127.0.0.1:${port}/state`);
  assert.equal(response.status(), 403);
  assert.match(await response.text(), /jeton manquant/);
});

test('the page has thrown and logged no error', () => {
  assert.deepEqual(pageErrors, []);
});
