// The page of `kv5 serve` in a real browser: Debian's chromium, headless,
// driven by playwright-core (pinned in package-lock.json, installed by
// ./test.sh into the build folder). Every server listens on 127.0.0.1 on a
// free port and is ended by the test that started it.
//
// Environment (set by CTest): KV5_TOOL the kv5 program, KV5_BROWSER_DRIVER
// the folder of playwright-core, KV5_SOURCE_DIR the source tree; CHROMIUM
// (optional) the browser, else `chromium` on PATH.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { createRequire } from 'node:module';

const tool = process.env.KV5_TOOL;
const source = process.env.KV5_SOURCE_DIR;
const driverDir = process.env.KV5_BROWSER_DRIVER;

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = join(dir, name);
      if (existsSync(p) && statSync(p).isFile()) return p;
    }
  }
  return null;
}

const chromiumPath = findChromium();
let chromium;
let browser;
const work = mkdtempSync(join(tmpdir(), 'kv5-browser-'));

before(async () => {
  // A missing browser or driver fails every test loudly, never skips.
  assert.ok(chromiumPath, 'chromium was not found on PATH (Debian package chromium; ./test.sh installs it)');
  assert.ok(driverDir && existsSync(join(driverDir, 'package.json')),
    `playwright-core is not installed in ${driverDir} (./test.sh installs it with npm ci)`);
  ({ chromium } = createRequire(import.meta.url)(driverDir));
  browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  if (browser) await browser.close();
  rmSync(work, { recursive: true, force: true });
});

// Starts `kv5 serve` on a free loopback port; resolves with its address.
function serve(args = [], cwd = work, listen = '127.0.0.1:0') {
  return new Promise((resolve, reject) => {
    const proc = spawn(tool, ['serve', '--listen', listen, ...args], { cwd, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    const timer = setTimeout(() => { proc.kill('SIGKILL'); reject(new Error(`kv5 serve did not start: ${err}`)); }, 15000);
    proc.stderr.on('data', (d) => { err += d; });
    proc.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/open (http:\/\/127\.0\.0\.1:\d+\/)/);
      if (m) {
        clearTimeout(timer);
        resolve({
          url: m[1],
          stderr: () => err,
          stop: () => new Promise((done) => {
            proc.once('exit', (code) => done(code));
            proc.kill('SIGTERM');
          }),
        });
      }
    });
    proc.once('exit', (code) => { clearTimeout(timer); reject(new Error(`kv5 serve ended with ${code}: ${err}`)); });
  });
}

// Runs `body` with a server started with `args`, then ends the server,
// which must end with status 0 (its shared memory saved).
async function withServer(args, body) {
  const server = await serve(args);
  try {
    await body(server);
  } finally {
    const status = await server.stop();
    if (status !== 0) throw new Error(`kv5 serve ended with ${status}: ${server.stderr()}`);
  }
}

// A new tab (its own session storage) on the page, connected.
async function open(server, context) {
  const ctx = context || await browser.newContext();
  const page = await ctx.newPage();
  page.requests = [];
  page.on('request', (r) => page.requests.push(r.url()));
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  await page.goto(server.url);
  await page.waitForSelector('#unit[data-state="connected"]', { timeout: 10000 });
  return page;
}

const lcdText = (page) => page.locator('#lcd-text').textContent();
const row = async (page, r) => (await lcdText(page)).split('\n')[r - 1] ?? '';
// Waits until the LCD's text contains `text` (a string or a RegExp); a
// timeout names what the LCD read instead.
async function waitForText(page, text, timeout = 5000) {
  const source = text instanceof RegExp ? text.source : text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  try {
    await page.waitForFunction((re) => new RegExp(re).test(document.getElementById('lcd-text').textContent),
      source, { timeout });
  } catch (e) {
    throw new Error(`the LCD never read ${text}; it reads:\n${await lcdText(page)}`);
  }
}
const waitForScreen = (page, screen, timeout = 5000) =>
  page.waitForSelector(`#unit[data-screen="${screen}"]`, { timeout });

