// Figures of the browser edition, measured in Chromium on this machine:
// the first complete frame after navigation, the bytes the page loads, the
// page's CPU while the game waits (placement and shot entry), and the time
// from a key to the changed picture; the first frame on a phone over a
// fast-3G-like link (DevTools' preset: 562.5 ms round trip, 1.44 Mbit/s
// down) and on a slow line (400 ms, 400 kbit/s). Also takes docs/web.png.
// Lines "figure KEY VALUE UNIT" are for tools/bench_figures.py.
//
//   node tools/bench_web.js path/to/build-web [--shot docs/web.png]
"use strict";
const fs = require("fs");
const path = require("path");
const zlib = require("zlib");
const web = path.join(__dirname, "..", "tests", "web");
const { chromium } = require(path.join(web, "node_modules", "playwright-core"));
const { serve } = require(path.join(web, "site_server"));
const t = require(path.join(web, "browser_test"));

const SITE = path.resolve(process.argv[2] || "build-web");
const shotArg = process.argv.indexOf("--shot");
const SHOT = shotArg > 0 ? path.resolve(process.argv[shotArg + 1]) : "";
const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";
const START = ["100 8 1", "550 8 1", "320 100 15", "150 160 7", "470 160 7", "70 80 9"];
const median = (a) => { const s = [...a].sort((x, y) => x - y); return s[Math.floor(s.length / 2)]; };

async function quietExpect(page, probes, timeoutMs = 15000) {
  const pts = probes.map((p) => p.split(" ").map(Number));
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const got = await t.colours(page, pts.map(([x, y]) => [x, y]));
    if (pts.every((p, i) => got[i] === p[2])) return true;
    await t.sleep(50);
  }
  throw new Error("the screen never showed " + probes.join(", "));
}

function bytes() {
  // The files as served (the build's .gz and .br beside them).
  const files = [];
  const walk = (d) => fs.readdirSync(path.join(SITE, d)).forEach((f) => {
    const rel = d ? d + "/" + f : f;
    if (fs.statSync(path.join(SITE, rel)).isDirectory()) walk(rel);
    else if (!/\.(gz|br)$/.test(f)) files.push(rel);
  });
  walk("");
  let plain = 0, gz = 0, br = 0;
  const size = (f) => (fs.existsSync(f) ? fs.statSync(f).size : 0);
  const rows = files.map((f) => {
    const data = fs.readFileSync(path.join(SITE, f));
    const z = size(path.join(SITE, f + ".gz")) || data.length;
    const b = size(path.join(SITE, f + ".br")) || z;
    plain += data.length;
    gz += z;
    br += b;
    return `  ${f.padEnd(22)} ${String(data.length).padStart(8)} B  .gz ${String(z).padStart(7)} B  .br ${String(b).padStart(7)} B`;
  });
  return { plain, gz, br, rows };
}

const figures = [];
const figure = (key, value, unit) => figures.push(`figure ${key} ${value} ${unit}`);

// The line of a phone: DevTools' fast 3G, or the slow line of 400 ms and 400 kbit/s.
const LINES = {
  fast3g: { offline: false, latency: 562.5, downloadThroughput: 180000, uploadThroughput: 84375 },
  slow: { offline: false, latency: 400, downloadThroughput: 50000, uploadThroughput: 50000 },
};

async function firstFrame(browser, base, phone) {
  // A fresh profile each time: nothing cached, from the local server.
  const context = await browser.newContext(phone
    ? { viewport: { width: 844, height: 390 }, hasTouch: true, isMobile: true, deviceScaleFactor: 3 }
    : { viewport: { width: 1024, height: 768 } });
  await context.addInitScript(() => {
    window.__putTimes = [];
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function (...a) {
      window.__putTimes.push(performance.now());
      return put.apply(this, a);
    };
  });
  const page = await context.newPage();
  if (phone) {
    const cdp = await context.newCDPSession(page);
    await cdp.send("Network.enable");
    await cdp.send("Network.emulateNetworkConditions", LINES[phone]);
  }
  await page.goto(base);
  await quietExpect(page, START, 60000);
  await t.sleep(500);  // the start screen stays: the last frame drawn is the complete one
  const r = await page.evaluate(() => ({ last: Math.max(...window.__putTimes), n: window.__putTimes.length,
    bytes: performance.getEntriesByType("resource").reduce((s, e) => s + e.transferSize, 0) +
      performance.getEntriesByType("navigation")[0].transferSize }));
  await context.close();
  return r;
}

