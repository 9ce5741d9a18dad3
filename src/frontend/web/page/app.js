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
  const LONG_PRESS_MS = 1000;
  // The LCD's text is announced at most this often while nothing is pressed
  // (B1 walks on by itself every second), and at once after a key.
  const ANNOUNCE_MS = 2000;
  const AFTER_KEY_MS = 600;
  // A character is this many CSS pixels high at least, else a phone held
  // upright is asked to turn.
  const MIN_CHAR_PX = 10;
  const ROWS = 8;

  const $ = (id) => document.getElementById(id);
  const main = $('unit');
  const status = $('status');
  const canvas = $('lcd');
  const ctx = canvas.getContext('2d');
  const view = $('lcd-view');
  const viewCtx = view.getContext('2d');
  const lcdText = $('lcd-text');
  const panel = $('panel');
  const keys = [...document.querySelectorAll('.key')];
  const report = $('upload-report');

  let socket = null;
  let session = sessionStorage.getItem('kv5-session') || '';
  let rows = [];
  let shown = [];
  let lastAnnounceAt = -Infinity;
  let lastKeyAt = -Infinity;
  let announceTimer = 0;
  let enlarge = 0; // dots per dot in #lcd-view; 0: #lcd is shown itself
  let frames = 0;
  let retry = 0;
  let ended = false;
  // Messages are handled in order; a picture is decoded before what follows it.
  let queue = Promise.resolve();

  const setStatus = (text, state) => {
    status.textContent = text;
    main.dataset.state = state;
  };

  // The LCD at the largest whole number of device pixels per dot that fits;
  // where that would leave it under twice its size on a narrow screen, it
  // fills the width instead, drawn sharp (see #lcd-view in style.css).
  const fitLcd = () => {
    const box = $('lcd-box').clientWidth || canvas.width;
    const dpr = window.devicePixelRatio || 1;
    const n = Math.max(1, Math.floor((box * dpr) / canvas.width));
    const narrow = window.innerWidth <= 480 && n < 2 * dpr;
    canvas.hidden = narrow;
    view.hidden = !narrow;
    if (narrow) {
      enlarge = Math.max(2, Math.ceil((box * dpr) / canvas.width));
      view.width = canvas.width * enlarge;
      view.height = canvas.height * enlarge;
      redrawView();
    } else {
      enlarge = 0;
      canvas.style.width = `${(canvas.width * n) / dpr}px`;
      canvas.style.height = `${(canvas.height * n) / dpr}px`;
    }
    canvas.dataset.scale = String(n);
    const charPx = (narrow ? box : (canvas.width * n) / dpr) / canvas.width * (canvas.height / ROWS);
    // Turning helps only a phone held upright: a wide window is told nothing.
    $('turn-hint').hidden = charPx >= MIN_CHAR_PX || !(narrow && window.innerHeight > window.innerWidth);
  };
  const redrawView = () => {
    if (!enlarge) return;
    viewCtx.imageSmoothingEnabled = false;
    viewCtx.drawImage(canvas, 0, 0, view.width, view.height);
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
    redrawView();
    frames += 1;
    canvas.dataset.frames = String(frames);
  };

  // The live region holds a line per row; only the rows that changed are
  // replaced, so a screen reader reads those (aria-atomic is false).
  const announce = () => {
    clearTimeout(announceTimer);
    announceTimer = 0;
    lastAnnounceAt = performance.now();
    while (lcdText.childNodes.length < 2 * ROWS - 1) {
      lcdText.append(document.createElement('span'));
      if (lcdText.childNodes.length < 2 * ROWS - 1) lcdText.append('\n');
    }
    for (let r = 0; r < ROWS; r++) {
      const text = rows[r] ?? '';
      if (shown[r] === text) continue;
      const colonOnly = shown[r] !== undefined && onlyColonBlinked(shown[r], text);
      if (!colonOnly) {
        lcdText.childNodes[2 * r].textContent = text;
        shown[r] = text;
      }
    }
  };
  const scheduleAnnounce = () => {
    const now = performance.now();
    if (now - lastKeyAt < AFTER_KEY_MS || now - lastAnnounceAt >= ANNOUNCE_MS) announce();
    else if (!announceTimer) announceTimer = setTimeout(announce, lastAnnounceAt + ANNOUNCE_MS - now);
  };

  const showState = (m) => {
    if (m.rows) {
      rows = m.rows;
      scheduleAnnounce();
    }
    if (m.keys) m.keys.forEach((name, i) => keys[i] && keys[i].setAttribute('aria-label', name));
    if (m.panel) panel.textContent = m.panel.join('\n');
    if (m.screen) main.dataset.screen = m.screen;
    if (m.setpoints) showSetpoints(m.setpoints);
    if (m.clock) showClock(m.clock);
  };

  // What each room gets now, a line per room.
  const showSetpoints = (lines) => {
    const list = $('setpoints');
    list.replaceChildren(...lines.map((line) => {
      const li = document.createElement('li');
      li.textContent = line;
      return li;
    }));
  };

  // The unit's clock: its minute, and whether it is set, sped up or paused.
  let clockPaused = false;
  const showClock = (c) => {
    $('clock-now').textContent = c.at;
    $('clock-state').textContent = c.state ? `(${c.state})` : '';
    clockPaused = c.paused;
    $('clock-pause').textContent = c.paused ? 'Pokračovat' : 'Pozastavit';
    for (const radio of document.querySelectorAll('input[name="clock-rate"]')) radio.checked = Number(radio.value) === c.rate;
    const at = $('clock-at');
    if (!at.value && document.activeElement !== at) at.value = c.at.replace(' ', 'T');
  };
  const sendClock = (change) => send({ type: 'clock', ...change });
  $('clock-set').addEventListener('click', () => {
    // "YYYY-MM-DDTHH:MM" or with seconds; a browser may add milliseconds.
    const value = $('clock-at').value.slice(0, 19);
    if (/^\d{4}-\d\d-\d\dT\d\d:\d\d(:\d\d)?$/.test(value)) sendClock({ action: 'set', at: value });
  });
  $('clock-pause').addEventListener('click', () => sendClock({ action: clockPaused ? 'resume' : 'pause' }));
  $('clock-step').addEventListener('click', () => sendClock({ action: 'step' }));
  $('clock-real').addEventListener('click', () => sendClock({ action: 'real' }));
  for (const radio of document.querySelectorAll('input[name="clock-rate"]'))
    radio.addEventListener('change', () => { if (radio.checked) sendClock({ action: 'rate', rate: Number(radio.value) }); });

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
    const total = m.total ?? m.errors.length;
    if (total > m.errors.length) {
      const more = document.createElement('p');
      more.textContent = `…a dalších ${total - m.errors.length} chyb (celkem ${total}).`;
      report.append(more);
    }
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
        // A tab that had a unit and gets another: its unit is gone.
        if (session && m.session !== session && !m.shared) $('gone').hidden = false;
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
      keys.forEach((k) => k.classList.remove('down', 'long'));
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
  // Only a release the user made completes a press: a lost pointer, a lost
  // focus or a hidden tab cancels it, and the unit sees no press at all.
  const cancels = [];
  keys.forEach((button) => {
    const k = Number(button.dataset.key);
    let held = false;
    let longTimer = 0;
    const release = (action) => {
      if (!held) return;
      held = false;
      clearTimeout(longTimer);
      button.classList.remove('down', 'long');
      lastKeyAt = performance.now();
      send({ type: 'key', key: k, action });
    };
    const down = () => {
      if (held) return;
      held = true;
      button.classList.add('down');
      longTimer = setTimeout(() => button.classList.add('long'), LONG_PRESS_MS);
      lastKeyAt = performance.now();
      send({ type: 'key', key: k, action: 'down' });
    };
    const up = () => release('up');
    const cancel = () => release('cancel');
    cancels.push(cancel);
    button.addEventListener('pointerdown', (e) => {
      if (e.button !== undefined && e.button > 2) return;
      button.setPointerCapture(e.pointerId);
      button.focus();
      down();
      e.preventDefault();
    });
    button.addEventListener('pointerup', up);
    button.addEventListener('pointercancel', cancel);
    button.addEventListener('lostpointercapture', cancel);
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
    button.addEventListener('blur', cancel);
  });
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') cancels.forEach((c) => c());
  });
  window.addEventListener('blur', () => cancels.forEach((c) => c()));

  $('reset').addEventListener('click', () => {
    if (window.confirm(RESET_QUESTION)) send({ type: 'reset' });
  });

  $('upload').addEventListener('click', () => $('upload-file').click());
  $('upload-again').addEventListener('click', () => {
    $('gone').hidden = true;
    $('upload-file').click();
  });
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