async function click(page, k) {
  await page.locator(`.key[data-key="${k}"]`).click();
}
async function hold(page, k, ms = 1300) {
  const key = page.locator(`.key[data-key="${k}"]`);
  const box = await key.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.waitForTimeout(ms);
  await page.mouse.up();
}

// The picture `kv5 run` makes of the same moment: B1 after a short press.
function snapshot(commands) {
  const file = join(work, `snap-${Date.now()}.png`);
  execFileSync(tool, ['run', ...commands.flatMap((c) => ['-e', c]), '-e', `snapshot ${file} scale 1`], { cwd: work });
  return readFileSync(file).toString('base64');
}

// Compares the page's canvas with the PNG `png` while the LCD shows B1's
// first pair, looking until the picture is complete (it is drawn over a few
// passes): true, or what differed.
async function pictureWhileFirstPair(page, png) {
  let same = 'never looked';
  for (const end = Date.now() + 1500; same !== true && Date.now() < end;) {
    same = await page.evaluate(async (b64) => {
      if (!document.getElementById('lcd-text').textContent.includes('Mistnost: 1, Den: 1 (Pondeli)')) return 'not the first pair';
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const bmp = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
      const canvas = document.getElementById('lcd');
      if (bmp.width !== canvas.width || bmp.height !== canvas.height) return `size ${bmp.width}x${bmp.height}`;
      const off = new OffscreenCanvas(bmp.width, bmp.height);
      off.getContext('2d').drawImage(bmp, 0, 0);
      const want = off.getContext('2d').getImageData(0, 0, bmp.width, bmp.height).data;
      const have = canvas.getContext('2d').getImageData(0, 0, bmp.width, bmp.height).data;
      let differ = 0;
      for (let i = 0; i < want.length; i += 4) if (want[i] !== have[i] || want[i + 1] !== have[i + 1] || want[i + 2] !== have[i + 2]) differ++;
      return differ === 0 ? true : `${differ} dots differ`;
    }, png);
    if (same === 'not the first pair' && !(await lcdText(page)).includes('PRIRAZENE')) break;
    if (same !== true) await page.waitForTimeout(10);
  }
  return same;
}

test('a short press of Tl. 1 shows B1, as text and dot for dot as kv5 run draws it', async () => {
  await withServer([], async (server) => {
    const page = await open(server);
    await waitForScreen(page, 'A1');
    const png = snapshot(['press 1']);
    // B1 goes on to the next pair when the clock's second changes, so the
    // first pair shows for anything up to a second: a try that sees it too
    // briefly goes back (ZPET) and presses again.
    let same = 'never looked';
    for (let attempt = 0; attempt < 5 && same !== true; attempt++) {
      if (attempt > 0) {
        await click(page, 4);
        await waitForScreen(page, 'A1');
      }
      await click(page, 1);
      await waitForScreen(page, 'B1');
      assert.match(await row(page, 2), /RIDICI JEDNOTKA KV5 - PRIRAZENE PROGRAMY/);
      same = await pictureWhileFirstPair(page, png);
    }
    assert.equal(same, true);
    assert.deepEqual(page.errors, []);
  });
});

test('a long press goes to B2, PROGRAM +1 sets program 1; keys carry their labels', async () => {
  await withServer([], async (server) => {
    const page = await open(server);
    await click(page, 1);
    await waitForScreen(page, 'B1');
    await hold(page, 1);
    await waitForScreen(page, 'B2');
    assert.equal(await page.locator('.key[data-key="2"]').getAttribute('aria-label'), 'Tl. 2: DEN +1, dlouhý stisk: ULOZIT');
    await click(page, 3);
    await waitForText(page, 'Nastaveny program: 1');
    assert.equal(await row(page, 5), '  Nastaveny program: 1');
    assert.match(await page.locator('#panel').textContent(), /Program \(P\): 1/);
    // The reset asks the window's question first; Yes clears the memory.
    page.once('dialog', (d) => {
      assert.equal(d.message(), 'Opravdu chcete resetovat emulátor a smazat paměť.');
      d.accept();
  });
  await page.click('#reset');
  await waitForScreen(page, 'A1');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  assert.ok(readFileSync(await download.path()).equals(Buffer.alloc(4976)), 'an empty memory after the reset');
  });
});

