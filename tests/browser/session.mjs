// KORVA on the simulator in a tmux terminal of its own, with the live view
// on a free port, and Debian's Chromium to look at it: what the browser
// tests share.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, copyFileSync, readFileSync, existsSync, writeFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
export const root = join(here, '..', '..');
const binary = process.env.KORVA_BINARY || join(root, 'build', 'korva');
const browserPath = process.env.CHROMIUM || '/usr/bin/chromium';

export async function until(what, condition, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 50));
  }
}

function freePort() {
  return new Promise((resolve) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// variables: shell assignments for the program, besides the view's address
// and the simulator's state file.
export async function startKorva(variables = []) {
  const scratch = mkdtempSync(join(tmpdir(), 'korva-view-'));
  const socket = join(scratch, 'tmux.socket');
  const tmux = (...args) => execFileSync('tmux', ['-S', socket, '-f', '/dev/null', ...args], { encoding: 'utf8' });
  const port = await freePort();
  copyFileSync(join(root, 'examples', 'POSITION.INI'), join(scratch, 'POSITION.INI'));
  const run = join(scratch, 'run.sh');
  const writeRun = (assignments) => writeFileSync(run, [
    '#!/bin/sh',
    'cd "$(dirname "$0")" || exit 1',
    'export KORVA_CLOCK=virtual KORVA_RECOVERY=off LC_ALL=C.UTF-8 TERM=xterm-256color',
    `export KORVA_VIEW=127.0.0.1:${port} KORVA_SIM_STATE=state.json ${assignments.join(' ')}`,
    `"${binary}"`,
    'exec sleep 600',
  ].join('\n') + '\n');
  writeRun(variables);
  tmux('new-session', '-d', '-s', 'korva', '-x', '80', '-y', '25', 'sh ' + run);
  const korva = {
    scratch,
    port,
    base: `http://127.0.0.1:${port}`,
    tmux,
    // The terminal's 25 rows, as tmux shows them.
    screen: () => tmux('capture-pane', '-p', '-t', 'korva'),
    send: (...keys) => tmux('send-keys', '-t', 'korva', ...keys),
    // The program started again in the same terminal, on the same port,
    // with these assignments instead.
    relaunch(assignments) {
      writeRun(assignments);
      tmux('respawn-pane', '-k', '-t', 'korva', 'sh ' + run);
    },
    shown: (text) => until('"' + text + '" on the terminal', () => korva.screen().includes(text)),
    simulatorState() {
      const path = join(scratch, 'state.json');
      return existsSync(path) ? JSON.parse(readFileSync(path, 'utf8')) : null;
    },
    stop() {
      try { tmux('kill-server'); } catch { /* already gone */ }
      // The program writes its state file as it ends, maybe while the
      // folder goes; a folder left in the temporary directory fails no test.
      try {
        rmSync(scratch, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      } catch { /* left behind */ }
    },
  };
  return korva;
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: browserPath,
    args: ['--no-sandbox', '--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'],
  });
}

export function keepScreenshot(path, variable) {
  if (process.env[variable]) copyFileSync(path, process.env[variable]);
}
