// Link play in the browser: two Chromium pages (each its own storage, as
// two players' browsers) play a whole game through korvo-server, by clicks,
// both screens read, each page saying a line to the other first (F12, or
// the Say key of the touch row); a game where each page is reloaded in the middle of
// it, comes back as it was and plays on to the end; then the server is
// restarted in the middle of a game and both pages go back to a game
// against the computer; two pages meet by "Play anyone". The link box:
// "Play a friend" at several window sizes shows it clear of the picture's
// menu bar, and Esc withdraws it and the room (the relay's metrics); a
// friend's link pasted into the address of a tab already playing joins,
// once the player agrees. Loopback only.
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

// The status line's pixels on the canvas, exactly (a hash), and whether a
// partner's line (blue text) is in it.
async function statusLine(page) {
  return page.evaluate(() => {
    const c = document.getElementById("screen");
    const y0 = Math.floor(300 * c.height / 350), y1 = Math.ceil(331 * c.height / 350);
    const x0 = Math.floor(2 * c.width / 640), x1 = Math.ceil(638 * c.width / 640);
    const d = c.getContext("2d").getImageData(x0, y0, x1 - x0, y1 - y0).data;
    let h = 2166136261, blue = false;
    for (let i = 0; i < d.length; i += 4) {
      h = Math.imul(h ^ (d[i] | d[i + 1] << 8 | d[i + 2] << 16), 16777619);
      if (d[i] < 40 && d[i + 1] < 40 && d[i + 2] > 130) blue = true;
    }
    return { hash: h >>> 0, blue };
  });
}

// S says `text` to R: by the touch row's Say key or by F12, the line typed,
// Enter. R shows it in blue for 8 s, then exactly its line before; S's
// line comes back at once. The time from Enter to R's screen is printed.
async function sayLine(S, R, text, byTouchKey) {
  if (byTouchKey) {
    await S.evaluate(() => { document.body.classList.add("touch"); window.dispatchEvent(new Event("resize")); });
    await sleep(300);
  }
  const sBefore = await statusLine(S), rBefore = await statusLine(R);
  if (byTouchKey) {
    await S.click('#keys button[data-code="F12"]');
  } else {
    await S.keyboard.press("F12");
  }
  await sleep(300);
  // By the touch key the line is typed as a phone's keyboard gives it: text
  // into the page's field, not keys.
  if (byTouchKey) await S.keyboard.insertText(text);
  else await S.keyboard.type(text, { delay: 30 });
  await S.keyboard.press("Enter");
  const sent = Date.now();
  let shownAt = 0;
  for (const until = Date.now() + 10000; Date.now() < until; await sleep(20))
    if ((await statusLine(R)).blue) { shownAt = Date.now(); break; }
  if (!shownAt) { fail(`${R.name}: the partner's line never shows`); return; }
  ok(`${R.name}: the partner's line in its status line`);
  console.log(`figure: Say from Enter to the partner's screen ${shownAt - sent} ms (${S.name} to ${R.name})`);
  let sBack = false;
  for (const until = Date.now() + 3000; Date.now() < until && !sBack; await sleep(50))
    sBack = (await statusLine(S)).hash === sBefore.hash;
  if (sBack) ok(`${S.name}: its own status line back after the Enter`);
  else fail(`${S.name}: its status line is not as it was after the Enter`);
  const shot = async (p, what) => {
    if (process.env.KORVO_SHOTS) await p.screenshot({ path: `${process.env.KORVO_SHOTS}/${p.name}-${what}-${Date.now()}.png` });
  };
  await shot(R, "said");
  await sleep(6000);
  if ((await statusLine(R)).blue) ok(`${R.name}: the line still shown after 6 s`);
  else { fail(`${R.name}: the line went before 8 s`); await shot(R, "went"); }
  let back = false;
  for (const until = Date.now() + 5000; Date.now() < until && !back; await sleep(100))
    back = (await statusLine(R)).hash === rBefore.hash;
  if (back) ok(`${R.name}: its status line back pixel for pixel, ${((Date.now() - shownAt) / 1000).toFixed(1)} s after`);
  else { fail(`${R.name}: its status line is not as it was`); await shot(R, "not-back"); }
  if (byTouchKey) await S.evaluate(() => document.body.classList.remove("touch"));
}

