// The live view of the arm: the pose from the motor positions, the taught
// path, the I/O panel and the log of the directive decisions; and what the
// page's scripts share: the event stream, which outlives a program that
// restarts with the same token, and the requests the page sends.
(function () {
  'use strict';
  const PROBE_INTERVAL_MS = 2000;  // how often a page whose program has gone looks for it again
  const script = document.getElementById('view-script');
  const token = script.dataset.token;
  const control = script.dataset.control || '';
  const withToken = (path) => path + (path.includes('?') ? '&' : '?') + 't=' + encodeURIComponent(token);

  // A request read to its end, so that the browser sees it finished (an
  // answer left unread is cancelled, logged as aborted); its status, or a
  // thrown error when the program did not answer.
  async function post(path, body, signal) {
    const headers = { 'Content-Type': 'application/json', 'X-Korva-Token': token };
    if (control) headers['X-Korva-Control'] = control;
    const response = await fetch(withToken(path), { method: 'POST', headers, body: JSON.stringify(body), signal });
    await response.arrayBuffer();
    return response.status;
  }

  // The arm's frame has Z up; three.js has Y up.
  const toScene = (p) => new THREE.Vector3(p[0], p[2], -p[1]);

  const canvas = document.getElementById('arm');
  const renderer = new THREE.WebGLRenderer({ canvas, antialias: true, preserveDrawingBuffer: true });
  const scene = new THREE.Scene();
  scene.background = new THREE.Color(0x2b3036);
  const camera = new THREE.PerspectiveCamera(45, 1, 10, 10000);
  scene.add(new THREE.AmbientLight(0xffffff, 0.5));
  const sun = new THREE.DirectionalLight(0xffffff, 0.8);
  sun.position.set(400, 900, 600);
  scene.add(sun);
  const grid = new THREE.GridHelper(1200, 24, 0x666666, 0x3a3a3a);
  scene.add(grid);
  scene.add(new THREE.AxesHelper(150));

  const material = (color) => new THREE.MeshLambertMaterial({ color });
  const LINK_COLOURS = [0x8a8f98, 0xe07b39, 0xe0a339, 0x4fa3e0, 0x66c266];
  const LINK_RADII = [40, 22, 18, 14, 8];
  const links = LINK_COLOURS.map((c, i) => {
    const mesh = new THREE.Mesh(new THREE.CylinderGeometry(LINK_RADII[i], LINK_RADII[i], 1, 20), material(c));
    scene.add(mesh);
    return mesh;
  });
  const jointBalls = [0, 1, 2, 3].map(() => {
    const ball = new THREE.Mesh(new THREE.SphereGeometry(20, 20, 12), material(0xdddddd));
    scene.add(ball);
    return ball;
  });
  const fingers = [0, 1].map(() => {
    const f = new THREE.Mesh(new THREE.BoxGeometry(6, 40, 6), material(0xdddddd));
    scene.add(f);
    return f;
  });
  const toolMark = new THREE.Mesh(new THREE.SphereGeometry(8, 16, 10), material(0xff4040));
  scene.add(toolMark);
  // An arm whose position is unknown is drawn grey.
  const armParts = [...links, ...jointBalls, ...fingers, toolMark];
  const armColours = armParts.map((m) => m.material.color.getHex());
  const UNKNOWN_COLOUR = 0x6a6e74;
  function greyArm(grey) {
    armParts.forEach((m, i) => m.material.color.setHex(grey ? UNKNOWN_COLOUR : armColours[i]));
  }

  const pathGeometry = new THREE.BufferGeometry();
  const pathLine = new THREE.Line(pathGeometry, new THREE.LineBasicMaterial({ color: 0xffe070 }));
  scene.add(pathLine);
  const pointMarks = new THREE.Group();
  scene.add(pointMarks);
  let pathPoints = [];

  function placeLink(mesh, from, to) {
    const a = toScene(from), b = toScene(to);
    const length = a.distanceTo(b);
    mesh.visible = length > 0.01;
    if (!mesh.visible) return;
    mesh.position.copy(a).lerp(b, 0.5);
    mesh.scale.set(1, length, 1);
    mesh.quaternion.setFromUnitVectors(new THREE.Vector3(0, 1, 0), b.clone().sub(a).normalize());
  }

  function showPose(pose) {
    const j = pose.joints;  // base, shoulder, elbow, wrist, tool
    for (let i = 0; i < 4; ++i) placeLink(links[i], j[i], j[i + 1]);
    links[4].visible = false;
    for (let i = 0; i < 4; ++i) jointBalls[i].position.copy(toScene(j[i + 1]));
    toolMark.position.copy(toScene(j[4]));
    const open = Math.max(0, Math.min(60, 10 + pose.opening / 100));
    const side = new THREE.Vector3().subVectors(toScene(j[4]), toScene(j[3])).cross(new THREE.Vector3(0, 1, 0));
    if (side.lengthSq() < 1e-6) side.set(1, 0, 0);
    side.normalize();
    fingers.forEach((f, i) => {
      f.position.copy(toScene(j[4])).addScaledVector(side, (i ? 1 : -1) * open / 2);
      f.quaternion.copy(links[3].quaternion);
    });
  }

  function showPath(points) {
    pathPoints = points;
    pathGeometry.setFromPoints(points.map(toScene));
    // Three.js r111 (Debian's) has no Object3D.clear().
    while (pointMarks.children.length > 0) {
      const m = pointMarks.children[pointMarks.children.length - 1];
      pointMarks.remove(m);
      m.geometry.dispose();
      m.material.dispose();
    }
    points.forEach((p) => {
      const m = new THREE.Mesh(new THREE.SphereGeometry(5, 10, 6), material(0xffe070));
      m.position.copy(toScene(p));
      pointMarks.add(m);
    });
  }

  // Orbit with the mouse, zoom with the wheel. Unzoomed, the whole reach
  // of the arm is in the picture, however narrow the canvas.
  const REACH_HALF_HEIGHT = 520, REACH_HALF_WIDTH = 540;  // mm around the target
  const halfView = Math.tan(camera.fov * Math.PI / 360);
  let azimuth = 0.7, elevation = 0.45, zoom = 1;
  function placeCamera() {
    const target = new THREE.Vector3(0, 330, 0);
    const distance = zoom * Math.max(REACH_HALF_HEIGHT / halfView, REACH_HALF_WIDTH / (halfView * camera.aspect));
    camera.position.set(
      target.x + distance * Math.cos(elevation) * Math.sin(azimuth),
      target.y + distance * Math.sin(elevation),
      target.z + distance * Math.cos(elevation) * Math.cos(azimuth));
    camera.lookAt(target);
  }
  let dragging = null;
  canvas.addEventListener('pointerdown', (e) => { dragging = { x: e.clientX, y: e.clientY }; canvas.setPointerCapture(e.pointerId); });
  canvas.addEventListener('pointerup', () => { dragging = null; });
  canvas.addEventListener('pointermove', (e) => {
    if (!dragging) return;
    azimuth -= (e.clientX - dragging.x) * 0.01;
    elevation = Math.max(-0.2, Math.min(1.5, elevation + (e.clientY - dragging.y) * 0.01));
    dragging = { x: e.clientX, y: e.clientY };
  });
  canvas.addEventListener('wheel', (e) => {
    e.preventDefault();
    zoom = Math.max(0.25, Math.min(4, zoom * (e.deltaY > 0 ? 1.1 : 0.9)));
  }, { passive: false });

  function resize() {
    const w = canvas.clientWidth, h = canvas.clientHeight;
    if (canvas.width !== w || canvas.height !== h) {
      renderer.setSize(w, h, false);
      camera.aspect = w / Math.max(h, 1);
      camera.updateProjectionMatrix();
    }
  }
  function frame() {
    resize();
    placeCamera();
    renderer.render(scene, camera);
    requestAnimationFrame(frame);
  }

  // The I/O panel. Inputs are active low: a switch turned on clears its bit.
  // A page that watches only shows them.
  const inputsRow = document.getElementById('inputs');
  inputsRow.classList.toggle('read-only', !control);
  document.getElementById('inputs-read-only').hidden = !!control;
  const outputsRow = document.getElementById('outputs');
  const switches = [], lamps = [];
  for (let n = 0; n < 8; ++n) {
    // A label: the whole switch, its name included, takes the click.
    const cell = document.createElement('label');
    cell.className = 'io';
    cell.innerHTML = '<input type="checkbox" class="switch"><div>E' + n + '</div>';
    const box = cell.querySelector('input');
    box.dataset.input = n;
    box.disabled = !control;
    box.addEventListener('change', sendInputs);
    switches.push(box);
    inputsRow.appendChild(cell);
    const out = document.createElement('div');
    out.className = 'io';
    out.innerHTML = '<div class="lamp"></div><div>S' + n + '</div>';
    lamps.push(out.querySelector('.lamp'));
    outputsRow.appendChild(out);
  }
  function sendInputs() {
    let byte = 0xFF;
    switches.forEach((box, n) => { if (box.checked) byte &= ~(1 << n); });
    // The next state event sets the switches back to what the program took.
    post('/inputs', { inputs: byte }).catch(() => {});
  }

  const status = document.getElementById('status');
  const waiting = document.getElementById('waiting');
  const unknown = document.getElementById('unknown');
  const log = document.getElementById('log');
  window.korvaView = { state: null, decisions: [] };

  function showState(s) {
    window.korvaView.state = s;
    showPose(s.pose);
    greyArm(!s.known);
    unknown.hidden = s.known;
    switches.forEach((box, n) => { box.checked = ((s.inputs >> n) & 1) === 0; });
    lamps.forEach((lamp, n) => lamp.classList.toggle('on', ((s.outputs >> n) & 1) === 1));
    status.textContent = s.mode + '  ·  point ' + s.point + ' / ' + s.pointCount + (s.cycle ? '  ·  cycle ' + s.cycle : '');
    // What the I/O program holds the arm for: the terminal does not say it.
    waiting.textContent = s.waiting;
    waiting.hidden = !s.waiting;
    pointMarks.children.forEach((m, i) => m.material.color.setHex(i === s.point ? 0xff4040 : 0xffe070));
  }
  // The lines that are on, by name: inputs are active low, outputs active high.
  const named = (prefix, byte, onWhen) => {
    const on = [];
    for (let n = 0; n < 8; ++n) if (((byte >> n) & 1) === onWhen) on.push(prefix + n);
    return on.length ? on.join(' ') : 'aucune';
  };
  // A decision repeated (a program waiting on its point) is one line with a count.
  let lastLine = null, lastText = '', repeats = 0;
  function showDecision(d) {
    window.korvaView.decisions.push(d);
    const text = 'point ' + d.point + ' : ' + (d.written || '(sans condition)') + ' = ' + (d.value ? 'vrai' : 'faux') +
      '  entrées actives : ' + named('E', d.inputs, 0) + '  sorties actives : ' + named('S', d.outputs, 1) +
      '  tempo ' + d.tempo + (d.passLimit ? '  passage ' + d.passCount + '/' + d.passLimit : '') + '  → ' + d.next;
    if (lastLine && text === lastText) {
      repeats += d.repeats || 1;
      lastLine.textContent = text + '  (× ' + repeats + ')';
    } else {
      lastLine = document.createElement('div');
      lastLine.textContent = text + (d.repeats > 1 ? '  (× ' + d.repeats + ')' : '');
      lastText = text;
      repeats = d.repeats || 1;
      log.appendChild(lastLine);
    }
    log.scrollTop = log.scrollHeight;
  }

  // The stream. When it breaks the page asks the program whether it is still
  // there: gone, or there with another token (restarted), the page says so
  // and keeps looking; there with this token, the stream opens again.
  const handlers = [], breaks = [];
  const notice = document.getElementById('notice');
  let events = null;
  function connect() {
    events = new EventSource(withToken('/events'));
    for (const [name, handler] of handlers) events.addEventListener(name, handler);
    events.addEventListener('error', () => {
      events.close();
      breaks.forEach((handler) => handler());
      lookForProgram();
    });
  }
  async function lookForProgram() {
    let status = 0;
    try {
      const response = await fetch(withToken('/state'), { cache: 'no-store' });
      await response.arrayBuffer();
      status = response.status;
    } catch (error) { /* nobody answers: the program has ended */ }
    notice.hidden = status === 200;
    if (status === 200) {
      setTimeout(connect, PROBE_INTERVAL_MS);
      return;
    }
    notice.textContent = status === 0 ? 'Programme arrêté' : 'Adresse périmée : demandez la nouvelle';
    setTimeout(lookForProgram, PROBE_INTERVAL_MS);
  }
  window.korvaView.control = control;
  window.korvaView.post = post;
  // handler for every event of this name, on this stream and the next ones.
  window.korvaView.on = (name, handler) => {
    handlers.push([name, handler]);
    if (events) events.addEventListener(name, handler);
  };
  window.korvaView.onBreak = (handler) => breaks.push(handler);
  window.korvaView.on('state', (e) => showState(JSON.parse(e.data)));
  window.korvaView.on('path', (e) => showPath(JSON.parse(e.data)));
  window.korvaView.on('decision', (e) => showDecision(JSON.parse(e.data)));
  connect();
  requestAnimationFrame(frame);
})();
