// The SVG of `kv5 memory chart` as a browser lays it out: Debian's chromium,
// headless, through the pinned playwright-core. The legend's texts keep
// clear of each other and of its colour bar, swatch and mark, and stay
// inside the picture, for a sound memory and for one whose warning names a
// value out of range.
//
// Environment (set by CTest): KV5_TOOL the kv5 program, KV5_SOURCE_DIR the
// source tree, KV5_BROWSER_DRIVER the folder of playwright-core; CHROMIUM
// (optional) the browser, else `chromium` on PATH.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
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

let browser;
const work = mkdtempSync(join(tmpdir(), 'kv5-chart-'));

before(async () => {
  const chromiumPath = findChromium();
  assert.ok(chromiumPath, 'chromium was not found on PATH (Debian package chromium; ./test.sh installs it)');
  assert.ok(driverDir && existsSync(join(driverDir, 'package.json')),
    `playwright-core is not installed in ${driverDir} (./test.sh installs it with npm ci)`);
  const { chromium } = createRequire(import.meta.url)(driverDir);
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: ['--disable-gpu'] });
});

after(async () => {
  if (browser) await browser.close();
  rmSync(work, { recursive: true, force: true });
});

// The chart of the example week; `damage` changes its memory file first.
function chart(name, damage) {
  const memory = join(work, `${name}.bin`);
  execFileSync(tool, ['memory', 'import', join(source, 'examples', 'week.json'), '-o', memory]);
  if (damage) {
    const bytes = readFileSync(memory);
    damage(bytes);
    writeFileSync(memory, bytes);
  }
  const svg = join(work, `${name}.svg`);
  execFileSync(tool, ['memory', 'chart', memory, '-o', svg], { env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' } });
  return svg;
}

const overlap = (a, b, slack = 0.5) =>
  a.left < b.right - slack && b.left < a.right - slack && a.top < b.bottom - slack && b.top < a.bottom - slack;

for (const [name, damage, warning] of [
  ['sound', null, null],
  // The first room's Monday assigned program 120.
  ['damaged', (bytes) => bytes.writeInt32LE(120, 0), '⚠ mimo rozsah: program 120 (na okraji stupnice)'],
]) {
  test(`the legend of a ${name} memory holds in chromium`, async () => {
    const svg = chart(name, damage);
    const page = await browser.newPage();
    try {
      await page.goto(pathToFileURL(svg).href);
      const laid = await page.evaluate(() => {
        const box = (e) => {
          const r = e.getBoundingClientRect();
          return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
        };
        const texts = [...document.querySelectorAll('text')].map((t) => ({ text: t.textContent, ...box(t) }));
        const shapes = [...document.querySelectorAll('rect, circle, ellipse, path')]
          .map((s) => ({ tag: s.tagName, ...box(s) }));
        return { texts, shapes, picture: box(document.documentElement),
          family: getComputedStyle(document.querySelector('text')).fontFamily };
      });
      assert.match(laid.family, /^"?DejaVu Sans"?, sans-serif$/);
      const start = laid.texts.find((t) => t.text === 'Teplota:');
      assert.ok(start, 'the legend starts with "Teplota:"');
      const legendTop = start.top - 2;
      const texts = laid.texts.filter((t) => t.top >= legendTop && t.text.trim() !== '');
      // The shapes of the legend: the bar's blocks, the swatch, the mark
      // (the white background behind everything is not one).
      const shapes = laid.shapes.filter((s) => s.top >= legendTop && s.right - s.left < laid.picture.right / 2);
      assert.ok(shapes.length > 50, `the colour bar and the swatches: ${shapes.length} shapes`);
      assert.equal(texts.some((t) => t.text.includes('mimo rozsah')), warning !== null);
      if (warning) assert.ok(texts.some((t) => t.text === warning), texts.map((t) => t.text).join(' | '));
      for (const [i, a] of texts.entries()) {
        assert.ok(a.right <= laid.picture.right + 0.5, `"${a.text}" runs past the picture's right edge`);
        assert.ok(a.bottom <= laid.picture.bottom + 0.5, `"${a.text}" runs past the picture's bottom`);
        for (const b of texts.slice(i + 1)) assert.ok(!overlap(a, b), `"${a.text}" overlaps "${b.text}"`);
        for (const s of shapes) assert.ok(!overlap(a, s), `"${a.text}" lies on a ${s.tag} at ${s.left},${s.top}`);
      }
    } finally {
      await page.close();
    }
  });
}
