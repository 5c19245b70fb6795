// A page and the Linux window (or the Windows edition under Wine, given a
// korvo.exe) play a whole link game through korvo-server: the page hosts
// ("Play a friend"), the window joins by F9 with the relay named in its
// options file and the page's code typed in, as two players would. The
// window is driven with xdotool and read with ImageMagick's import, in an X
// server of its own (tests/web/link_window.sh). Loopback only.
//
//   node tests/web/link_window_test.js build-web korvo-server korvo|korvo.exe
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const net = require("net");
const { spawn, execFileSync } = require("child_process");
const { chromium } = require("playwright-core");

const SITE = path.resolve(process.argv[2]);
const SERVER = path.resolve(process.argv[3]);
const KORVO = path.resolve(process.argv[4]);
const WINE = KORVO.endsWith(".exe");
// KORVO_LINK_ANYONE=1: the two meet by "Play anyone" instead of a code.
const ANYONE = process.env.KORVO_LINK_ANYONE === "1";
const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";
const EGA = [
  [0, 0, 0], [0, 0, 170], [0, 170, 0], [0, 170, 170], [170, 0, 0], [170, 0, 170], [170, 85, 0],
  [170, 170, 170], [85, 85, 85], [85, 85, 255], [85, 255, 85], [85, 255, 255], [255, 85, 85],
  [255, 85, 255], [255, 255, 85], [255, 255, 255],
];
const MISS = 1, GREY = 7, SHIP = 9, HIT = 12;
const sq = (side, c, r) => [(side === 1 ? 100 : 420) + 20 * c, 110 + 20 * r];
const NAME = " ABCDE";
let failures = 0;
const ok = (m) => console.log("ok: " + m);
const fail = (m) => { console.log("FAIL: " + m); failures++; };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
function nearest([r, g, b]) {
  let best = -1, bd = 60;
  EGA.forEach((c, i) => { const d = Math.abs(c[0] - r) + Math.abs(c[1] - g) + Math.abs(c[2] - b); if (d < bd) { bd = d; best = i; } });
  return best;
}

// ---- the page ----
const page = {
  async colours(pts) {
    const rgb = await this.p.evaluate((pts) => {
      const c = document.getElementById("screen"), g = c.getContext("2d");
      return pts.map(([x, y]) => Array.from(g.getImageData(Math.floor((x + 0.5) * c.width / 640),
        Math.floor((y + 0.5) * c.height / 350), 1, 1).data.slice(0, 3)));
    }, pts);
    return rgb.map(nearest);
  },
  async click(x, y) {
    const b = await this.p.evaluate(() => { const r = document.getElementById("screen").getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; });
    await this.p.mouse.move(b[0] + (x + 0.5) * b[2] / 640, b[1] + (y + 0.5) * b[3] / 350);
    await this.p.mouse.down(); await sleep(120); await this.p.mouse.up();
  },
  async placeFleet() {
    for (const k of ["Enter", "ArrowRight", "ArrowRight", "Enter"]) await this.p.keyboard.press(k);
  },
};

// ---- the window ----
const xdo = (...a) => execFileSync("xdotool", a, { encoding: "utf8" });
const win = {
  geometry() {
    const out = execFileSync("xwininfo", ["-id", this.wid], { encoding: "utf8" });
    this.w = Number(/Width: (\d+)/.exec(out)[1]);
    this.h = Number(/Height: (\d+)/.exec(out)[1]);
  },
  xy(x, y) {
    let dw, dh;
    if (this.w * 3 >= this.h * 4) { dh = this.h; dw = Math.floor(this.h * 4 / 3); } else { dw = this.w; dh = Math.floor(this.w * 3 / 4); }
    return [Math.floor((this.w - dw) / 2 + (x + 0.5) * dw / 640), Math.floor((this.h - dh) / 2 + (y + 0.5) * dh / 350)];
  },
  async colours(pts) {
    const px = execFileSync("import", ["-window", this.wid, "-depth", "8", "rgb:-"], { stdio: ["ignore", "pipe", "ignore"], maxBuffer: 64 << 20 });
    return pts.map(([x, y]) => {
      const [wx, wy] = this.xy(x, y), i = 3 * (wy * this.w + wx);
      return nearest([px[i], px[i + 1], px[i + 2]]);
    });
  },
  async click(x, y) {
    const [wx, wy] = this.xy(x, y), [rx, ry] = this.xy(630, 345);
    xdo("mousemove", "--window", this.wid, String(wx), String(wy), "click", "1");
    await sleep(100);
    xdo("mousemove", "--window", this.wid, String(rx), String(ry));
  },
  keys(...k) {
    // The pointer in the window as well: Wine's windows follow it.
    const [rx, ry] = this.xy(630, 345);
    xdo("mousemove", "--window", this.wid, String(rx), String(ry));
    xdo("windowfocus", "--sync", this.wid);
    xdo("key", "--delay", "90", ...k);
  },
  async placeFleet() { this.keys("Return", "Right", "Right", "Return"); },
};