test('an uploaded JSON document shows on B1; a bad one lists every error and changes nothing; download gives the same bytes', async () => {
  await withServer([], async (server) => {
    const page = await open(server);
    const bad = join(work, 'bad.json');
    writeFileSync(bad, JSON.stringify({ format: 'kv5-memory/1', assignments: Array(8).fill([1, 1, 1, 1, 1, 1, 100]),
      programs: { 1: Array(8).fill({ start: '24:00', temperature: 21, used: true }) } }));
    await page.setInputFiles('#upload-file', bad);
    await page.waitForSelector('#upload-report li');
    const errors = await page.locator('#upload-report li').allTextContents();
    assert.ok(errors.length >= 9, `every error listed: ${errors.join(' | ')}`);
    assert.ok(errors.every((e) => e.startsWith('bad.json:')), errors.join(' | '));

    const week = join(source, 'examples', 'week.json');
    await page.setInputFiles('#upload-file', week);
    await page.waitForFunction(() => document.getElementById('upload-report').textContent === 'Paměť načtena.');
    await click(page, 1);
    // Room 1 runs program 1 from Monday to Friday.
    await waitForText(page, /Mistnost: 1, Den: [1-5] .*\n +Prirazeny program: 1/);

    const expected = join(work, 'week.bin');
    execFileSync(tool, ['memory', 'import', week, '-o', expected, '--force'], { cwd: work });
    for (const [format, name] of [['bin', 'memory.bin'], ['json', 'memory.json']]) {
      await page.selectOption('#download-format', format);
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
      assert.equal(download.suggestedFilename(), name);
      const got = readFileSync(await download.path());
      const want = format === 'bin' ? readFileSync(expected)
        : execFileSync(tool, ['memory', 'export', expected], { cwd: work });
      assert.ok(got.equals(want), `${name} has the bytes of the uploaded memory`);
    }
  });
});

test('a tab that reconnects finds its unit as it left it; another tab has its own', async () => {
  await withServer([], async (server) => {
    const context = await browser.newContext();
    const page = await open(server, context);
    await click(page, 1);
    await waitForScreen(page, 'B1');
    await hold(page, 1);
    await waitForScreen(page, 'B2');
    await page.reload();
    await page.waitForSelector('#unit[data-state="connected"]');
    await waitForScreen(page, 'B2');
    const other = await open(server);
    await waitForScreen(other, 'A1');
  });
});

test('two tabs on a --memory unit see each other\'s presses, and the file is saved', async () => {
  const file = join(work, 'shared.bin');
  await withServer(['--memory', file], async (server) => {
    const a = await open(server);
    const b = await open(server);
    assert.equal(await b.locator('#shared-note').isVisible(), true);
    await click(a, 1);
    await waitForScreen(b, 'B1');
    await hold(b, 1);
    await waitForScreen(a, 'B2');
    await click(a, 3);
    await waitForText(b, 'Nastaveny program: 1');
  });
  // Room 1, Monday: program 1, the first int32 of memory.bin.
  assert.equal(readFileSync(file).readInt32LE(0), 1);
});

test('keyboard only: Tab reaches the keys, Space is a short press, a held Space a long one', async () => {
  await withServer([], async (server) => {
    const page = await open(server);
    let focused = '';
    for (let i = 0; i < 10 && focused !== 'Tl. 1'; i++) {
      await page.keyboard.press('Tab');
      focused = await page.evaluate(() => document.activeElement?.textContent ?? '');
    }
    assert.equal(focused, 'Tl. 1');
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Tl. 1: INFORMACE');
    await page.keyboard.press(' ');
    await waitForScreen(page, 'B1');
    await page.keyboard.down(' ');
    await page.waitForTimeout(1300);
    await page.keyboard.up(' ');
    await waitForScreen(page, 'B2');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Tl. 3');
    await page.keyboard.press('Enter');
    await waitForText(page, 'Nastaveny program: 1');
  });
});

