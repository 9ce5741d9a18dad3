// The page of `kv5 serve`: draws the unit's display image as the server
// sends it, passes key halves, the reset and memory files to the server,
// and keeps the LCD's text and the keys' names for screen readers.
// Protocol version 1 (WebProtocol.h).
'use strict';

(() => {
  const PROTOCOL = 1;
  const MAX_UPLOAD = 1024 * 1024;
  const PART = 32 * 1024;
  const CLOSE_FULL = 4013;
  const RESET_QUESTION = 'Opravdu chcete resetovat emulátor a smazat paměť.';

  const $ = (id) => document.getElementById(id);
  const main = $('unit');
  const status = $('status');
  const canvas = $('lcd');
  const ctx = canvas.getContext('2d');
  const lcdText = $('lcd-text');
  const panel = $('panel');
  const keys = [...document.querySelectorAll('.key')];
  const report = $('upload-report');

  let socket = null;
  let session = sessionStorage.getItem('kv5-session') || '';
  let rows = [];
  let frames = 0;
  let retry = 0;
  let ended = false;
  // Messages are handled in order; a picture is decoded before what follows it.
  let queue = Promise.resolve();

  const setStatus = (text, state) => {
    status.textContent = text;
    main.dataset.state = state;
  };

  // The LCD at the largest whole number of device pixels per dot that fits.
  const fitLcd = () => {
    const box = $('lcd-box').clientWidth || canvas.width;
    const dpr = window.devicePixelRatio || 1;
    const n = Math.max(1, Math.floor((box * dpr) / canvas.width));
    canvas.style.width = `${(canvas.width * n) / dpr}px`;
    canvas.style.height = `${(canvas.height * n) / dpr}px`;
    canvas.dataset.scale = String(n);
  };
  window.addEventListener('resize', fitLcd);

  // True when `after` differs from `before` only where one shows ':' and
  // the other ' ' (the clock's blinking colon), which is not announced.
  const onlyColonBlinked = (before, after) => {
    if (before.length !== after.length || before === after) return false;
    for (let i = 0; i < before.length; i++) {
      const a = before[i], b = after[i];
      if (a !== b && !((a === ':' && b === ' ') || (a === ' ' && b === ':'))) return false;
    }
    return true;
  };

  const send = (message) => {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify({ v: PROTOCOL, ...message }));
  };

  const drawFrame = async (buffer) => {
    const view = new DataView(buffer);
    if (view.byteLength < 10 || view.getUint8(0) !== 0x46 || view.getUint8(1) !== PROTOCOL) return;
    const x = view.getUint16(2, true), y = view.getUint16(4, true);
    const bitmap = await createImageBitmap(new Blob([buffer.slice(10)], { type: 'image/png' }));
    ctx.drawImage(bitmap, x, y);
    bitmap.close();
    frames += 1;
    canvas.dataset.frames = String(frames);
  };

  const showState = (m) => {
    if (m.rows) {
      const before = rows.join('\n');
      rows = m.rows;
      const after = rows.join('\n');
      if (!onlyColonBlinked(before, after)) lcdText.textContent = after;
    }
    if (m.keys) m.keys.forEach((name, i) => keys[i] && keys[i].setAttribute('aria-label', name));
    if (m.panel) panel.textContent = m.panel.join('\n');
    if (m.screen) main.dataset.screen = m.screen;
  };

  // Whether the upload under way is a state (the whole unit) or a memory.
  let uploadingState = false;
  const showUpload = (m) => {
    report.replaceChildren();
    report.classList.toggle('error', !m.ok);
    if (m.ok) {
      report.textContent = uploadingState ? 'Stav načten.' : 'Paměť načtena.';
      return;
    }
    const p = document.createElement('p');
    p.textContent = uploadingState ? 'Jednotka se nezměnila:' : 'Paměť se nezměnila:';
    const list = document.createElement('ul');
    for (const e of m.errors) {
      const li = document.createElement('li');
      li.textContent = e;
      list.append(li);
    }
    report.append(p, list);
  };

  const saveDownload = (m) => {
    const bytes = Uint8Array.from(atob(m.data), (c) => c.charCodeAt(0));
    const url = URL.createObjectURL(new Blob([bytes], { type: m.mime }));
    const a = document.createElement('a');
    a.href = url;
    a.download = m.name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  };

  const handle = async (data) => {
    if (data instanceof ArrayBuffer) return drawFrame(data);
    const m = JSON.parse(data);
    switch (m.type) {
      case 'welcome':
        session = m.session;
        sessionStorage.setItem('kv5-session', session);
        if (canvas.width !== m.width || canvas.height !== m.height) {
          canvas.width = m.width;
          canvas.height = m.height;
        }
        fitLcd();
        $('shared-note').hidden = !m.shared;
        if (m.restored) {
          const note = $('restored-note');
          note.textContent = `Jednotka této karty obnovena z uloženého stavu z ${new Date(m.restored).toLocaleString('cs-CZ')}.`;
          note.hidden = false;
        }
        retry = 0;
        setStatus(m.shared ? 'Připojeno ke sdílené jednotce.' : 'Připojeno.', 'connected');
        break;
      case 'state': showState(m); break;
      case 'upload-result': showUpload(m); break;
      case 'download': saveDownload(m); break;
      case 'full':
        ended = true;
        setStatus(m.message, 'full');
        break;
      default: break;
    }
  };

  const connect = () => {
    const url = new URL('/ws', location.href);
    url.protocol = location.protocol === 'https:' ? 'wss:' : 'ws:';
    socket = new WebSocket(url);
    socket.binaryType = 'arraybuffer';
    socket.onopen = () => send(session ? { type: 'hello', session } : { type: 'hello' });
    socket.onmessage = (e) => { queue = queue.then(() => handle(e.data)).catch(() => {}); };
    socket.onclose = (e) => {
      keys.forEach((k) => k.classList.remove('down'));
      if (ended || e.code === CLOSE_FULL) {
        ended = true;
        if (main.dataset.state !== 'full') setStatus(e.reason || 'Server je plno, zkuste později.', 'full');
        return;
      }
      if (e.code === 1002 || e.code === 1008 || e.code === 1009 || e.code === 1011) {
        setStatus(`Spojení ukončeno: ${e.reason || e.code}`, 'closed');
        return;
      }
      retry = Math.min(retry + 1, 5);
      setStatus('Spojení přerušeno, připojuji znovu…', 'reconnecting');
      setTimeout(connect, 500 * retry);
    };
  };

  // A key: pointer (mouse, touch, pen) and keyboard (Space, Enter) halves.
  keys.forEach((button) => {
    const k = Number(button.dataset.key);
    let held = false;
    const down = () => {
      if (held) return;
      held = true;
      button.classList.add('down');
      send({ type: 'key', key: k, action: 'down' });
    };
    const up = () => {
      if (!held) return;
      held = false;
      button.classList.remove('down');
      send({ type: 'key', key: k, action: 'up' });
    };
    button.addEventListener('pointerdown', (e) => {
      if (e.button !== undefined && e.button > 2) return;
      button.setPointerCapture(e.pointerId);
      button.focus();
      down();
      e.preventDefault();
    });
    button.addEventListener('pointerup', up);
    button.addEventListener('pointercancel', up);
    button.addEventListener('lostpointercapture', up);
    button.addEventListener('contextmenu', (e) => e.preventDefault());
    button.addEventListener('keydown', (e) => {
      if (e.key !== ' ' && e.key !== 'Enter') return;
      e.preventDefault();
      if (!e.repeat) down();
    });
    button.addEventListener('keyup', (e) => {
      if (e.key !== ' ' && e.key !== 'Enter') return;
      e.preventDefault();
      up();
    });
    button.addEventListener('blur', up);
  });

  $('reset').addEventListener('click', () => {
    if (window.confirm(RESET_QUESTION)) send({ type: 'reset' });
  });

  $('upload').addEventListener('click', () => $('upload-file').click());
  $('state-load').addEventListener('click', () => $('state-file').click());
  const uploadChosen = async (e) => {
    uploadingState = e.target.id === 'state-file';
    const file = e.target.files[0];
    e.target.value = '';
    if (!file) return;
    if (file.size > MAX_UPLOAD) {
      showUpload({ ok: false, errors: [`${file.name}: soubor je větší než 1 MB; paměť se nezměnila`] });
      return;
    }
    const bytes = new Uint8Array(await file.arrayBuffer());
    send({ type: 'upload', name: file.name, size: bytes.length });
    for (let at = 0; at < bytes.length; at += PART) socket.send(bytes.subarray(at, at + PART));
  };
  $('upload-file').addEventListener('change', uploadChosen);
  $('state-file').addEventListener('change', uploadChosen);
  $('state-save').addEventListener('click', () => send({ type: 'download', format: 'state' }));

  $('download').addEventListener('click', () => send({ type: 'download', format: $('download-format').value }));

  fitLcd();
  connect();
})();