async function waitFor(who, label, pts, test, ms = 30000) {
  const end = Date.now() + ms;
  let got = [];
  while (Date.now() < end) {
    got = await who.colours(pts);
    if (test(got)) { ok(`${who.name}: ${label}`); return true; }
    await sleep(150);
  }
  fail(`${who.name}: ${label} (${got})`);
  return false;
}

async function marked(who, side, c, r, hit) {
  const [x, y] = sq(side, c, r);
  if (hit) return (await who.colours([[x - 6, y - 6]]))[0] === HIT;
  const pts = [];
  for (let dy = -6; dy <= 6; dy += 2) for (let dx = -6; dx <= 6; dx += 2) pts.push([x + dx, y + dy]);
  const got = await who.colours(pts);
  return got.includes(MISS) && !got.includes(HIT);
}

async function shot(shooter, target, c, r, hit) {
  const label = `${NAME[c]}${r} ${hit ? "hit" : "miss"}`;
  const end = Date.now() + 30000;
  for (;;) {
    await shooter.click(...sq(2, c, r));
    let seen = false;
    for (const t0 = Date.now(); !seen && Date.now() - t0 < 3000; await sleep(150)) seen = await marked(shooter, 2, c, r, hit);
    if (seen) break;
    if (Date.now() > end) { fail(`${shooter.name}: its shot at ${label} never shows`); return false; }
  }
  ok(`${shooter.name}: its shot at ${label} shows on the partner's water`);
  for (const t0 = Date.now(); Date.now() - t0 < 20000; await sleep(150))
    if (await marked(target, 1, c, r, hit)) { ok(`${target.name}: the partner's shot at ${label} on its own board`); return true; }
  fail(`${target.name}: the partner's shot at ${label} never shows on its own board`);
  return false;
}

function freePort() {
  return new Promise((res) => { const s = net.createServer(); s.listen(0, "127.0.0.1", () => { const p = s.address().port; s.close(() => res(p)); }); });
}

