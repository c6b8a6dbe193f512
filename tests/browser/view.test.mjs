// The live view in a real browser: KORVA runs on the simulator in a tmux
// terminal, Debian's Chromium shows the page, and what the page reports is
// checked against what the terminal did and the simulator's state file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, copyFileSync, readFileSync, existsSync, writeFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..', '..');
const binary = process.env.KORVA_BINARY || join(root, 'build', 'korva');
const browserPath = process.env.CHROMIUM || '/usr/bin/chromium';
const token = 'browser-test-token-0123456789';

const scratch = mkdtempSync(join(tmpdir(), 'korva-view-'));
const socket = join(scratch, 'tmux.socket');
const tmux = (...args) => execFileSync('tmux', ['-S', socket, '-f', '/dev/null', ...args], { encoding: 'utf8' });
const screen = () => tmux('capture-pane', '-p', '-t', 'korva');
const send = (...keys) => tmux('send-keys', '-t', 'korva', ...keys);

async function until(what, condition, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 50));
  }
}
const shown = (text) => until('"' + text + '" on the terminal', () => screen().includes(text));

function freePort() {
  return new Promise((resolve) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function simulatorState() {
  const path = join(scratch, 'state.json');
  return existsSync(path) ? JSON.parse(readFileSync(path, 'utf8')) : null;
}

let browser, page, port;
// Every error the page throws or logs: there must be none.
const pageErrors = [];

before(async () => {
  port = await freePort();
  copyFileSync(join(root, 'examples', 'POSITION.INI'), join(scratch, 'POSITION.INI'));
  const run = join(scratch, 'run.sh');
  writeFileSync(run, [
    '#!/bin/sh',
    'cd "$(dirname "$0")" || exit 1',
    'export KORVA_CLOCK=virtual KORVA_RECOVERY=off LC_ALL=C.UTF-8 TERM=xterm-256color',
    `export KORVA_VIEW=127.0.0.1:${port} KORVA_VIEW_TOKEN=${token}`,
    'export KORVA_SIM_STATE=state.json KORVA_TRACE=trace.txt',
    `"${binary}"`,
    'exec sleep 600',
  ].join('\n') + '\n');
  tmux('new-session', '-d', '-s', 'korva', '-x', '80', '-y', '25', 'sh ' + run);
  await shown('C O M M A N D E');
  browser = await chromium.launch({
    executablePath: browserPath,
    args: ['--no-sandbox', '--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
  });
  page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
  page.on('pageerror', (error) => pageErrors.push(error.message));
  page.on('console', (message) => { if (message.type() === 'error') pageErrors.push(message.text()); });
  await page.goto(`http://127.0.0.1:${port}/?t=${token}`);
  await page.waitForFunction(() => window.korvaView && window.korvaView.state);
});

after(async () => {
  if (browser) await browser.close();
  try { tmux('kill-server'); } catch { /* already gone */ }
  // The program writes its state file as it ends, maybe while the folder
  // goes; a folder left in the temporary directory fails no test.
  try {
    rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  } catch { /* left behind */ }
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
  send('Enter');
  await shown('I N I T I A L I S A T I O N');
  send('F1');
  await shown('M E N U   P R I N C I P A L');
  await until('the menu on the page', async () => (await pageState()).mode === 'M E N U   P R I N C I P A L');
  const before = await settledState();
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
  const log = await page.textContent('#log');
  assert.ok(log.includes('point 2 : B = faux'), log);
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
