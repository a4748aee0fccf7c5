// The editor's animated background in headless Chromium with WebGL (SwiftShader): the pixels it
// writes against a reference of the per-pixel formula computed here in double precision, its
// backing store at device scale 2, the pointer easing, no drawing while the Vorlith view is shown,
// the fade under `vorlith-panels-lifted`, and a pop-out window, which has no background at all.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { usePage, openPage } from './lib/page.mjs';
import { closeAsks } from './lib/leave-page.mjs';

const env = usePage({ webgl: true });
const VIEW = { width: 1440, height: 900 };

const PALETTE = [[0.04, 0.02, 0.12], [0.45, 0.10, 0.90], [0.08, 0.18, 0.75], [0.28, 0.05, 0.60], [0.05, 0.08, 0.45],
  [0.65, 0.20, 0.95]];

// The shader's colour before the alpha product: { col, a } at uv for a canvas w × h at `time`
// seconds with the pointer at (px, py).
function reference(uv, w, h, time, px = 0, py = 0) {
  const speed = 0.18, scale = 1.2, freq = 1, warp = 1.2, influence = 0.6, parallax = 0.4;
  const iterations = 3, intensity = 1.2, band = 4;
  const t = time * speed;
  const p = [uv[0] * 2 - 1 + px * parallax * 0.1, uv[1] * 2 - 1 + py * parallax * 0.1];
  const rp = [p[0] * 0 - p[1] * 1, p[0] * 1 + p[1] * 0];
  let q = [rp[0] * (w / h), rp[1]];
  q = q.map((v) => v / Math.max(scale, 0.0001));
  const qq = q[0] * q[0] + q[1] * q[1];
  q = q.map((v) => v / (0.5 + 0.2 * qq));
  q = q.map((v) => v + 0.2 * Math.cos(t) - 7.56);
  q = [q[0] + (px - rp[0]) * influence * 0.2, q[1] + (py - rp[1]) * influence * 0.2];
  const swirl = (v) => [Math.sin(1.5 * v[1] * freq + 2 * Math.cos(v[0] * freq)), Math.sin(1.5 * v[0] * freq + 2 * Math.cos(v[1] * freq))];
  for (let j = 0; j < Math.min(iterations - 1, 5); j++) {
    const rr = swirl(q);
    q = [q[0] + (rr[0] - q[0]) * 0.15, q[1] + (rr[1] - q[1]) * 0.15];
  }
  let s = q;
  const sum = [0, 0, 0];
  const kBelow = Math.min(1, Math.max(0, warp));
  const kMix = Math.pow(kBelow, 0.3);
  const gain = 1 + Math.max(warp - 1, 0);
  PALETTE.forEach((colour, i) => {
    s = [s[0] - 0.01, s[1] - 0.01];
    const r = swirl(s);
    const lift0 = Math.sin(5 * r[1] * freq - 3 * t + i) / 4;
    const m0 = Math.hypot(r[0] + lift0, r[1] + lift0);
    const warped = [s[0] + (r[0] - s[0]) * kBelow * gain, s[1] + (r[1] - s[1]) * kBelow * gain];
    const lift1 = Math.sin(5 * warped[1] * freq - 3 * t + i) / 4;
    const m1 = Math.hypot(warped[0] + lift1, warped[1] + lift1);
    const m = m0 + (m1 - m0) * kMix;
    const weight = 1 - Math.exp(-band / Math.exp(band * m));
    for (let c = 0; c < 3; c++) sum[c] += colour[c] * weight;
  });
  const col = sum.map((v) => Math.min(1, Math.max(0, v)) * intensity);
  return { col, a: Math.max(...col) };
}

// The 8-bit pixel the canvas holds: col × a with alpha a, clamped, blended (source alpha over one
// minus source alpha) onto the transparent clear.
function writtenPixel({ col, a }) {
  const clamp = (v) => Math.min(1, Math.max(0, v));
  const alpha = clamp(a);
  return [...col.map((v) => clamp(v * a) * alpha), alpha * alpha].map((v) => Math.round(v * 255));
}