test('the LCD is a live region holding its 8 rows; nothing is fetched from elsewhere; a strict CSP', async () => {
  await withServer([], async (server) => {
    const page = await open(server);
    await click(page, 1);
    await waitForText(page, 'PRIRAZENE PROGRAMY');
    const region = page.locator('#lcd-text');
    assert.equal(await region.getAttribute('aria-live'), 'polite');
    assert.equal(await region.getAttribute('aria-label'), 'LCD');
    const lines = (await region.textContent()).split('\n');
    assert.equal(lines.length, 8);
    assert.equal(lines[1], '     RIDICI JEDNOTKA KV5 - PRIRAZENE PROGRAMY');
    assert.equal(lines[7], '                                          ZPET');
    assert.ok(lines.every((l) => !l.endsWith(' ')));
    const snapshotTree = await page.accessibility.snapshot();
    const names = JSON.stringify(snapshotTree);
    assert.match(names, /Tl\. 1: dlouhý stisk: NASTAVENI/);
    assert.ok(page.requests.every((u) => u.startsWith(server.url)), page.requests.join(' '));
    const response = await page.request.get(server.url);
    assert.match(response.headers()['content-security-policy'], /default-src 'none'/);
    // Whole device pixels per dot.
    const fit = await page.evaluate(() => {
      const c = document.getElementById('lcd');
      return c.getBoundingClientRect().width * devicePixelRatio / c.width;
  });
  assert.equal(fit, Math.round(fit));
  });
});

test('the clock\'s blinking colon alone is not announced', async () => {
  await withServer([], async (server) => {
    const page = await open(server);
    await waitForScreen(page, 'A1');
    await waitForText(page, /\d\d[: ]\d\d/);
    // Changes of the live region, and pictures drawn, over 2.5 s on A1.
    const seen = await page.evaluate(() => new Promise((resolve) => {
      const region = document.getElementById('lcd-text');
      const canvas = document.getElementById('lcd');
      const frames = Number(canvas.dataset.frames);
      let changes = 0;
      new MutationObserver(() => { changes += 1; }).observe(region, { childList: true, characterData: true, subtree: true });
      setTimeout(() => resolve({ changes, frames: Number(canvas.dataset.frames) - frames }), 2500);
    }));
    assert.ok(seen.frames >= 2, `the colon blinked on the picture (${seen.frames} pictures)`);
    // At most one change of the minutes in that time.
    assert.ok(seen.changes <= 1, `${seen.changes} announcements`);
  });
});

test('past --max-sessions a new tab gets the full page', async () => {
  await withServer(['--max-sessions', '1'], async (server) => {
    await open(server);
    const page = await (await browser.newContext()).newPage();
    const response = await page.goto(server.url);
    assert.equal(response.status(), 503);
    assert.match(await page.locator('body').textContent(), /plno, zkuste později/);
  });
});

test('on a phone the LCD fills the width, sharp, with characters at least 10 px high; narrower, it says to turn the phone', async () => {
  await withServer([], async (server) => {
    for (const [width, scale, hint] of [[360, 3, false], [390, 2, false], [360, 1, false], [320, 2, true]]) {
      const ctx = await browser.newContext({ viewport: { width, height: 740 }, deviceScaleFactor: scale });
      const page = await open(server, ctx);
      const fit = await page.evaluate(() => {
        const view = document.getElementById('lcd-view');
        const box = document.getElementById('lcd-box').getBoundingClientRect();
        const r = view.getBoundingClientRect();
        return { shown: !view.hidden, width: r.width, box: box.width, charPx: r.height / 8,
          backing: view.width / document.getElementById('lcd').width, hint: !document.getElementById('turn-hint').hidden };
      });
      const what = `${width} px at ${scale}x: ${JSON.stringify(fit)}`;
      assert.ok(fit.shown, what);
      assert.ok(Math.abs(fit.width - fit.box) < 1, `fills the width: ${what}`);
      assert.equal(fit.backing, Math.round(fit.backing), `a whole number of pixels per dot before smoothing: ${what}`);
      assert.ok(fit.backing * 301 >= fit.width * scale, `enlarged at least to the screen's pixels: ${what}`);
      assert.equal(fit.hint, hint, what);
      if (!hint) assert.ok(fit.charPx >= 10, what);
      await ctx.close();
    }
    // A small desktop window or a phone held sideways is never told to turn.
    for (const [width, height] of [[700, 400], [320, 240]]) {
      const ctx = await browser.newContext({ viewport: { width, height } });
      const page = await open(server, ctx);
      assert.equal(await page.evaluate(() => document.getElementById('turn-hint').hidden), true, `${width}x${height}`);
      await ctx.close();
    }
  });
});

