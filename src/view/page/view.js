// The live view of the arm: the pose from the motor positions, the taught
// path, the I/O panel and the log of the directive decisions.
(function () {
  'use strict';
  const token = document.getElementById('view-script').dataset.token;
  const withToken = (path) => path + (path.includes('?') ? '&' : '?') + 't=' + encodeURIComponent(token);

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

  // Orbit with the mouse, zoom with the wheel.
  let azimuth = 0.7, elevation = 0.45, distance = 1500;
  function placeCamera() {
    const target = new THREE.Vector3(0, 250, 0);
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
    distance = Math.max(300, Math.min(5000, distance * (e.deltaY > 0 ? 1.1 : 0.9)));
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
  const inputsRow = document.getElementById('inputs');
  const outputsRow = document.getElementById('outputs');
  const switches = [], lamps = [];
  for (let n = 0; n < 8; ++n) {
    // A label: the whole switch, its name included, takes the click.
    const cell = document.createElement('label');
    cell.className = 'io';
    cell.innerHTML = '<input type="checkbox" class="switch"><div>E' + n + '</div>';
    const box = cell.querySelector('input');
    box.dataset.input = n;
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
    fetch(withToken('/inputs'), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Korva-Token': token },
      body: JSON.stringify({ inputs: byte }),
    });
  }

  const status = document.getElementById('status');
  const waiting = document.getElementById('waiting');
  const log = document.getElementById('log');
  window.korvaView = { state: null, decisions: [] };

  function showState(s) {
    window.korvaView.state = s;
    showPose(s.pose);
    switches.forEach((box, n) => { box.checked = ((s.inputs >> n) & 1) === 0; });
    lamps.forEach((lamp, n) => lamp.classList.toggle('on', ((s.outputs >> n) & 1) === 1));
    status.textContent = s.mode + '  ·  point ' + s.point + ' / ' + s.pointCount + (s.cycle ? '  ·  cycle ' + s.cycle : '');
    // What the I/O program holds the arm for: the terminal does not say it.
    waiting.textContent = s.waiting;
    waiting.hidden = !s.waiting;
    pointMarks.children.forEach((m, i) => m.material.color.setHex(i === s.point ? 0xff4040 : 0xffe070));
  }
  // A decision repeated (a program waiting on its point) is one line with a count.
  let lastLine = null, lastText = '', repeats = 0;
  function showDecision(d) {
    window.korvaView.decisions.push(d);
    const outputs = d.outputs.toString(2).padStart(8, '0');
    const text = 'point ' + d.point + ' : ' + (d.condition || '(sans condition)') + ' = ' + (d.value ? 'vrai' : 'faux') +
      '  entrées ' + d.inputs.toString(2).padStart(8, '0') + '  sorties ' + outputs +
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

  const events = new EventSource(withToken('/events'));
  window.korvaView.events = events;
  events.addEventListener('state', (e) => showState(JSON.parse(e.data)));
  events.addEventListener('path', (e) => showPath(JSON.parse(e.data)));
  events.addEventListener('decision', (e) => showDecision(JSON.parse(e.data)));
  requestAnimationFrame(frame);
})();