// In the page, inside an animation frame (after the background's own draw of that frame): draws the
// picture at each time and reads the asked pixels back before the frame is shown.
function readBack(page, cases) {
  return page.evaluate((list) => new Promise((resolve) => {
    requestAnimationFrame(() => {
      const gl = _cbGl;
      const out = list.map(({ time, x, y }) => {
        vlmBgRender(time);
        const px = new Uint8Array(4);
        gl.readPixels(x, y, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
        return [...px];
      });
      resolve(out);
    });
  }), cases);
}

test('the hand-worked values of the formula hold for the reference', () => {
  const centre = reference([0.5, 0.5], 1440, 900, 0);
  [0.527911, 0.266140, 1.2].forEach((v, c) => assert.ok(Math.abs(centre.col[c] - v) < 5e-6, `centre col ${c}: ${centre.col[c]}`));
  assert.ok(Math.abs(centre.a - 1.2) < 1e-9);
  assert.deepEqual(writtenPixel(centre), [162, 81, 255, 255]);
  const corner = reference([0.25, 0.75], 1440, 900, 10);
  [0.900249, 0.390014, 1.2].forEach((v, c) => assert.ok(Math.abs(corner.col[c] - v) < 5e-6, `10 s col ${c}: ${corner.col[c]}`));
  assert.ok(Math.abs(reference([0.1, 0.2], 1440, 900, 3).a - 0.001714) < 5e-7);
});

test('the pixels written at 1440 × 900 follow the formula; at device scale 2 the backing store stays 1440 × 900', async () => {
  const page = await openPage(env.session, '/', { context: { viewport: VIEW, deviceScaleFactor: 2 } });
  const size = await page.evaluate(() => ({ w: _cbCanvas.width, h: _cbCanvas.height, dpr: devicePixelRatio,
    first: document.body.firstElementChild.id }));
  assert.deepEqual(size, { w: 1440, h: 900, dpr: 2, first: 'colorBendsCanvas' });
  // Pixel (x, y) counted from the bottom left has its centre at uv ((x + 0.5) / W, (y + 0.5) / H).
  const at = (u, v, time) => ({ time, x: Math.round(u * VIEW.width - 0.5), y: Math.round(v * VIEW.height - 0.5) });
  const cases = [at(0.5, 0.5, 0), at(0.25, 0.75, 10), at(0.1, 0.2, 3), at(0.8, 0.3, 7.5), at(0.62, 0.9, 42), at(0.05, 0.55, 120)];
  const got = await readBack(page, cases);
  cases.forEach((c, i) => {
    const uv = [(c.x + 0.5) / VIEW.width, (c.y + 0.5) / VIEW.height];
    const want = writtenPixel(reference(uv, VIEW.width, VIEW.height, c.time));
    got[i].forEach((v, ch) => assert.ok(Math.abs(v - want[ch]) <= 1, `t ${c.time} at (${c.x}, ${c.y}): ${got[i]} against ${want}`));
  });
  // The hand-worked pixels, about (162, 81, 255, 255) in the centre and nothing at (0.1, 0.2) after 3 s.
  assert.ok(got[0].every((v, ch) => Math.abs(v - [162, 81, 255, 255][ch]) <= 1), String(got[0]));
  assert.deepEqual(got[2], [0, 0, 0, 0]);
  assert.deepEqual(page.errors, []);
});

test('the pointer moves the pattern a little, easing towards where the mouse went', async () => {
  const page = await openPage(env.session, '/', { context: { viewport: VIEW } });
  await page.mouse.move(0, 0);
  await page.waitForFunction(() => _cbPointer.x < -0.5);
  const r = await page.evaluate(() => ({ target: { ..._cbPointerTarget }, eased: { ..._cbPointer } }));
  assert.deepEqual(r.target, { x: -1, y: 1 });
  assert.ok(r.eased.x > -1 && r.eased.y < 1 && r.eased.y > 0.5, JSON.stringify(r.eased));
  await page.waitForFunction(() => _cbPointer.x < -0.999);
  const moved = await readBack(page, [{ time: 0, x: 719, y: 449 }]);
  const still = writtenPixel(reference([719.5 / 1440, 449.5 / 900], 1440, 900, 0, -1, 1));
  moved[0].forEach((v, ch) => assert.ok(Math.abs(v - still[ch]) <= 2, `${moved[0]} against ${still}`));
});

test('no drawing while the Vorlith view is shown; its lifted panels fade the canvas out over 0.5 s', async () => {
  const page = await openPage(env.session, '/', { context: { viewport: VIEW } });
  await page.evaluate(() => {
    window.__draws = 0;
    const draw = window.vlmBgRender;
    window.vlmBgRender = (t) => { window.__draws++; draw(t); };
    // Frames counted by a loop of the test's own.
    window.__frames = 0;
    const tick = () => { window.__frames++; requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
  });
  await page.waitForFunction(() => window.__draws > 2);
  const paused = await page.evaluate(() => new Promise((resolve) => {
    document.getElementById('vorlithOverlay').classList.add('vorlith-visible');
    const draws = window.__draws;
    const frames = window.__frames;
    const wait = () => (window.__frames - frames < 6 ? requestAnimationFrame(wait) : resolve(window.__draws - draws));
    requestAnimationFrame(wait);
  }));
  assert.equal(paused, 0);
  const resumed = await page.evaluate(() => {
    document.getElementById('vorlithOverlay').classList.remove('vorlith-visible');
    return window.__draws;
  });
  await page.waitForFunction((n) => window.__draws > n + 2, resumed);

  // The canvas is back at its resting opacity (the view's closing at start faded it in).
  await page.waitForFunction(() => getComputedStyle(document.getElementById('colorBendsCanvas')).opacity === '0.64');
  const fade = await page.evaluate(() => new Promise((resolve) => {
    const canvas = document.getElementById('colorBendsCanvas');
    const style = getComputedStyle(canvas);
    const before = { opacity: style.opacity, transition: [style.transitionProperty, style.transitionDuration] };
    // The fade-in can reach its value a frame before its own transitionend arrives: that end is not this fade's.
    const ended = () => {
      const after = getComputedStyle(canvas).opacity;
      if (after === before.opacity) return;
      canvas.removeEventListener('transitionend', ended);
      resolve({ before, after });
    };
    canvas.addEventListener('transitionend', ended);
    document.body.classList.add('vorlith-panels-lifted');
  }));
  assert.deepEqual(fade, { before: { opacity: '0.64', transition: ['opacity', '0.5s'] }, after: '0' });
  assert.deepEqual(page.errors, []);
});

test('a pop-out window (view=automation): nothing collapsed, no leave-page warning, no background', async () => {
  const page = await openPage(env.session, '/?view=automation', { context: { viewport: VIEW } });
  const r = await page.evaluate(() => ({
    collapsed: document.querySelectorAll('.panel-collapsed').length,
    warning: _leaveWarningOn,
    gl: _cbGl !== null || _cbCanvas !== null,
    shown: getComputedStyle(document.getElementById('colorBendsCanvas')).display,
    body: ['vlm-child-window', 'vlm-child-automation'].every((c) => document.body.classList.contains(c)),
  }));
  assert.deepEqual(r, { collapsed: 0, warning: false, gl: false, shown: 'none', body: true });
  assert.equal(await closeAsks(page), false);
});

// In the page: every text of the regions that is on screen, as { text, rects, colour [r, g, b, a],
// large } where the alpha carries the opacity of the element and its ancestors. Disabled controls
// are left out, as the contrast rules leave them out, and so are the parts of the page hidden
// under the transport drawer at the window's bottom.
function textsOnScreen(selectors) {
  const out = [];
  const parse = (c) => (c.match(/[\d.]+/g) || []).map(Number);
  const drawer = document.getElementById('transportDrawer');
  for (const root of selectors.map((s) => document.querySelector(s)).filter(Boolean)) {
    const floor = drawer && !drawer.contains(root) ? drawer.getBoundingClientRect().top : innerHeight;
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const el = node.parentElement;
      if (!node.textContent.trim() || el.closest(':disabled, [aria-disabled="true"]')) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const rects = [...range.getClientRects()].filter((r) => r.width > 2 && r.height > 2 && r.top >= 0 && r.left >= 0
        && r.bottom <= floor && r.right <= innerWidth).map((r) => [r.left, r.top, r.right, r.bottom]);
      if (rects.length === 0) continue;
      const style = getComputedStyle(el);
      const [r, g, b, a = 1] = parse(style.color);
      let opacity = a;
      for (let e = el; e; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
      const size = parseFloat(style.fontSize);
      const bold = Number(style.fontWeight) >= 700;
      out.push({ text: node.textContent.trim().slice(0, 40), rects, colour: [r, g, b, opacity], large: size >= 24 || (bold && size >= 18.66) });
    }
  }
  return out;
}

// In the page: the lowest contrast of each text against the pixels under it in the PNG (drawn
// without the texts), with the text's colour laid over those pixels at its opacity.
function worstContrasts([png, texts]) {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onerror = reject;
    img.onload = () => {
      const c = document.createElement('canvas');
      c.width = img.width;
      c.height = img.height;
      const ctx = c.getContext('2d');
      ctx.drawImage(img, 0, 0);
      const data = ctx.getImageData(0, 0, c.width, c.height).data;
      const lin = (v) => { const s = v / 255; return s <= 0.04045 ? s / 12.92 : Math.pow((s + 0.055) / 1.055, 2.4); };
      const lum = (p) => 0.2126 * lin(p[0]) + 0.7152 * lin(p[1]) + 0.0722 * lin(p[2]);
      const ratio = (x, y) => { const a = lum(x), b = lum(y); return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05); };
      resolve(texts.map((t) => {
        let worst = Infinity;
        for (const [l, tp, r, b] of t.rects) {
          for (let y = Math.ceil(tp) + 1; y < Math.floor(b) - 1; y++) {
            for (let x = Math.ceil(l) + 1; x < Math.floor(r) - 1; x++) {
              const i = (y * c.width + x) * 4;
              const bg = [data[i], data[i + 1], data[i + 2]];
              const a = t.colour[3];
              const fg = bg.map((v, k) => a * t.colour[k] + (1 - a) * v);
              worst = Math.min(worst, ratio(fg, bg));
            }
          }
        }
        return { text: t.text, worst, need: t.large ? 3 : 4.5 };
      }));
    };
    img.src = 'data:image/png;base64,' + png;
  });
}

