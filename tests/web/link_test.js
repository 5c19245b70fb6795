// Link play in the browser: two Chromium pages (each its own storage, as
// two players' browsers) play a whole game through korvo-server, by clicks,
// both screens read; a game where each page is reloaded in the middle of
// it, comes back as it was and plays on to the end; then the server is
// restarted in the middle of a game and both pages go back to a game
// against the computer. Loopback only.
//
//   node tests/web/link_test.js path/to/build-web path/to/korvo-server
"use strict";
const path = require("path");
const net = require("net");
const { spawn } = require("child_process");
const { chromium } = require("playwright-core");
const { colours, sleep } = require("./browser_test");

const SITE = path.resolve(process.argv[2] || "build-web");
const SERVER = path.resolve(process.argv[3] || "build/server/korvo-server");
const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";

const MISS = 1, GREY = 7, SHIP = 9, HIT = 12;

let failures = 0;
function ok(msg) { console.log("ok: " + msg); }
function fail(msg) { console.log("FAIL: " + msg); failures++; }

// Squares of a size-5 game: side 1 the player's own board, 2 the partner's water.
const sq = (side, c, r) => [(side === 1 ? 100 : 420) + 20 * c, 110 + 20 * r];
const NAME = " ABCDE";

// Waits until `test(colours of points)` holds.
async function waitFor(page, label, points, test, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  let got = [];
  while (Date.now() < deadline) {
    got = await colours(page, points);
    if (test(got)) { ok(label); return true; }
    await sleep(100);
  }
  fail(label + " (" + got.join(",") + ")");
  if (process.env.KORVO_SHOTS) await page.screenshot({ path: `${process.env.KORVO_SHOTS}/${page.name}-${Date.now()}.png` });
  return false;
}

async function clickAt(page, x, y) {
  const box = await page.evaluate(() => {
    const r = document.getElementById("screen").getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  });
  await page.mouse.move(box.left + (x + 0.5) * box.width / 640, box.top + (y + 0.5) * box.height / 350);
  await page.mouse.down();
  await sleep(120);
  await page.mouse.up();
}

// The pointer off the boards, where it hides no square.
async function clickAway(page) {
  const box = await page.evaluate(() => {
    const r = document.getElementById("screen").getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  });
  await page.mouse.move(box.left + 600.5 * box.width / 640, box.top + 300.5 * box.height / 350);
}

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, "127.0.0.1", () => { const p = s.address().port; s.close(() => resolve(p)); });
  });
}

function startServer(port) {
  const p = spawn(SERVER, ["--address", "127.0.0.1", "--port", String(port), "--site", SITE],
    { stdio: ["ignore", "ignore", "pipe"] });
  p.stderr.on("data", (d) => process.stderr.write(d));
  return p;
}

async function serverUp(port) {
  for (let i = 0; i < 100; i++) {
    try {
      const r = await fetch(`http://127.0.0.1:${port}/healthz`);
      if (r.ok) return true;
    } catch (e) { /* not yet */ }
    await sleep(100);
  }
  return false;
}

async function metric(port, name) {
  const text = await (await fetch(`http://127.0.0.1:${port}/metrics`)).text();
  const line = text.split("\n").find((l) => l.startsWith(name + " ") || l.startsWith(name + "{"));
  return line ? Number(line.split(" ").pop()) : NaN;
}

// A player's browser: storage of its own, board size 5 and no sound saved.
async function player(browser, errors, name) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 700 } });
  await context.addInitScript(() => {
    if (!localStorage.getItem("korvo/Korvo.Cfg")) localStorage.setItem("korvo/Korvo.Cfg", "0500");
  });
  const page = await context.newPage();
  page.on("console", (m) => {
    if (m.type() === "error") errors.push(name + ": " + m.text());
    if (process.env.KORVO_LINK_LOG) console.log(`[${Date.now() % 100000}] ${name}: ${m.text()}`);
  });
  page.on("pageerror", (e) => errors.push(name + ": " + String(e)));
  // Link play's code, its second module: fetched when the player links.
  page.linkCode = 0;
  page.on("response", (r) => { if (/\/korvo\.deferred\.wasm$/.test(r.url()) && r.ok()) page.linkCode++; });
  page.name = name;
  return page;
}