test('a held key shows its way to a long press, and its help says so', async () => {
  await withServer([], async (server) => {
    const page = await open(server);
    const key = page.locator('.key[data-key="1"]');
    assert.match(await page.locator(`#${await key.getAttribute('aria-describedby')}`).textContent(), /1 s je dlouhý stisk/);
    const box = await key.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.waitForTimeout(300);
    assert.deepEqual(await key.evaluate((k) => [k.classList.contains('down'), k.classList.contains('long')]), [true, false]);
    await page.waitForTimeout(900);
    assert.equal(await key.evaluate((k) => k.classList.contains('long')), true);
    await page.mouse.up();
    assert.equal(await key.evaluate((k) => k.classList.contains('long') || k.classList.contains('down')), false);
  });
});

test('a held key whose press is lost (focus, pointer, hidden tab) makes no press of either kind', async () => {
  await withServer([], async (server) => {
    const page = await open(server);
    const ways = {
      'the key loses focus': () => document.querySelector('.key[data-key="1"]').blur(),
      'the pointer is cancelled': () => document.querySelector('.key[data-key="1"]').dispatchEvent(new PointerEvent('pointercancel')),
      'the tab is hidden': () => {
        Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
        document.dispatchEvent(new Event('visibilitychange'));
        delete document.visibilityState;
      },
    };
    for (const [what, lose] of Object.entries(ways)) {
      await waitForScreen(page, 'A1');
      const key = page.locator('.key[data-key="1"]');
      const box = await key.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.waitForTimeout(1200);
      await page.evaluate(lose);
      await page.mouse.up();
      await page.waitForTimeout(400);
      assert.equal(await page.locator('#unit').getAttribute('data-screen'), 'A1', what);
      // The next press is one of its own: a short one, to B1, and back.
      await click(page, 1);
      await waitForScreen(page, 'B1');
      await click(page, 4);
    }
  });
});

test('while B1 walks, the live region changes at most every 2 s and only in the rows that changed', async () => {
  await withServer([], async (server) => {
    const page = await open(server);
    await click(page, 1);
    await waitForText(page, 'PRIRAZENE PROGRAMY');
    await page.waitForTimeout(1000);
    const seen = await page.evaluate(() => new Promise((resolve) => {
      const region = document.getElementById('lcd-text');
      const title = region.childNodes[2];
      const times = [];
      let titleChanged = false;
      new MutationObserver((records) => {
        times.push(performance.now());
        if (records.some((r) => r.target === title || r.target.parentNode === title)) titleChanged = true;
      }).observe(region, { childList: true, characterData: true, subtree: true });
      setTimeout(() => resolve({ times, titleChanged }), 6500);
    }));
    const batches = seen.times.filter((t, i) => i === 0 || t - seen.times[i - 1] > 50);
    assert.ok(batches.length >= 2, `B1 walked on: ${batches.length} announcements`);
    assert.ok(batches.length <= 4, `at most one every 2 s: ${batches.length} in 6.5 s`);
    for (let i = 1; i < batches.length; i++) assert.ok(batches[i] - batches[i - 1] >= 1900, `${batches[i] - batches[i - 1]} ms apart`);
    assert.equal(seen.titleChanged, false, 'the unchanged title row was left alone');
    // After a key, at once.
    await click(page, 4);
    await waitForText(page, /\d\d[: ]\d\d/, 1000);
  });
});