test('texts over the animated background keep their contrast at its brightest moments', async () => {
  const page = await openPage(env.session, '/', { context: { viewport: VIEW } });
  const regions = ['#sourceColumn', '#transportDrawer', '#exportColumn', '#automPanel', '#effectsGrid'];
  // The frame loop paused (the Vorlith view's test), so that each picture stays as drawn.
  await page.evaluate(() => {
    document.getElementById('vorlithOverlay').classList.add('vorlith-visible');
  });
  const failures = [];
  let checked = 0;
  for (const scroll of ['top', 'effects']) {
    await page.evaluate((where) => {
      if (where === 'effects') document.getElementById('effectsGrid').scrollIntoView();
      else window.scrollTo(0, 0);
    }, scroll);
    const texts = await page.evaluate(textsOnScreen, regions);
    for (const time of [0, 9, 23, 51]) {
      await page.addStyleTag({ content: '* { color: transparent !important; text-shadow: none !important; }' }).then((h) => h.evaluate((el) => { el.id = 'hideTexts'; }));
      await page.evaluate((t) => new Promise((resolve) => {
        vlmBgRender(t);
        requestAnimationFrame(() => requestAnimationFrame(resolve));
      }), time);
      const png = (await page.screenshot()).toString('base64');
      await page.evaluate(() => document.getElementById('hideTexts').remove());
      for (const r of await page.evaluate(worstContrasts, [png, texts])) {
        checked++;
        if (r.worst < r.need) failures.push(`${scroll} t=${time} "${r.text}": ${r.worst.toFixed(2)} < ${r.need}`);
      }
    }
  }
  assert.ok(checked > 400, `checked ${checked} texts`);
  assert.deepEqual(failures, []);
});