// The host clicks "Play a friend"; the link it shows, opened by the other
// player, joins at once. Returns the link.
async function pair(host, joiner, base) {
  await host.goto(base);
  await waitFor(host, host.name + ": the start screen (size 5)", [sq(1, 1, 1)], ([a]) => a === SHIP);
  await host.click("#friend-play");
  await host.waitForSelector("#friend-share:not([hidden])", { timeout: 20000 });
  const link = await host.getAttribute("#friend-link", "href");
  if (/#[ACDEFHJKMNPRTUVWXY3479]{6}$/.test(link) && link.startsWith(base))
    ok("hosting shows the page's address with the game's code: " + link);
  else fail("the link to pass on: " + link);
  await joiner.goto(link);
  await host.waitForSelector("#friend-share", { state: "hidden", timeout: 20000 })
    .then(() => ok("the link is put away once the partner is in"), () => fail("the link stays shown"));
  return link;
}

// Both place their boats by keys: one square at A1, two at C1-D1.
async function placeFleets(pages) {
  const fleet = [[1, 1], [3, 1], [4, 1]];
  for (const p of pages) {
    await waitFor(p, p.name + ": placing its fleet", [sq(1, 1, 1), sq(2, 1, 1)], ([a, b]) => a === SHIP && b === GREY);
    await p.keyboard.press("Enter");
    await p.keyboard.press("ArrowRight");
    await p.keyboard.press("ArrowRight");
    await p.keyboard.press("Enter");
  }
  for (const p of pages)
    await waitFor(p, p.name + ": fleet placed", fleet.map(([c, r]) => sq(1, c, r)).concat([sq(1, 2, 1)]),
      (g) => g.slice(0, 3).every((x) => x === SHIP) && g[3] === GREY);
}

// The shooter clicks the partner's square until its mark shows (its turn
// comes when the partner's last shot has been shown), then the partner's
// own board shows it too.
// A hit fills the square light red; a miss draws a dark blue cross on it.
async function marked(page, side, c, r, hit) {
  const [x, y] = sq(side, c, r);
  // The top left of the square: the game's pointer, left where the click
  // was, covers the centre and what lies right of it and below.
  if (hit) return (await colours(page, [[x - 6, y - 6]]))[0] === HIT;
  const pts = [];
  for (let dy = -6; dy <= 6; dy += 2) for (let dx = -6; dx <= 6; dx += 2) pts.push([x + dx, y + dy]);
  const got = await colours(page, pts);
  return got.includes(MISS) && !got.includes(HIT);
}

async function shot(shooter, target, c, r, hit) {
  const label = `${NAME[c]}${r} ${hit ? "hit" : "miss"}`;
  const deadline = Date.now() + 30000;
  for (;;) {
    await clickAt(shooter, ...sq(2, c, r));
    // The answer comes from the partner: wait for it before a second click
    // (which, after the last shot, would end the winner's announcement).
    let seen = false;
      for (const t0 = Date.now(); !seen && Date.now() - t0 < 3000; await sleep(100)) seen = await marked(shooter, 2, c, r, hit);
    if (seen) break;
    if (Date.now() > deadline) {
      fail(`${shooter.name}: its shot at ${label} never shows`);
      if (process.env.KORVO_SHOTS) await shooter.screenshot({ path: `${process.env.KORVO_SHOTS}/${shooter.name}-${Date.now()}.png` });
      return false;
    }
    await sleep(400);
  }
  ok(`${shooter.name}: its shot at ${label} shows on the partner's water`);
  const until = Date.now() + 20000;
  while (Date.now() < until) {
    if (await marked(target, 1, c, r, hit)) { ok(`${target.name}: the partner's shot at ${label} on its own board`); return true; }
    await sleep(100);
  }
  fail(`${target.name}: the partner's shot at ${label} never shows on its own board`);
  return false;
}

async function wholeGame(browser, base, port, errors) {
  const A = await player(browser, errors, "host page");
  const B = await player(browser, errors, "joining page");
  await pair(A, B, base);
  await placeFleets([A, B]);
  const order = [[A, B, 1, 1, true], [B, A, 1, 1, true], [A, B, 2, 1, false], [B, A, 2, 1, false],
    [A, B, 3, 1, true], [B, A, 3, 1, true], [A, B, 4, 1, true]];
  for (const [s, t, c, r, hit] of order) if (!(await shot(s, t, c, r, hit))) return;
  // The host has sunk the joiner's fleet: three hits on each side's view.
  const right = [[1, 1], [3, 1], [4, 1]].map(([c, r]) => sq(2, c, r)).map(([x, y]) => [x - 6, y - 6]);
  const left = [[1, 1], [3, 1], [4, 1]].map(([c, r]) => sq(1, c, r));
  await waitFor(A, "host page: the partner's fleet sunk on its water", right, (g) => g.every((x) => x === HIT));
  await waitFor(B, "joining page: its own fleet sunk", left, (g) => g.every((x) => x === HIT));
  if (A.linkCode === 1 && B.linkCode === 1) ok("each page fetched link play's code (korvo.deferred.wasm) once, when it linked");
  else fail(`link play's code fetched by the host page ${A.linkCode} times, by the joining page ${B.linkCode} times`);
  const frames = await metric(port, "korvo_frames_total");
  if (frames > 10) ok(`the relay forwarded the game's messages (${frames} frames)`);
  else fail("frames forwarded by the relay: " + frames);
  await A.context().close();
  await B.context().close();
}

// Each page reloaded in the middle of a game (the joiner's with the code in
// its address, then the host's): it comes back with both boards as they
// were, and the game plays on to its end on both screens.
async function reloadMidGame(browser, base, errors) {
  const A = await player(browser, errors, "host page");
  const B = await player(browser, errors, "joining page");
  await pair(A, B, base);
  await placeFleets([A, B]);
  const first = [[A, B, 1, 1, true], [B, A, 1, 1, true], [A, B, 2, 1, false]];
  for (const [s, t, c, r, hit] of first) if (!(await shot(s, t, c, r, hit))) return;
  // What each page shows of the game so far, read again after its reload.
  const boards = (p) => [sq(1, 1, 1), sq(1, 3, 1), sq(1, 4, 1), sq(2, 1, 1), sq(2, 2, 1), sq(2, 3, 1)]
    .map(([x, y]) => [x - 6, y - 6]);
  const asBefore = async (p, label) => {
    const before = await colours(p, boards(p));
    await p.reload();
    await waitFor(p, label, boards(p), (g) => g.every((x, i) => x === before[i]), 30000);
  };
  await asBefore(B, "joining page: reloaded, both boards come back as they were");
  if (!(await shot(B, A, 2, 1, false))) return;
  await asBefore(A, "host page: reloaded, both boards come back as they were");
  const rest = [[A, B, 3, 1, true], [B, A, 3, 1, true], [A, B, 4, 1, true]];
  for (const [s, t, c, r, hit] of rest) if (!(await shot(s, t, c, r, hit))) return;
  const right = [[1, 1], [3, 1], [4, 1]].map(([c, r]) => sq(2, c, r)).map(([x, y]) => [x - 6, y - 6]);
  const left = [[1, 1], [3, 1], [4, 1]].map(([c, r]) => sq(1, c, r));
  await waitFor(A, "host page (reloaded): the partner's fleet sunk, the game played to its end", right,
    (g) => g.every((x) => x === HIT));
  await waitFor(B, "joining page (reloaded): its own fleet sunk", left, (g) => g.every((x) => x === HIT));
  await A.context().close();
  await B.context().close();
}

// The server goes away in the middle of a game and comes back empty: both
// pages say so and go back to a game against the computer.
async function serverRestart(browser, base, port, server, errors) {
  const A = await player(browser, errors, "host page");
  const B = await player(browser, errors, "joining page");
  await pair(A, B, base);
  await placeFleets([A, B]);
  await shot(A, B, 1, 1, true);
  server.kill("SIGTERM");
  await new Promise((r) => server.once("exit", r));
  await sleep(1500);
  const again = startServer(port);
  if (!(await serverUp(port))) { fail("the server did not come back"); return again; }
  // A new game against the computer: own board placing from A1, the
  // computer's water untouched (the link game's hit is gone).
  for (const p of [A, B]) await clickAway(p);
  for (const p of [A, B])
    await waitFor(p, p.name + ": back to a game against the computer after the relay lost the game",
      [sq(1, 1, 1), sq(2, 1, 1), sq(2, 2, 1)].map(([x, y]) => [x - 6, y - 6]),
      ([a, b, c]) => a === SHIP && b === GREY && c === GREY, 40000);
  await A.context().close();
  await B.context().close();
  return again;
}

(async () => {
  const port = await freePort();
  let server = startServer(port);
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--no-sandbox", "--mute-audio"] });
  const errors = [];
  try {
    if (!(await serverUp(port))) throw new Error("korvo-server did not start");
    const base = `http://127.0.0.1:${port}/`;
    await wholeGame(browser, base, port, errors);
    await reloadMidGame(browser, base, errors);
    server = await serverRestart(browser, base, port, server, errors);
  } catch (e) {
    fail("the test itself: " + (e && e.stack || e));
  } finally {
    await browser.close();
    server.kill("SIGTERM");
  }
  // The relay down for a moment: the page's failed tries and its offline
  // copy's check for a newer site are no faults of the page.
  const real = errors.filter((e) => !/WebSocket connection to .* failed|fetching the script/.test(e));
  if (real.length) fail("errors in the pages: " + real.join(" | "));
  console.log(failures ? `${failures} FAILED` : "all passed");
  process.exit(failures ? 1 : 0);
})();