async function cpu(page, cdp, browserCdp, seconds) {
  const metric = async () => {
    const { metrics } = await cdp.send("Performance.getMetrics");
    const m = Object.fromEntries(metrics.map((x) => [x.name, x.value]));
    return m;
  };
  const renderer = async () => {
    const info = await browserCdp.send("SystemInfo.getProcessInfo");
    return info.processInfo.filter((p) => p.type === "renderer").reduce((s, p) => s + p.cpuTime, 0);
  };
  const counts = () => page.evaluate(() => [__korvoTest.puts, __korvoTest.rafs, __korvoTest.audioBlocks]);
  const ca = await counts();
  const a = await metric(), ra = await renderer(), t0 = Date.now();
  await t.sleep(seconds * 1000);
  const b = await metric(), rb = await renderer(), wall = (Date.now() - t0) / 1000;
  const cb = await counts();
  const frames = cb[0] - ca[0], rafs = cb[1] - ca[1];
  return {
    task: (b.TaskDuration - a.TaskDuration) / wall * 100,
    script: (b.ScriptDuration - a.ScriptDuration) / wall * 100,
    renderer: (rb - ra) / wall * 100,
    frames, rafs,
  };
}

(async () => {
  const server = await serve(SITE);
  const base = `http://127.0.0.1:${server.address().port}/`;
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--no-sandbox", "--mute-audio"] });
  const out = [];
  try {
    const b = bytes();
    out.push("bytes of the site (every file):", ...b.rows,
      `  total                  ${String(b.plain).padStart(8)} B  .gz ${String(b.gz).padStart(7)} B  .br ${String(b.br).padStart(7)} B`);
    const fileSize = (f) => (fs.existsSync(path.join(SITE, f)) ? fs.statSync(path.join(SITE, f)).size : 0);
    for (const [key, f] of [["wasm", "korvo.wasm"], ["link_wasm", "korvo.deferred.wasm"], ["js", "korvo.js"]]) {
      figure(`web.${key}_bytes`, fileSize(f), "B");
      figure(`web.${key}_brotli`, fileSize(f + ".br"), "B");
    }

    const frames = [];
    let transferred = 0;
    for (let i = 0; i < 5; i++) {
      const r = await firstFrame(browser, base);
      frames.push(r.last);
      transferred = r.bytes;
    }
    out.push(`first complete frame after navigation: median ${median(frames).toFixed(0)} ms ` +
      `(runs: ${frames.map((x) => x.toFixed(0)).join(", ")}); ${transferred} B transferred`);
    figure("web.first_frame", median(frames).toFixed(0), "ms");
    for (const [line, label] of [["fast3g", "a fast-3G-like link"], ["slow", "a slow line (400 ms, 400 kbit/s)"]]) {
      const slow = [];
      for (let i = 0; i < 3; i++) {
        const r = await firstFrame(browser, base, line);
        slow.push(r.last);
        transferred = r.bytes;
      }
      out.push(`phone (844x390, 3 device pixels a CSS pixel) over ${label}: first complete frame ` +
        `median ${median(slow).toFixed(0)} ms (runs: ${slow.map((x) => x.toFixed(0)).join(", ")}); ${transferred} B transferred`);
      if (line === "slow") {
        figure("web.slow_first_picture", median(slow).toFixed(0), "ms");
        figure("web.slow_first_picture_worst", Math.max(...slow).toFixed(0), "ms");
        figure("web.slow_bytes", transferred, "B");
      }
    }

    const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
    await context.addInitScript(t.instrument, { audio: false });
    const page = await context.newPage();
    await page.goto(base);
    await quietExpect(page, START);
    const cdp = await context.newCDPSession(page);
    await cdp.send("Performance.enable");
    const browserCdp = await browser.newBrowserCDPSession();
    await t.sleep(2000);
    const place = await cpu(page, cdp, browserCdp, 20);
    out.push(`waiting in the placement, 2-22 s after the page loaded: main thread busy ${place.task.toFixed(3)} % ` +
      `(script ${place.script.toFixed(3)} %), renderer process CPU ${place.renderer.toFixed(3)} % of a core; ` +
      `${place.frames} frames drawn, ${place.rafs} animation frames asked for`);
    figure("web.idle_cpu_placement", place.renderer.toFixed(3), "%");

    // Key to changed frame: Right and Left in turn, from the key event to
    // the frame that shows the moved ship.
    await page.evaluate(() => {
      window.__lat = { keys: [], puts: [] };
      window.addEventListener("keydown", (e) => window.__lat.keys.push(e.timeStamp), true);
      const put = CanvasRenderingContext2D.prototype.putImageData;
      CanvasRenderingContext2D.prototype.putImageData = function (...a) {
        window.__lat.puts.push(performance.now());
        return put.apply(this, a);
      };
      window.__frames = [];
      let last = 0;
      const tick = (ts) => { if (last) window.__frames.push(ts - last); last = ts; if (window.__frames.length < 60) requestAnimationFrame(tick); };
      requestAnimationFrame(tick);
    });
    for (let i = 0; i < 20; i++) {
      await page.keyboard.press(i % 2 ? "ArrowLeft" : "ArrowRight");
      await t.sleep(150);
    }
    const lat = await page.evaluate(() => {
      const { keys, puts } = window.__lat;
      return { d: keys.map((k) => { const p = puts.find((x) => x >= k); return p === undefined ? null : p - k; }),
        frame: window.__frames.slice().sort((a, b) => a - b)[Math.floor(window.__frames.length / 2)] };
    });
    // The first key also opens the sound (the browser allows it only now).
    const d = lat.d.filter((x) => x !== null);
    const rest = d.slice(1);
    out.push(`key to changed frame: median ${median(rest).toFixed(1)} ms, worst ${Math.max(...rest).toFixed(1)} ms ` +
      `over ${rest.length} keys; the very first key, which also opens the sound, ${d[0].toFixed(1)} ms ` +
      `(one animation frame is ${lat.frame.toFixed(1)} ms)`);

    // The fleet of size 10 by keys, then the shot entry.
    const keys = async (...k) => { for (const x of k) { await page.keyboard.press(x); await t.sleep(60); } };
    await keys("Enter");
    await keys("ArrowRight", "ArrowRight", "ArrowRight", "Enter");
    await keys(...Array(6).fill("ArrowRight"), "Enter");
    await keys("ArrowDown", "ArrowDown", "ArrowDown", "Enter");
    await keys("ArrowDown", "ArrowDown", "ArrowDown", ...Array(4).fill("ArrowRight"), "Enter");
    await quietExpect(page, ["381 80 9"]);
    await t.sleep(2000);
    // Two windows one after the other: in the first the browser still
    // tidies up after the work of the placement (garbage collection).
    for (const when of ["2-22 s", "22-42 s"]) {
      const shot = await cpu(page, cdp, browserCdp, 20);
      if (when === "22-42 s") figure("web.idle_cpu_shot_entry", shot.renderer.toFixed(3), "%");
      out.push(`waiting in the shot entry, ${when} after it began: main thread busy ${shot.task.toFixed(3)} % ` +
        `(script ${shot.script.toFixed(3)} %), renderer process CPU ${shot.renderer.toFixed(3)} % of a core; ` +
        `${shot.frames} frames drawn, ${shot.rafs} animation frames asked for`);
    }

    if (SHOT) {
      // A few shots by mouse for the picture, the pointer out of the way.
      for (const [c, r] of [[5, 5], [6, 5], [3, 8], [8, 2], [5, 6]]) {
        const box = await t.canvasBox(page);
        const [x, y] = t.clientPoint(box, 370 + 20 * c, 60 + 20 * r);
        await page.mouse.move(x, y);
        await page.mouse.down();
        await t.sleep(120);
        await page.mouse.up();
        await t.settle(page, 800, 8000);
      }
      const box = await t.canvasBox(page);
      await page.mouse.move(...t.clientPoint(box, 600, 300));
      await t.settle(page, 500, 5000);
      await page.screenshot({ path: SHOT });
      out.push("picture of the page: " + path.relative(process.cwd(), SHOT));
    }
    await context.close();
  } finally {
    await browser.close();
    server.close();
  }
  console.log(out.concat(figures).join("\n"));
})().catch((e) => { console.error(e); process.exit(1); });
