// The program's text screen beside the arm, as large as its place allows,
// and, for a page that holds the control token, the teach pendant: the keys
// of the bar the screen shows, the digits, the jog letters, +/-, O/N, Esc
// and Enter, a text field for the tablet's own keyboard, the STOP button
// and the page's own keyboard. Keys go to the program as if typed at its
// terminal; once the page has lost its connection it sends nothing more.
(function () {
  'use strict';
  const COLUMNS = 80, ROWS = 25;
  const BAR_ROWS = [20, 21, 22];  // the function-key bar, rows from 1
  const BAR_ITEM = 0x70;          // black on light grey
  const POST_TIMEOUT_MS = 3000;   // a key later than this is a connection lost
  const view = window.korvaView;
  const control = view.control;

  const screenBox = document.getElementById('screen');
  const lines = [];
  for (let r = 0; r < ROWS; ++r) {
    const line = document.createElement('div');
    line.className = 'line';
    screenBox.appendChild(line);
    lines.push(line);
  }
  const shown = {
    rows: Array.from({ length: ROWS }, () => ' '.repeat(COLUMNS)),
    attrs: Array.from({ length: ROWS }, () => new Array(COLUMNS).fill(7)),
    cursor: { column: 1, row: 1, visible: false },
  };
  window.korvaScreen = shown;

  // One span per run of cells of the same attribute (and the cursor's cell
  // alone): f<text colour>, b<background>, k for blinking.
  function drawRow(r) {
    const text = Array.from(shown.rows[r]);
    const attrs = shown.attrs[r];
    const c = shown.cursor;
    const cursorColumn = c.visible && c.row === r + 1 ? c.column - 1 : -1;
    const line = lines[r];
    line.textContent = '';
    let start = 0;
    for (let col = 1; col <= COLUMNS; ++col) {
      const ends = col === COLUMNS || attrs[col] !== attrs[start] || col === cursorColumn || start === cursorColumn;
      if (!ends) continue;
      const a = attrs[start];
      const span = document.createElement('span');
      span.className = 'f' + (a & 15) + ' b' + ((a >> 4) & 7) + (a & 128 ? ' k' : '') + (start === cursorColumn ? ' cursor' : '');
      span.textContent = text.slice(start, col).join('');
      line.appendChild(span);
      start = col;
    }
  }

  function showScreen(frame) {
    const oldCursorRow = shown.cursor.row;
    shown.cursor = frame.cursor;
    const changed = new Set([oldCursorRow - 1, frame.cursor.row - 1]);
    if (Array.isArray(frame.rows)) {
      shown.rows = frame.rows;
      shown.attrs = frame.attrs;
      for (let r = 0; r < ROWS; ++r) changed.add(r);
    } else {
      for (const key of Object.keys(frame.rows)) {
        const r = Number(key) - 1;
        shown.rows[r] = frame.rows[key];
        shown.attrs[r] = frame.attrs[key];
        changed.add(r);
      }
    }
    changed.forEach((r) => { if (r >= 0 && r < ROWS) drawRow(r); });
    afterScreen();
  }
  for (let r = 0; r < ROWS; ++r) drawRow(r);
  let afterScreen = () => {};
  view.on('screen', (e) => showScreen(JSON.parse(e.data)));

  // The font that fills the screen's place, in width or in height: the
  // screen's size for a font of 100 px, scaled.
  const MEASURED_PX = 100;
  const place = document.getElementById('screen-place');
  function fitScreen() {
    screenBox.style.fontSize = MEASURED_PX + 'px';
    const width = screenBox.offsetWidth / MEASURED_PX, height = screenBox.offsetHeight / MEASURED_PX;
    let size = Math.floor(Math.min(place.clientWidth / width, place.clientHeight / height) * 10) / 10;
    // Line heights are whole pixels: a small font may need a little less.
    const fits = () => screenBox.offsetWidth <= place.clientWidth && screenBox.offsetHeight <= place.clientHeight;
    do screenBox.style.fontSize = size + 'px'; while (!fits() && (size = Math.round((size - 0.2) * 10) / 10) > 1);
  }
  new ResizeObserver(fitScreen).observe(place);
  fitScreen();

  // The bar's items as the screen shows them: light blocks on rows 20-22
  // whose text reads " F1 │ Apprentissage "; "+/-" stands for two keys.
  function barItems() {
    const items = [];
    for (const row of BAR_ROWS) {
      const text = Array.from(shown.rows[row - 1]), attrs = shown.attrs[row - 1];
      for (let col = 0; col < COLUMNS;) {
        if (attrs[col] !== BAR_ITEM) { ++col; continue; }
        const start = col;
        while (col < COLUMNS && attrs[col] === BAR_ITEM) ++col;
        const item = text.slice(start, col).join('');
        const bar = item.indexOf('│');
        if (bar < 0) continue;
        const key = item.slice(0, bar).trim();
        const label = item.slice(bar + 1).trim().replace(/ +/g, ' ');
        const keys = key === '+/-' ? ['+', '-'] : /^(F([1-9]|1[0-2])|Esc)$/.test(key) ? [key] : [];
        if (keys.length) items.push({ key, keys, label, row, start, end: col });
      }
    }
    return items;
  }

  // Keys as the page's keyboard gives them, by the names the program takes.
  const NAMED = {
    Escape: 'Esc', Enter: 'Enter', Backspace: 'Backspace', Tab: 'Tab',
    ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left', ArrowRight: 'Right',
    PageUp: 'PageUp', PageDown: 'PageDown', Home: 'Home', End: 'End', Insert: 'Insert', Delete: 'Delete',
  };
  function keyName(e) {
    if (e.altKey || e.metaKey) return null;
    if (/^F([1-9]|1[0-2])$/.test(e.key)) return (e.shiftKey ? 'S-' : '') + e.key;
    if (e.ctrlKey) return /^[a-z]$/i.test(e.key) ? 'C-' + e.key.toLowerCase() : null;
    if (NAMED[e.key]) return NAMED[e.key];
    return Array.from(e.key).length === 1 ? e.key : null;
  }

  // A page that watches only has no pendant at all.
  const pendant = document.getElementById('pendant');
  if (!control) {
    pendant.remove();
    return;
  }

  // Keys leave one request at a time, so they reach the program in the order
  // they were pressed; those pressed meanwhile go together in the next.
  const lostNotice = document.getElementById('lost');
  let waiting = [], sending = false, lost = false;
  function loseConnection() {
    lost = true;
    waiting.forEach((entry) => entry.sent(0));
    waiting = [];
    pendant.hidden = true;
    lostNotice.hidden = false;
    screenBox.classList.remove('controlled');
  }
  // Each waiting entry: its keys and who wants the status of the request
  // that carried them (0: none went).
  async function sendWaiting() {
    if (sending || lost || waiting.length === 0) return;
    sending = true;
    const batch = waiting;
    waiting = [];
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), POST_TIMEOUT_MS);
    let status = 0;
    try {
      status = await view.post('/keys', { keys: batch.flatMap((entry) => entry.keys) }, abort.signal);
      if (status === 403) loseConnection();
    } catch (error) {
      loseConnection();
    } finally {
      clearTimeout(timer);
      sending = false;
    }
    batch.forEach((entry) => entry.sent(status));
    sendWaiting();
  }
  function press(...keys) {
    return new Promise((sent) => {
      if (lost) {
        sent(0);
        return;
      }
      waiting.push({ keys, sent });
      sendWaiting();
    });
  }

  function keyButton(label, keys, wide) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'key' + (wide ? ' wide' : '');
    button.textContent = label;
    button.dataset.keys = keys.join(' ');
    button.addEventListener('click', () => press(...keys));
    return button;
  }

  // The bar's keys, redrawn when the bar changes.
  const barKeys = document.getElementById('bar-keys');
  let barShown = '';
  function showBarKeys() {
    const items = barItems();
    const signature = JSON.stringify(items.map((i) => [i.key, i.label]));
    if (signature === barShown) return;
    barShown = signature;
    barKeys.textContent = '';
    for (const item of items) {
      if (item.keys.length === 1) {
        const button = keyButton(item.key + ' ' + item.label, item.keys, true);
        button.dataset.bar = item.key;
        barKeys.appendChild(button);
      } else {
        for (const k of item.keys) barKeys.appendChild(keyButton(k, [k], false));
      }
    }
  }

  // The rest of the pendant: digits and the jog's letters (typed as the
  // terminal's keys give them, without Shift), +/-, O/N, Esc and Enter.
  const FIXED_ROWS = [
    ['1', '2', '3', '4', '5', '6', '7', '8', '9', '0'],
    ['A', 'Z', 'E', 'R', 'T', 'Y', '+', '-'],
    ['O', 'N', 'Esc', 'Enter'],
  ];
  const fixedKeys = document.getElementById('fixed-keys');
  for (const row of FIXED_ROWS) {
    const line = document.createElement('div');
    line.className = 'key-row';
    for (const k of row) {
      const name = k.length === 1 ? k.toLowerCase() : k;
      line.appendChild(keyButton(k === 'Enter' ? 'Entrée ↵' : k, [name], k.length > 1));
    }
    fixedKeys.appendChild(line);
  }

  // What the tablet's own keyboard types, sent as keys, then Enter: a file
  // name, a coordinate. Kept when the program refused it.
  const typed = document.getElementById('typed');
  const typedField = document.getElementById('typed-text');
  const typedRefused = document.getElementById('typed-refused');
  typed.addEventListener('submit', async (e) => {
    e.preventDefault();
    const text = typedField.value;
    const status = await press(...Array.from(text), 'Enter');
    typedRefused.hidden = status !== 400;
    if (status === 204) typedField.value = '';
  });

  // Esc, which stops a playback or a test move at its next step.
  document.getElementById('stop').addEventListener('click', () => press('Esc'));

  // A tap on a bar item of the screen itself presses its key.
  screenBox.classList.add('controlled');
  screenBox.addEventListener('click', (e) => {
    const box = screenBox.getBoundingClientRect();
    const row = Math.floor((e.clientY - box.top) / (box.height / ROWS)) + 1;
    const col = Math.floor((e.clientX - box.left) / (box.width / COLUMNS));
    const item = barItems().find((i) => i.row === row && col >= i.start && col < i.end && i.keys.length === 1);
    if (item) press(...item.keys);
  });

  // Once the page has lost its connection, the keyboard is the browser's again.
  document.addEventListener('keydown', (e) => {
    if (lost || e.isComposing || e.target === typedField) return;
    const name = keyName(e);
    if (!name) return;
    e.preventDefault();
    press(name);
  });

  pendant.hidden = false;
  afterScreen = showBarKeys;
  showBarKeys();
  view.onBreak(loseConnection);
})();