async function wholeGame(browser, base, port, errors) {
  const A = await player(browser, errors, "host page");
  const B = await player(browser, errors, "joining page");
  await pair(A, B, base);
  await placeFleets([A, B]);
  await sayLine(B, A, "Hello from the joining page", true);
  await sayLine(A, B, "Hello back, by F12", false);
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

// Two pages meet by "Play anyone": the first, with nobody waiting, has its
// game opened (the second's button counts it) and hosts; the second is
// paired with it; they play a whole game.
async function anyoneGame(browser, base, port, errors) {
  const A = await player(browser, errors, "first page");
  const B = await player(browser, errors, "second page");
  await A.goto(base);
  await waitFor(A, A.name + ": the start screen (size 5)", [sq(1, 1, 1)], ([a]) => a === SHIP);
  await A.click("#anyone-play");
  let open = NaN;
  for (let i = 0; i < 100 && (open = await metric(port, "korvo_open_games")) !== 1; i++) await sleep(100);
  if (open === 1) ok("the first page asks for anyone: its game waits, open"); else fail("open games: " + open);
  if (await A.isHidden("#friend-share")) ok("no link to pass on for a game open to anyone");
  else fail("the first page shows a link to pass on");
  await B.goto(base);
  await B.waitForFunction(() => document.getElementById("anyone-count").textContent === "1 waiting", null,
    { timeout: 20000 }).then(() => ok("the second page's button says one waits"),
    () => fail("the second page's button does not count the one waiting"));
  await waitFor(B, B.name + ": the start screen (size 5)", [sq(1, 1, 1)], ([a]) => a === SHIP);
  const pairs = await metric(port, "korvo_anyone_pairs_total");
  await B.click("#anyone-play");
  await placeFleets([A, B]);
  if ((await metric(port, "korvo_anyone_pairs_total")) === pairs + 1 && (await metric(port, "korvo_open_games")) === 0)
    ok("the relay paired them: one pair for anyone, none waiting");
  else fail("the relay's counts after the pairing");
  const first = [[A, B, 1, 1, true], [B, A, 1, 1, true], [A, B, 2, 1, false]];
  for (const [s, t, c, r, hit] of first) if (!(await shot(s, t, c, r, hit))) return;
  // The second, paired with anyone, has the game's code in its address as
  // a friend would: reloaded, it comes back to the game.
  if (/#[ACDEFHJKMNPRTUVWXY3479]{6}$/.test(B.url())) ok("the second page's address has the game's code: " + B.url());
  else fail("the second page's address: " + B.url());
  const boards = [sq(1, 1, 1), sq(1, 3, 1), sq(2, 1, 1), sq(2, 2, 1)].map(([x, y]) => [x - 6, y - 6]);
  const before = await colours(B, boards);
  await B.reload();
  await waitFor(B, "second page: reloaded, both boards come back as they were", boards,
    (g) => g.every((x, i) => x === before[i]), 30000);
  const rest = [[B, A, 2, 1, false], [A, B, 3, 1, true], [B, A, 3, 1, true], [A, B, 4, 1, true]];
  for (const [s, t, c, r, hit] of rest) if (!(await shot(s, t, c, r, hit))) return;
  const left = [[1, 1], [3, 1], [4, 1]].map(([c, r]) => sq(1, c, r));
  await waitFor(B, "second page: its own fleet sunk, a whole game played", left, (g) => g.every((x) => x === HIT));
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

// The picture's menu bar (its title and menu lines, y 0..30 of 350) and
// the link box, on the page.
async function boxAndMenuBar(page) {
  return page.evaluate(() => {
    const c = document.getElementById("screen").getBoundingClientRect();
    const f = document.getElementById("friend").getBoundingClientRect();
    const menu = { left: c.left, right: c.right, top: c.top, bottom: c.top + c.height * 31 / 350 };
    const over = f.right > menu.left && f.left < menu.right && f.bottom > menu.top && f.top < menu.bottom;
    return { over, box: [f.left, f.top, f.right, f.bottom].map(Math.round), menu: [menu.left, menu.top, menu.right, menu.bottom].map(Math.round) };
  });
}

// "Play a friend" at a desktop's, a laptop's and a small window's size: the
// link box stands clear of the menu bar (New, Size, Sound stay in view);
// Esc gives the game up: the box goes, and the room is gone at the relay.
async function linkBoxAndEsc(browser, base, port, errors) {
  for (const [w, h] of [[1400, 700], [1280, 720], [1024, 768], [800, 600]]) {
    const A = await player(browser, errors, `host page ${w}x${h}`);
    await A.setViewportSize({ width: w, height: h });
    await A.goto(base);
    await waitFor(A, A.name + ": the start screen", [sq(1, 1, 1)], ([a]) => a === SHIP);
    const rooms = await metric(port, "korvo_rooms");
    await A.click("#friend-play");
    await A.waitForSelector("#friend-share:not([hidden])", { timeout: 20000 });
    await sleep(300);
    const g = await boxAndMenuBar(A);
    if (g.over) fail(`${A.name}: the link box ${g.box} covers the menu bar ${g.menu}`);
    else ok(`${A.name}: the link box ${g.box} stands clear of the menu bar ${g.menu}`);
    if (process.env.KORVO_SHOTS) await A.screenshot({ path: `${process.env.KORVO_SHOTS}/link-box-${w}x${h}.png` });
    const open = await metric(port, "korvo_rooms");
    if (open === rooms + 1) ok(`${A.name}: the room is open at the relay (${open})`);
    else fail(`${A.name}: rooms at the relay ${rooms} before, ${open} while offered`);
    await A.keyboard.press("Escape");
    await A.waitForSelector("#friend-share", { state: "hidden", timeout: 10000 })
      .then(() => ok(`${A.name}: Esc puts the link box away`), () => fail(`${A.name}: after Esc the link box stays`));
    let now = NaN;
    for (let i = 0; i < 50; i++) {
      now = await metric(port, "korvo_rooms");
      if (now === rooms) break;
      await sleep(100);
    }
    if (now === rooms) ok(`${A.name}: Esc withdrew the room at the relay (rooms ${now})`);
    else fail(`${A.name}: after Esc the relay still holds ${now} rooms, ${rooms} before`);
    await A.context().close();
  }
}

// A tab already playing against the computer (a shot fired) is given a
// friend's link in its address: it asks first; No plays on, Yes joins.
async function linkPastedIntoAPlayingTab(browser, base, errors) {
  const A = await player(browser, errors, "host page");
  const B = await player(browser, errors, "playing page");
  await A.goto(base);
  await waitFor(A, "host page: the start screen", [sq(1, 1, 1)], ([a]) => a === SHIP);
  await A.click("#friend-play");
  await A.waitForSelector("#friend-share:not([hidden])", { timeout: 20000 });
  const link = await A.getAttribute("#friend-link", "href");
  await B.goto(base);
  await placeFleets([B]);
  await waitFor(B, "playing page: the computer's fleet placed", [sq(2, 1, 1)], ([a]) => a === GREY);
  await clickAt(B, ...sq(2, 3, 3));
  let fired = false;
  for (let i = 0; i < 50 && !fired; i++, await sleep(100))
    fired = (await marked(B, 2, 3, 3, true)) || (await marked(B, 2, 3, 3, false));
  if (fired) ok("playing page: a shot at the computer's water, the game under way");
  else fail("playing page: its shot at C3 never shows");
  await clickAway(B);
  const asked = [];
  let answer = false;
  B.on("dialog", (d) => { asked.push(d.message()); (answer ? d.accept() : d.dismiss()).catch(() => {}); });
  // As the address bar does it: the same page, another '#'.
  await B.evaluate((u) => { location.href = u; }, link);
  await sleep(1500);
  const code = link.split("#")[1];
  if (asked.length === 1 && asked[0].includes(code)) ok("playing page: the pasted link asks first: " + asked[0]);
  else fail("playing page: asked " + JSON.stringify(asked));
  if (await marked(B, 2, 3, 3, true) || await marked(B, 2, 3, 3, false)) ok("playing page: No plays on, the shot still on the water");
  else fail("playing page: after No the game is not as it was");
  if (!(await A.isHidden("#friend-share"))) ok("host page: still waiting for its friend");
  else fail("host page: its link box went although nobody joined");
  answer = true;
  await B.evaluate(() => { location.hash = ""; });
  await B.evaluate((u) => { location.href = u; }, link);
  await A.waitForSelector("#friend-share", { state: "hidden", timeout: 20000 })
    .then(() => ok("the pasted link, agreed to, joins: the host's box is put away"), () => fail("the pasted link never joined"));
  if (asked.length === 2) ok("playing page: asked again, and Yes");
  else fail("playing page: asked " + JSON.stringify(asked));
  // A link game: both place anew and the shots cross.
  await placeFleets([A, B]);
  if (await shot(A, B, 1, 1, true)) ok("the tab that had played against the computer now plays its friend");
  await A.context().close();
  await B.context().close();
}

(async () => {
  const port = await freePort();
  let server = startServer(port);
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--no-sandbox", "--mute-audio"] });
  const errors = [];
  try {
    if (!(await serverUp(port))) throw new Error("korvo-server did not start");
    const base = `http://127.0.0.1:${port}/`;
    await linkBoxAndEsc(browser, base, port, errors);
    await linkPastedIntoAPlayingTab(browser, base, errors);
    await wholeGame(browser, base, port, errors);
    await anyoneGame(browser, base, port, errors);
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