test('when a tab\'s unit is gone after a restart, the page says so and offers to load the memory again', async () => {
  const first = await serve();
  const listen = new URL(first.url).host;
  const page = await open(first);
  await click(page, 1);
  await waitForScreen(page, 'B1');
  assert.equal(await page.locator('#gone').isVisible(), false);
  assert.equal(await first.stop(), 0);
  // A server that does not have the tab's unit: another folder of kept units.
  const second = await serve(['--state-dir', mkdtempSync(join(work, 'other-states-'))], work, listen);
  try {
    await page.waitForSelector('#gone', { state: 'visible', timeout: 10000 });
    assert.match(await page.locator('#gone').textContent(), /už na serveru není/);
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#upload-again')]);
    assert.ok(chooser, 'the button opens the file chooser');
  } finally {
    assert.equal(await second.stop(), 0);
  }
});

test('an upload with hundreds of errors lists the first 100 and says how many there were', async () => {
  await withServer([], async (server) => {
    const page = await open(server);
    const bad = join(work, 'many-errors.csv');
    writeFileSync(bad, 'format,kv5-memory/1\n' + Array.from({ length: 400 }, (_, i) => `nonsense,row,${i}`).join('\n') + '\n');
    await page.setInputFiles('#upload-file', bad);
    await page.waitForSelector('#upload-report li');
    assert.equal(await page.locator('#upload-report li').count(), 100);
    assert.match(await page.locator('#upload-report').textContent(), /celkem \d{3}/);
  });
});

// The unit's clock as the page's controls set it, read from the LCD (A1
// shows HH:MM, its colon blinking) and from the clock's line.
const shownTime = async (page) => ((await row(page, 4)).match(/(\d\d)[: ](\d\d)/) || []).slice(1, 3).join(':');
async function waitForTime(page, test, what, timeout = 5000) {
  const end = Date.now() + timeout;
  for (;;) {
    const t = await shownTime(page);
    if (test(t)) return t;
    if (Date.now() > end) throw new Error(`the LCD never showed ${what}; it shows ${t}`);
    await page.waitForTimeout(20);
  }
}
const minutes = (t) => Number(t.slice(0, 2)) * 60 + Number(t.slice(3, 5));

test('the clock controls set, speed up, pause, step and give back the unit\'s clock; the rooms follow it', async () => {
  await withServer([], async (server) => {
    const page = await open(server);
    const week = join(source, 'examples', 'week.json');
    await page.setInputFiles('#upload-file', week);
    await page.waitForFunction(() => document.getElementById('upload-report').textContent === 'Paměť načtena.');
    const bin = join(work, 'clock-week.bin');
    execFileSync(tool, ['memory', 'import', week, '-o', bin, '--force'], { cwd: work });
    const nowLines = (at) => execFileSync(tool, ['memory', 'now', bin, '--at', at], { cwd: work })
      .toString().trim().split('\n').slice(1);

    for (const [at, minute] of [['2024-05-06T06:30:10', '2024-05-06 06:30'], ['2024-05-11T23:59', '2024-05-11 23:59']]) {
      await page.fill('#clock-at', at);
      await page.click('#clock-set');
      await page.waitForFunction((m) => document.getElementById('clock-now').textContent === m, minute);
      await waitForTime(page, (t) => t === minute.slice(11), minute.slice(11));
      assert.equal(await page.locator('#clock-state').textContent(), '(čas nastaven)');
      assert.deepEqual(await page.locator('#setpoints li').allTextContents(), nowLines(minute));
    }

    // x600: ten minutes of the unit in a second of the wall clock.
    await page.fill('#clock-at', '2024-05-06T12:34');
    await page.click('#clock-set');
    await waitForTime(page, (t) => t === '12:34', '12:34');
    await page.check('input[name="clock-rate"][value="600"]');
    await page.waitForFunction(() => document.getElementById('clock-state').textContent === '(čas ×600)');
    await waitForTime(page, (t) => minutes(t) >= minutes('12:44'), '12:44 or later', 4000);

    // Paused, it stays; a step moves it on by one minute.
    await page.click('#clock-pause');
    await page.waitForFunction(() => document.getElementById('clock-state').textContent === '(čas pozastaven)');
    assert.equal(await page.locator('#clock-pause').textContent(), 'Pokračovat');
    // The live region is read out at most every 2 s: let it settle first.
    await page.waitForTimeout(2500);
    const paused = await shownTime(page);
    assert.equal((await page.locator('#clock-now').textContent()).slice(11), paused);
    await page.waitForTimeout(2500);
    assert.equal(await shownTime(page), paused);
    await page.click('#clock-step');
    await waitForTime(page, (t) => minutes(t) === minutes(paused) + 1, `${paused} + 1 min`);

    await page.click('#clock-real');
    await page.waitForFunction(() => document.getElementById('clock-state').textContent === '');
    const real = new Date();
    const want = `${String(real.getHours()).padStart(2, '0')}:${String(real.getMinutes()).padStart(2, '0')}`;
    // Within a minute of the wall clock (its seconds run up to 0.5 s behind), midnight included.
    await waitForTime(page, (t) => [0, 1, 1439].includes((minutes(t) - minutes(want) + 1440) % 1440), `about ${want}`);
    assert.ok(await page.locator('input[name="clock-rate"][value="1"]').isChecked());
    assert.deepEqual(page.errors, []);
  });
});