(async () => {
  const port = await freePort();
  const server = spawn(SERVER, ["--address", "127.0.0.1", "--port", String(port), "--site", SITE], { stdio: "ignore" });
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "korvo-link-window-"));
  const wineEnv = { ...process.env, WINEPREFIX: path.join(work, "wine"), WINEDEBUG: "-all" };
  let korvo = null, browser = null;
  try {
    for (let i = 0; i < 100; i++) { try { if ((await fetch(`http://127.0.0.1:${port}/healthz`)).ok) break; } catch (e) { await sleep(100); } }
    browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--no-sandbox", "--mute-audio"] });
    const context = await browser.newContext({ viewport: { width: 1400, height: 700 } });
    await context.addInitScript(() => { if (!localStorage.getItem("korvo/Korvo.Cfg")) localStorage.setItem("korvo/Korvo.Cfg", "0500"); });
    page.p = await context.newPage();
    page.name = "page";
    await page.p.goto(`http://127.0.0.1:${port}/`);
    await waitFor(page, "the start screen (size 5)", [sq(1, 1, 1)], ([a]) => a === SHIP);
    let code = "";
    if (ANYONE) {
      // Nobody waits: the page's game is opened to anyone.
      await page.p.click("#anyone-play");
      for (let i = 0; i < 100 && (await (await fetch(`http://127.0.0.1:${port}/open`)).text()).trim() !== "1"; i++)
        await sleep(100);
      ok("the page asks for anyone and waits: one game open at the relay");
    } else {
      await page.p.click("#friend-play");
      await page.p.waitForSelector("#friend-share:not([hidden])", { timeout: 20000 });
      code = (await page.p.getAttribute("#friend-link", "href")).split("#")[1];
      ok("the page hosts through the relay: code " + code);
    }

    // The window: the relay in its options file, size 5 and no sound saved.
    const exe = path.basename(KORVO);
    fs.copyFileSync(KORVO, path.join(work, exe));
    fs.chmodSync(path.join(work, exe), 0o755);
    // The window's link play travels with it (loaded when it links).
    const module = path.join(path.dirname(KORVO), "korvo-link.so");
    if (fs.existsSync(module)) fs.copyFileSync(module, path.join(work, "korvo-link.so"));
    fs.writeFileSync(path.join(work, "Korvo.Cfg"), Buffer.from([5, 0]));
    fs.writeFileSync(path.join(work, "Korvo.Opt"), `relay=ws://127.0.0.1:${port}/relay\n`);
    korvo = WINE ? spawn("wine", [exe], { cwd: work, env: wineEnv, stdio: "ignore" })
      : spawn("./" + exe, [], { cwd: work, env: { ...process.env, SDL_AUDIODRIVER: "dummy" }, stdio: "ignore" });
    // Wine's first start makes its prefix, which takes a while.
    for (let i = 0; i < (WINE ? 1200 : 200) && !win.wid; i++) {
      try { win.wid = xdo("search", "--name", "^Korvo$").split(/\s+/)[0]; } catch (e) { await sleep(100); }
    }
    if (!win.wid) throw new Error("no Korvo window");
    win.name = "window";
    xdo("windowmove", win.wid, "0", "0");
    await sleep(500);
    win.geometry();
    await waitFor(win, "the start screen (size 5)", [sq(1, 1, 1)], ([a]) => a === SHIP);
    win.keys("F9");
    await sleep(300);
    if (ANYONE) {
      // F9, 5 Anyone, 1 Play anyone: paired with the page's open game.
      win.keys("5");
      await sleep(300);
      win.keys("1");
      let open = "";
      for (let i = 0; i < 100 && (open = (await (await fetch(`http://127.0.0.1:${port}/open`)).text()).trim()) !== "0"; i++)
        await sleep(100);
      if (open === "0") ok("the window plays anyone: paired with the page's game, none waits");
      else fail("the window was not paired: open games " + open);
    } else {
      // F9, 4 Join by relay, the code.
      win.keys("4");
      await sleep(300);
      win.keys(...code.split(""), "Return");
      await page.p.waitForSelector("#friend-share", { state: "hidden", timeout: 20000 })
        .then(() => ok("the window joined: the page puts its link away"), () => fail("the window did not join"));
    }
    for (const who of [page, win]) await who.placeFleet();
    const fleet = [[1, 1], [3, 1], [4, 1]];
    for (const who of [page, win])
      await waitFor(who, "fleet placed", fleet.map(([c, r]) => sq(1, c, r)), (g) => g.every((x) => x === SHIP));
    const order = [[page, win, 1, 1, true], [win, page, 1, 1, true], [page, win, 2, 1, false], [win, page, 2, 1, false],
      [page, win, 3, 1, true], [win, page, 3, 1, true], [page, win, 4, 1, true]];
    for (const [s, t, c, r, hit] of order) if (!(await shot(s, t, c, r, hit))) break;
    await waitFor(win, "its fleet sunk by the page", fleet.map(([c, r]) => sq(1, c, r)), (g) => g.every((x) => x === HIT));
  } catch (e) {
    fail("the test itself: " + (e && e.stack || e));
  } finally {
    if (browser) await browser.close();
    if (korvo) korvo.kill("SIGKILL");
    // This prefix's own Wine server, and nothing else.
    if (WINE) try { execFileSync("wineserver", ["-k"], { env: wineEnv, stdio: "ignore" }); } catch (e) { /* none left */ }
    server.kill("SIGTERM");
    fs.rmSync(work, { recursive: true, force: true });
  }
  console.log(failures ? `${failures} FAILED` : "all passed");
  process.exit(failures ? 1 : 0);
})();
