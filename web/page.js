// The practice page: the program itself, compiled to WebAssembly, runs in
// this page on the simulated arm. The live view's scripts (view.js,
// screen.js) draw its screen, the arm and the panel, and take the keys, as
// on the program's own view; this script stands in for the view's server
// they talk to: its event stream and its two requests (/keys, /inputs).
// Drives C: and A: and the recovery copies live in IndexedDB (/korva).
(function () {
  'use strict';
  const ROOT = '/korva', DRIVE_A = ROOT + '/A';
    const LOCK = 'korva-drives';
  let korva = null;  // the module, once it runs
  let readOnly = false;

  // The stream the view's scripts open: fed by the program's events each frame.
  const streams = [];
  class PageEventSource {
    constructor() { this.listeners = {}; streams.push(this); }
    addEventListener(name, handler) { (this.listeners[name] ||= []).push(handler); }
    close() {}
    dispatch(name, data) { (this.listeners[name] || []).forEach((h) => h({ data })); }
  }
  window.EventSource = PageEventSource;

  const realFetch = window.fetch.bind(window);
  window.fetch = async (resource, options = {}) => {
    const path = typeof resource === 'string' ? resource : '';
    if (path.startsWith('/keys')) return answer(korva ? call('korva_web_keys', options.body) : 503);
    if (path.startsWith('/inputs')) {
      const byte = JSON.parse(options.body).inputs;
      if (korva) call('korva_web_inputs', byte);
      return answer(204);
    }
    return realFetch(resource, options);
  };
  // The program's calls, made directly: ccall would take any call made
  // while the program sleeps for an asynchronous one. Strings go in and out
  // as C strings.
  function call(name, ...args) {
    const owned = [];
    const values = args.map((a) => {
      if (typeof a !== 'string') return a;
      const size = korva.lengthBytesUTF8(a) + 1, pointer = korva._malloc(size);
      korva.stringToUTF8(a, pointer, size);
      owned.push(pointer);
      return pointer;
    });
    const result = korva['_' + name](...values);
    owned.forEach((p) => korva._free(p));
    return result;
  }
  const callText = (name, ...args) => korva.UTF8ToString(call(name, ...args));
  const answer = (status) => new Response(status === 204 ? null : '', { status });

  function pump() {
    if (!korva) return;
    const events = JSON.parse(callText('korva_web_events'));
    for (const [name, data] of events) streams.forEach((s) => s.dispatch(name, data));
    requestAnimationFrame(pump);
  }

  // What the storage holds is written back after each command (the program
  // waits for a key then): one write at a time, the latest state last.
  const storageNote = () => document.getElementById('storage');
  let syncing = false, syncAgain = false;
  function sync() {
    if (readOnly || !korva) return;
    if (syncing) { syncAgain = true; return; }
    syncing = true;
    korva.FS.syncfs(false, (error) => {
      syncing = false;
      storageNote().textContent = error
        ? 'Stockage du navigateur plein ou refusé : le dernier enregistrement n\'est gardé que dans cette page.'
        : '';
      if (syncAgain) { syncAgain = false; sync(); }
    });
  }

  // The drives as the browser keeps them, read before the program starts
  // (which makes them and fills C: at the first visit).
  function mountDrives(module) {
    const FS = module.FS;
    FS.mkdir(ROOT);
    FS.mount(FS.filesystems.IDBFS, {}, ROOT);
    module.addRunDependency('drives');
    FS.syncfs(true, (error) => {
      if (error) storageNote().textContent = 'Stockage du navigateur indisponible : rien ne sera gardé.';
      module.removeRunDependency('drives');
    });
  }

  function showRefusal(text) {
    const box = document.getElementById('refusal');
    box.textContent = text;
    box.hidden = !text;
  }

  // Files from the computer into A:, each checked by the program first.
  async function upload(files) {
    showRefusal('');
    if (readOnly) return;
    const refusals = [];
    for (const file of files) {
      const bytes = new Uint8Array(await file.arrayBuffer());
      const name = file.name.toUpperCase();
      const pointer = korva._malloc(Math.max(bytes.length, 1));
      korva.HEAPU8.set(bytes, pointer);
      const refusal = callText('korva_web_refusal', name, pointer, bytes.length);
      korva._free(pointer);
      if (refusal) { refusals.push(file.name + ' : ' + refusal); continue; }
      korva.FS.writeFile(DRIVE_A + '/' + name, bytes);
    }
    showRefusal(refusals.join('  '));
    sync();
  }

  // What A: holds, each file a link that downloads it as it is stored.
  function listDrive() {
    const box = document.getElementById('files');
    box.textContent = '';
    const names = korva.FS.readdir(DRIVE_A).filter((n) => n !== '.' && n !== '..').sort();
    if (!names.length) box.textContent = 'A: est vide.';
    for (const name of names) {
      const link = document.createElement('a');
      link.textContent = name;
      link.download = name;
      link.href = URL.createObjectURL(new Blob([korva.FS.readFile(DRIVE_A + '/' + name)],
        { type: 'application/octet-stream' }));
      box.appendChild(link);
    }
    box.hidden = false;
  }

  // One tab owns the drives; another one opened on the same storage runs,
  // but keeps nothing, and says so.
  async function takeDrives() {
    if (!navigator.locks) return true;
    return new Promise((resolve) => {
      navigator.locks.request(LOCK, { ifAvailable: true }, (lock) => {
        resolve(lock !== null);
        return lock ? new Promise(() => {}) : undefined;  // held while the tab lives
      });
    });
  }

  // The PC speaker's beep, once the visitor has used the page (browsers
  // allow sound only then).
  let audio = null;
  function bell() {
    try {
      audio ||= new AudioContext();
      const tone = audio.createOscillator(), gain = audio.createGain();
      tone.frequency.value = 880;
      gain.gain.value = 0.1;
      tone.connect(gain).connect(audio.destination);
      tone.start();
      tone.stop(audio.currentTime + 0.12);
    } catch (error) { /* no sound here */ }
  }

  window.korvaStart = async function () {
    const owner = await takeDrives();
    readOnly = !owner;
    // Asked to keep the drives when the browser runs short of room, where
    // it grants it (a site installed or often visited).
    if (owner && navigator.storage && navigator.storage.persist) navigator.storage.persist().catch(() => {});
    if (readOnly) {
      const note = document.getElementById('read-only');
      note.textContent = 'Lecture seule : KORVA est déjà ouvert dans un autre onglet. Rien de ce qui est fait ici n\'est gardé.';
      note.hidden = false;
      document.getElementById('upload').disabled = true;
    }
    const started = performance.now();
    const module = await createKorva({
      preRun: [(m) => mountDrives(m)],
      korvaSync: sync,
      korvaBell: bell,
      korvaLine: (text) => { if (text) console.log(text); },
      // The program has ended: nothing more is asked of it.
      onExit: () => {
        korva = null;
        document.getElementById('lost').hidden = false;
        document.getElementById('pendant').hidden = true;
      },
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
    });
    korva = module;
    window.korvaPage = { module, started, readOnly, syncing: () => syncing || syncAgain };
    call('korva_web_fast', document.getElementById('fast').checked ? 1 : 0);
    requestAnimationFrame(pump);
  };

  document.addEventListener('DOMContentLoaded', () => {
    // The view's body, in the page's own words: here the program itself
    // ends, and the screen is read out as it changes.
    document.getElementById('lost').textContent = 'Programme arrêté. Rechargez la page pour le relancer.';
    document.getElementById('screen').setAttribute('aria-live', 'polite');
    document.getElementById('fast').addEventListener('change', (e) => {
      if (korva) call('korva_web_fast', e.target.checked ? 1 : 0);
    });
    document.getElementById('upload').addEventListener('change', (e) => {
      upload(Array.from(e.target.files));
      e.target.value = '';
    });
    document.getElementById('list').addEventListener('click', () => { if (korva) listDrive(); });
  });
})();