test('on a --memory unit every tab shows and sets the one clock', async () => {
  const file = join(work, 'clock-shared.bin');
  await withServer(['--memory', file], async (server) => {
    const a = await open(server);
    const b = await open(server);
    await a.check('input[name="clock-rate"][value="60"]');
    await b.waitForFunction(() => document.getElementById('clock-state').textContent === '(čas ×60)');
    assert.ok(await b.locator('input[name="clock-rate"][value="60"]').isChecked());
    await b.click('#clock-pause');
    await a.waitForFunction(() => document.getElementById('clock-state').textContent === '(čas pozastaven)');
  });
});

test('the clock controls and the rooms are labelled for assistive technology', async () => {
  await withServer([], async (server) => {
    const page = await open(server);
    await page.waitForFunction(() => document.querySelectorAll('#setpoints li').length === 8);
    const tree = JSON.stringify(await page.accessibility.snapshot());
    for (const name of ['Nastavit na', 'Nastavit', 'Pozastavit', 'Krok +1 min', 'Skutečný čas', '×600', 'Rychlost',
      'Místnosti teď', 'Hodiny jednotky']) assert.ok(tree.includes(`"${name}"`), `${name} in ${tree}`);
    // Keyboard: Tab reaches the controls in order.
    await page.focus('#clock-set');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('clock-state').textContent === '(čas nastaven)');
  });
});

test('Uložit stav downloads the unit, Načíst stav brings it back; a kept unit is restored after a restart and the page says so', async () => {
  const states = mkdtempSync(join(work, 'states-'));
  let page;
  let port;
  await withServer(['--state-dir', states], async (server) => {
    page = await open(server);
    port = new URL(server.url).port;
    await click(page, 1);
    await waitForScreen(page, 'B1');
    await hold(page, 1);
    await waitForScreen(page, 'B2');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#state-save')]);
    assert.equal(download.suggestedFilename(), 'kv5.kv5state');
    const file = join(work, 'b2.kv5state');
    writeFileSync(file, readFileSync(await download.path()));
    assert.ok(readFileSync(file).subarray(0, 4).equals(Buffer.from([0x89, 0x4b, 0x56, 0x35])), 'a state file');
    await click(page, 2);
    await waitForText(page, 'Den: 2');
    await page.setInputFiles('#state-file', file);
    await page.waitForFunction(() => document.getElementById('upload-report').textContent === 'Stav načten.');
    await waitForText(page, 'Den: 1');
    await waitForScreen(page, 'B2');
    assert.equal(await page.locator('#restored-note').isHidden(), true);
  });
  // The server ended and kept the tab's unit; a new one on the same address
  // gives it back to the tab when it reconnects, and the page says so.
  await withServer(['--state-dir', states, '--listen', `127.0.0.1:${port}`], async () => {
    await page.waitForSelector('#restored-note:not([hidden])', { timeout: 15000 });
    assert.match(await page.locator('#restored-note').textContent(), /obnovena z uloženého stavu/);
    await waitForScreen(page, 'B2');
    await waitForText(page, 'Den: 1');
  });
});
