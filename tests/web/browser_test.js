// The browser edition in a real Chromium, driven like a player: keys, mouse
// and touches go in through the browser's own input, the answer is read back
// from the canvas (as the game's colour numbers), from local storage (the
// settings file) and from what the page plays through Web Audio.
//
//   node tests/web/browser_test.js path/to/build-web [--shot docs/web.png]
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const zlib = require("zlib");
const { chromium } = require("playwright-core");
const { serve } = require("./site_server");

const SITE = path.resolve(process.argv[2] || "build-web");
const shotArg = process.argv.indexOf("--shot");
const SHOT = shotArg > 0 ? path.resolve(process.argv[shotArg + 1]) : "";
const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";

// EGA palette, colour number -> [r, g, b].
const EGA = [
  [0, 0, 0], [0, 0, 170], [0, 170, 0], [0, 170, 170], [170, 0, 0], [170, 0, 170], [170, 85, 0],
  [170, 170, 170], [85, 85, 85], [85, 85, 255], [85, 255, 85], [85, 255, 255], [255, 85, 85],
  [255, 85, 255], [255, 255, 85], [255, 255, 255],
];

let failures = 0;
function ok(msg) { console.log("ok: " + msg); }
function fail(msg) { console.log("FAIL: " + msg); failures++; }
function check(cond, msg, detail) { if (cond) ok(msg); else fail(msg + (detail ? " (" + detail + ")" : "")); }
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// ---- what the test watches in the page (put in before the page's own code) ----

function instrument(options) {
  if (window.__korvoTest) return;
  // Every frame the page draws, and every animation frame it asks for.
  window.__korvoTest = { puts: 0, rafs: 0, keys: [], chunks: [], audioBlocks: 0 };
  const t = window.__korvoTest;
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...a) { t.puts++; return put.apply(this, a); };
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (f) => { t.rafs++; return raf(f); };
  // Whether the page kept each key from the browser.
  window.addEventListener("keydown", (e) => {
    setTimeout(() => t.keys.push({ code: e.code, prevented: e.defaultPrevented }), 0);
  });
  // What reaches the speakers: a tap on every connection to the output.
  if (options && options.audio === false) return;
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (dest, ...rest) {
    if (dest instanceof AudioDestinationNode && this !== t.tap) {
      if (!t.tap) {
        const ctx = dest.context;
        t.tap = ctx.createScriptProcessor(1024, 1, 1);
        t.rate = ctx.sampleRate;
        let index = 0;
        t.tap.onaudioprocess = (ev) => {
          const x = ev.inputBuffer.getChannelData(0);
          t.audioBlocks++;
          let loud = false;
          for (let i = 0; i < x.length; i++) if (Math.abs(x[i]) > 1e-3) { loud = true; break; }
          if (loud) t.chunks.push({ index, samples: Array.from(x) });
          index++;
        };
        connect.call(t.tap, dest);
      }
      connect.call(this, t.tap);
    }
    return connect.call(this, dest, ...rest);
  };
}

// ---- reading the screen ----

async function canvasBox(page) {
  return page.evaluate(() => {
    const c = document.getElementById("screen");
    const r = c.getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height, pw: c.width, ph: c.height };
  });
}

// Client point of screen pixel (x, y).
function clientPoint(box, x, y) {
  return [box.left + (x + 0.5) * box.width / 640, box.top + (y + 0.5) * box.height / 350];
}

function nearest(r, g, b) {
  let best = "?", bd = 60;
  EGA.forEach((c, i) => {
    const d = Math.abs(c[0] - r) + Math.abs(c[1] - g) + Math.abs(c[2] - b);
    if (d < bd) { bd = d; best = i; }
  });
  return best;
}

// Colour numbers at screen points, read from the canvas.
async function colours(page, points) {
  const rgb = await page.evaluate((pts) => {
    const c = document.getElementById("screen");
    const g = c.getContext("2d");
    return pts.map(([x, y]) => {
      const px = Math.floor((x + 0.5) * c.width / 640), py = Math.floor((y + 0.5) * c.height / 350);
      return Array.from(g.getImageData(px, py, 1, 1).data.slice(0, 3));
    });
  }, points);
  return rgb.map(([r, g, b]) => nearest(r, g, b));
}

async function canvasHash(page) {
  return page.evaluate(() => {
    const c = document.getElementById("screen");
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let h = 2166136261;
    for (let i = 0; i < d.length; i += 4) h = Math.imul(h ^ (d[i] | d[i + 1] << 8 | d[i + 2] << 16), 16777619);
    return h >>> 0;
  });
}

// Waits until every "x y colour" probe shows its colour.
async function expectScreen(page, label, probes, timeoutMs = 10000) {
  const pts = probes.map((p) => p.split(" ").map(Number));
  const deadline = Date.now() + timeoutMs;
  let bad = "";
  for (;;) {
    const got = await colours(page, pts.map(([x, y]) => [x, y]));
    bad = pts.filter((p, i) => got[i] !== p[2]).map((p) => `(${p[0]},${p[1]})=${got[pts.indexOf(p)]} want ${p[2]}`).join(" ");
    if (!bad) { ok(label); return true; }
    if (Date.now() > deadline) { fail(label + ": " + bad); return false; }
    await sleep(100);
  }
}

// Waits until the picture has not changed for `quietMs`.
async function settle(page, quietMs = 400, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  let last = await canvasHash(page), since = Date.now();
  while (Date.now() < deadline) {
    await sleep(60);
    const h = await canvasHash(page);
    if (h !== last) { last = h; since = Date.now(); } else if (Date.now() - since >= quietMs) return true;
  }
  return false;
}

// Waits until the winner's text flashes (the picture changes by itself),
// as a player waits to see who won before pressing a key.
async function flashing(page, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  let last = await canvasHash(page), changes = 0;
  while (Date.now() < deadline && changes < 3) {
    await sleep(100);
    const h = await canvasHash(page);
    if (h !== last) { changes++; last = h; }
  }
  if (changes < 3) fail("the winner's text does not flash");
}

const settings = (page) => page.evaluate(() => localStorage.getItem("korvo/Korvo.Cfg"));
const SCORES_KEY = "korvo/Korvo-Scores.tsv";

// ---- a size-5 game: squares and helpers ----

// Centre of square (c, r): side 1 the player's board, 2 the computer's.
const sq = (side, c, r) => [(side === 1 ? 100 : 420) + 20 * c, 110 + 20 * r];
const LETTERS = " ABCDE";

async function clickAt(page, x, y, button = "left") {
  const box = await canvasBox(page);
  const [cx, cy] = clientPoint(box, x, y);
  await page.mouse.move(cx, cy);
  // Held as long as a person holds a click: the game looks at the buttons
  // only now and then (between the winner's flashes, every 40 ms).
  await page.mouse.down({ button });
  await sleep(120);
  await page.mouse.up({ button });
}

// The pointer's place while the player is not using the mouse: white
// background between the right board and the status line.
const AWAY = [600, 300];
async function pointerAway(page, nudge = 0) {
  const box = await canvasBox(page);
  const [cx, cy] = clientPoint(box, AWAY[0] + nudge, AWAY[1]);
  await page.mouse.move(cx, cy);
}

// The hand pointer stands at its resting place (the black edge between its
// second and third finger, 6 pixels right of the shape's left edge, that is
// 2 right of its hot spot; one more after a nudge): the computer's turn,
// which holds an hourglass between the boards, is over.
async function handAway(page) {
  const got = await colours(page, [[AWAY[0] + 2, AWAY[1] + 8], [AWAY[0] + 3, AWAY[1] + 8]]);
  return got.includes(0);
}

// Counts the hits (light red) on both boards.
async function hits(page) {
  const pts = [];
  for (let side = 1; side <= 2; side++)
    for (let r = 1; r <= 5; r++) for (let c = 1; c <= 5; c++) pts.push(sq(side, c, r));
  const got = await colours(page, pts);
  return [got.slice(0, 25).filter((x) => x === 12).length, got.slice(25).filter((x) => x === 12).length];
}

// How many squares of the player's board the computer has fired at (a
// hit or a miss's cross: neither water nor ship).
async function firedAtPlayer(page) {
  const pts = [];
  for (let r = 1; r <= 5; r++) for (let c = 1; c <= 5; c++) pts.push(sq(1, c, r));
  return (await colours(page, pts)).filter((x) => x !== 7 && x !== 9).length;
}

// Fires square after square at the computer's board until one side has hit
// all three ship squares, by keys, by clicks (`mouse`) or by taps (`touch`,
// its fire and away). Returns who won.
async function playToEnd(page, mouse, touch) {
  const away = touch ? touch.away : (nudge) => pointerAway(page, nudge);
  // The game's pointer to its resting place (after a reload it stands where
  // the new run put it until the mouse moves).
  await away(1);
  await away(0);
  const started = Date.now();
  for (let shot = 0; shot < 25; shot++) {
    const [mine, theirs] = await hits(page);
    if (theirs === 3 || mine === 3) break;
    // The next square not yet fired at, row after row.
    const pts = [];
    for (let r = 1; r <= 5; r++) for (let c = 1; c <= 5; c++) pts.push([c, r]);
    const states = await colours(page, pts.map(([c, r]) => sq(2, c, r)));
    const i = states.findIndex((s) => s === 7);
    if (i < 0) return "none";
    const [c, r] = pts[i];
    const answers = await firedAtPlayer(page);
    if (touch) {
      await touch.fire(...sq(2, c, r));
      await away(0);
    } else if (mouse) {
      await clickAt(page, ...sq(2, c, r));
      await pointerAway(page);
    } else {
      await page.keyboard.type(LETTERS[c] + r);
      await page.keyboard.press("Enter");
    }
    // The shot lands, then the computer answers with the pointer held
    // between the boards; the game waits for the next shot when the hand is
    // back. The winner's flashing never waits, so look for the end first.
    // The answer is its mark on the player's board: the hand at rest and a
    // still picture come as well while the shot's own sound plays (a second,
    // and more on a busy machine), and a shot sent then would wait through
    // the computer's answer and, if that wins, end the winner's text at once.
    const deadline = Date.now() + 20000;
    let nudge = 0;
    while (Date.now() < deadline) {
      const [m, t] = await hits(page);
      if (m === 3 || t === 3) break;
      const [s] = await colours(page, [sq(2, c, r)]);
      // Moves while the computer holds the pointer are lost: keep moving.
      if (mouse || touch) await away(nudge ^= 1);
      if (s !== 7 && await firedAtPlayer(page) > answers && await handAway(page) && await settle(page, 300, 2000) &&
        await handAway(page)) break;
      await sleep(100);
    }
  }
  const [mine, theirs] = await hits(page);
  console.log(`(game by ${touch ? "taps" : mouse ? "clicks" : "keys"}: ${((Date.now() - started) / 1000).toFixed(1)} s)`);
  return theirs === 3 ? "player" : mine === 3 ? "computer" : "none";
}

const SIZE5_START = ["120 130 9", "140 130 7", "200 210 7", "440 130 7", "520 210 7", "250 200 15", "100 8 1"];

// ---- the cases ----

async function desktop(browser, base, errors) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 1000 } });
  await context.addInitScript(instrument);
  const page = await context.newPage();
  watch(page, errors);
  let navigations = 0;
  page.on("framenavigated", (f) => { if (f === page.mainFrame()) navigations++; });
  await page.goto(base);

  // Start screen with fresh storage (size 10, sound on).
  await expectScreen(page, "start screen on the canvas (size 10)",
    ["100 8 1", "550 8 1", "320 100 15", "150 160 7", "250 260 7", "470 160 7", "570 260 7", "70 80 9"]);
  const box = await canvasBox(page);
  const vp = page.viewportSize();
  check(Math.abs(box.width / box.height - 4 / 3) < 0.01 && Math.abs(box.left * 2 + box.width - vp.width) < 2,
    "the picture is 4:3 and centred", JSON.stringify(box));
  check(box.pw === Math.round(box.width) && box.ph === Math.round(box.height),
    "the canvas draws at the page's own pixel size (no stretching by the browser)", JSON.stringify(box));
  const cursor = await page.evaluate(() => getComputedStyle(document.getElementById("screen")).cursor);
  check(cursor === "none", "the system cursor is hidden over the picture", cursor);
  if (SHOT) {
    await pointerAway(page);
    await settle(page);
    await page.screenshot({ path: SHOT });
    ok("screenshot of the page in " + SHOT);
  }

  // Idle: nothing drawn and no animation frame asked for while the game waits.
  await settle(page, 600);
  const before = await page.evaluate(() => [__korvoTest.puts, __korvoTest.rafs]);
  await sleep(2000);
  const after = await page.evaluate(() => [__korvoTest.puts, __korvoTest.rafs]);
  check(after[0] === before[0] && after[1] === before[1],
    "waiting for a key, the page draws nothing and runs no animation-frame loop", `${before} -> ${after}`);

  // The first key: the sound starts with its click (1000 Hz, 5 ms; the
  // ship's redraw adds its 50 Hz, 10 ms straight after), and the prompt's
  // beep from before the key is not played late.
  await page.keyboard.press("ArrowRight");
  await sleep(1500);
  const audio = await page.evaluate(() => ({ rate: __korvoTest.rate, chunks: __korvoTest.chunks, blocks: __korvoTest.audioBlocks }));
  const bursts = analyse(audio);
  const b = bursts[0] || {};
  check(bursts.length === 1 && Math.abs(b.fastMs - 5) <= 1 && Math.abs(b.hz - 1000) <= 30 && Math.abs(b.ms - 15) <= 1.5,
    "the first key through Web Audio: its click at 1000 Hz for 5 ms (then the ship's 10 ms), nothing from before the key",
    JSON.stringify(bursts) + ` blocks=${audio.blocks}`);
  await page.keyboard.press("ArrowLeft");  // the ship back to A1

  // Keys kept from the browser.
  // Keys that would act in the browser and do nothing in the placement (F11
  // twice: the page goes fullscreen and back).
  for (const k of ["F6", "F11", "F11", "Backspace", "Tab", "F12"]) await page.keyboard.press(k);
  await sleep(300);

  // F4 Info: two pages, then the screen comes back exactly.
  await pointerAway(page);
  await settle(page);
  const board = await canvasHash(page);
  await page.keyboard.press("F4");
  await settle(page);
  const info = await canvasHash(page);
  await page.keyboard.press("Space");
  await settle(page);
  const info2 = await canvasHash(page);
  await page.keyboard.press("Space");
  await settle(page);
  const back = await canvasHash(page);
  check(info !== board && info2 !== info && back === board, "F4 shows the two Info pages and the screen comes back as it was",
    `${board} ${info} ${info2} ${back}`);

  // F3: sound off, kept in storage and across a reload.
  await page.keyboard.press("F3");
  await sleep(800);
  await keptFromBrowser(page, ["F3", "F4", "F6", "F11", "F12", "Backspace", "Tab"]);
  check((await settings(page)) === "0a00", "F3 switches the sound off and the settings are stored", await settings(page));
  // The game's pointer leaves the picture with the mouse and comes back
  // where the mouse comes back.
  await pointerAway(page);
  await settle(page);
  const handThere = await handAway(page);
  await page.mouse.move(box.left + box.width / 2, Math.max(box.top - 8, 1));
  await sleep(300);
  const handGone = !(await handAway(page));
  await pointerAway(page);
  await sleep(300);
  check(handThere && handGone && await handAway(page),
    "the game's pointer leaves the picture with the mouse and comes back with it", JSON.stringify({ handThere, handGone }));
  // A game does not survive a reload: the browser asks first.
  const asked = [];
  const onDialog = (d) => { asked.push(d.type()); d.accept().catch(() => {}); };
  page.on("dialog", onDialog);
  // A long score file from earlier visits (10,000 games at size 10), kept
  // in storage as the page keeps it.
  await page.evaluate(([key, lines]) => localStorage.setItem(key, lines), [SCORES_KEY, oldScores(10000)]);
  await page.reload();
  page.off("dialog", onDialog);
  check(asked.includes("beforeunload"), "leaving a game in progress, the browser asks first", JSON.stringify(asked));
  await expectScreen(page, "after a reload the game starts again", ["100 8 1", "70 80 9", "150 160 7"]);
  check((await settings(page)) === "0a00", "the stored settings survive the reload");
  await page.keyboard.press("ArrowRight");
  await sleep(1000);
  const quiet = await page.evaluate(() => __korvoTest.chunks.length);
  check(quiet === 0, "after the reload the sound is still off: a key plays nothing", `${quiet} loud blocks`);
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.press("F3");  // sound on again
  await sleep(800);
  check((await settings(page)) === "0a01", "F3 switches the sound back on");

  // F2: board size 5, then a whole game by keys.
  await page.keyboard.press("F2");
  await sleep(200);
  await page.keyboard.type("5");
  await page.keyboard.press("Enter");
  await expectScreen(page, "F2 and 5: a new game on the 5 x 5 boards", SIZE5_START);
  check((await settings(page)) === "0501", "the new size is stored");
  await page.keyboard.press("Enter");  // the one-square ship at A1
  await sleep(150);
  for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowRight");
  await page.keyboard.press("Enter");  // the two-square ship at D1
  await expectScreen(page, "size 5 fleet placed by keys", ["120 130 9", "180 130 9", "200 130 9", "140 130 7", "160 130 7"]);
  await expectScreen(page, "the computer has hidden its fleet: the target cursor is on A1", ["431 130 9"], 15000);
  let winner = await playToEnd(page, false);
  check(winner !== "none", "a whole size-5 game by keys to its end", "winner: " + winner);
  await flashing(page);
  await page.keyboard.press("Enter");  // ends the flashing
  await settle(page, 500);
  await page.keyboard.press("Enter");  // and the wait after it
  await expectScreen(page, "a key after the end starts the next game", SIZE5_START, 15000);

  // And one by clicks: the ships dropped with the Place button, shots by clicking.
  await clickAt(page, ...sq(1, 1, 1));
  await clickAt(page, 320, 170);
  await clickAt(page, ...sq(1, 3, 1));
  await clickAt(page, 320, 170);
  await pointerAway(page);
  await expectScreen(page, "size 5 fleet placed by clicks", ["120 130 9", "160 130 9", "180 130 9", "140 130 7"]);
  await expectScreen(page, "the computer has hidden its fleet again", ["431 130 9"], 15000);
  winner = await playToEnd(page, true);
  check(winner !== "none", "a whole size-5 game by clicks to its end", "winner: " + winner);
  await flashing(page);
  // A click of no length: pressed and let go in one go.
  await page.mouse.down();
  await page.mouse.up();
  check(await settle(page, 500, 3000), "a click of no length stops the winner's flashing");
  await clickAt(page, 300, 300);
  await pointerAway(page);
  await expectScreen(page, "a click after the end starts the next game", SIZE5_START, 15000);

  // F5 ends the program without leaving the page; a key starts a fresh run.
  await page.evaluate(() => { window.__sameDocument = true; });
  const navBefore = navigations;
  await page.keyboard.press("F5");
  await page.waitForSelector("#ended:not([hidden])", { timeout: 5000 }).catch(() => {});
  const state = await page.evaluate(() => ({
    ended: !document.getElementById("ended").hidden, same: window.__sameDocument === true, keys: __korvoTest.keys }));
  check(state.ended && state.same && navigations === navBefore,
    "F5 ends the game (the page says so) and the page is not reloaded", JSON.stringify(state.ended));
  await keptFromBrowser(page, ["F2", "F3", "F5"]);
  await page.keyboard.press("Space");
  await expectScreen(page, "a key after the end starts a fresh run (size 5 from the settings)", SIZE5_START, 15000);
  check(await page.evaluate(() => document.getElementById("ended").hidden && window.__sameDocument === true),
    "the fresh run is in the same page");
  check(await page.evaluate(() => getComputedStyle(document.getElementById("keys")).display === "none"),
    "with a mouse and keyboard the on-screen keys are not shown");

  // The two games are in storage after the old ones, which keeps the latest 10,000.
  const stored = (await page.evaluate((k) => localStorage.getItem(k), SCORES_KEY) || "").split("\n");
  const games = stored.filter((l) => l.split("\t").length >= 10 && !l.startsWith("end\t"));
  check(stored[0] === "Korvo scores 1" && games.length === 10000, "the page keeps the latest 10,000 games",
    `${games.length} games, first line ${JSON.stringify(stored[0])}`);
  check(games.slice(-2).every((l) => /\t5\tOriginal\t(won|lost)\t/.test(l)) && !games[0].endsWith("\tOld0"),
    "the two games of this visit are the latest, the oldest ones gave way", games.slice(-2).join(" | "));
  // F8 in the fresh run shows them: rows for size 5 and size 10, and the note on the 10,000.
  await page.keyboard.press("F8");
  await expectScreen(page, "F8 opens the Scores window", ["100 50 0", "200 60 1", "104 200 7", "536 200 7"]);
  // White text somewhere on a line of the window's text (y - 3 .. y + 3).
  const textOn = async (y) => (await colours(page, Array.from({ length: 7 * 106 }, (_, i) =>
    [108 + 4 * (i % 106), y - 3 + Math.floor(i / 106)]))).some((c) => c === 15);
  check(await textOn(110) && await textOn(120) && !(await textOn(130)),
    "page 1 has two rows: size 5 of this visit and size 10 of the earlier ones");
  check(await textOn(290), "and the note that the page keeps the last 10000 games");
  await page.keyboard.press("Escape");
  await expectScreen(page, "Esc closes it and the screen is as it was", SIZE5_START);

  // F7: another opponent, in a new game at once (Backspace on the empty
  // answer does nothing), F1 for another, and a whole game against it.
  for (const { digit, name } of [{ digit: "2", name: "Strong" }, { digit: "3", name: "Easy" }]) {
    await page.keyboard.press("F7");
    await sleep(200);
    await page.keyboard.press("Backspace");
    await page.keyboard.type(digit);
    await page.keyboard.press("Enter");
    await sleep(200);
    await page.keyboard.press("F1");
    await expectScreen(page, `F7, ${digit} and F1: a new game`, SIZE5_START);
    await page.keyboard.press("Enter");
    await sleep(150);
    for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowRight");
    await page.keyboard.press("Enter");
    await expectScreen(page, `the computer has hidden its fleet for the ${name} game`, ["431 130 9"], 15000);
    const winner = await playToEnd(page, false);
    check(winner !== "none", `a whole size-5 game against the ${name} opponent`, "winner: " + winner);
    await flashing(page);
    await page.keyboard.press("Enter");
    await settle(page, 500);
    await page.keyboard.press("Enter");
    await expectScreen(page, "and the next game starts", SIZE5_START, 15000);

    const game = (await page.evaluate((k) => localStorage.getItem(k), SCORES_KEY) || "").trim().split("\n").pop();
    check(new RegExp(`\\t5\\t${name}\\t(won|lost)\\t`).test(game), `the score file names the ${name} opponent`, game);
  }
  await context.close();
}

// `n` games at size 10 as an earlier visit left them.
function oldScores(n) {
  const lines = ["Korvo scores 1", "end\tsize\topponent\tresult\tshots\thits\topponent shots\topponent hits\tseconds\tplayer"];
  for (let i = 0; i < n; i++) lines.push(`2025-01-01T10:00:00Z\t10\tOriginal\twon\t60\t20\t59\t10\t300\tOld${i}`);
  return lines.join("\n") + "\n";
}

async function touch(browser, base, errors) {
  const context = await browser.newContext({ viewport: { width: 900, height: 800 }, hasTouch: true, isMobile: true });
  await context.addInitScript(instrument);
  const page = await context.newPage();
  watch(page, errors);
  await page.goto(base);
  await expectScreen(page, "touch screen: the page starts", ["100 8 1", "70 80 9"]);
  await sleep(500);
  await page.evaluate(() => localStorage.setItem("korvo/Korvo.Cfg", "0501"));
  await page.reload();
  await expectScreen(page, "touch screen: the start screen (size 5)", SIZE5_START);
  const row = await page.evaluate(() => {
    const k = document.getElementById("keys");
    return { shown: getComputedStyle(k).display !== "none", keys: Array.from(k.querySelectorAll("button")).map((b) => b.textContent) };
  });
  check(row.shown && row.keys.join(",") ===
    "Enter,Space,F,Esc,NewF1,SizeF2,SoundF3,InfoF4,OpponentF7,ScoresF8,LinkF9,SayF12,MenuF10,ExitF5,123,Zoom,Full screen",
    "touch screen: the row of keys is shown, named by command", JSON.stringify(row));
  const tapAt = async (x, y) => {
    const box = await canvasBox(page);
    const [cx, cy] = clientPoint(box, x, y);
    await page.touchscreen.tap(cx, cy);
    await sleep(250);
  };
  // The one-square ship: a tap on C3 moves it there, a tap on Place drops it.
  await tapAt(...sq(1, 3, 3));
  await tapAt(320, 170);
  await expectScreen(page, "touch screen: a tap moves the ship and a tap on Place drops it",
    ["160 170 9", "120 130 9", "140 130 9", "120 150 7"]);
  // The two-square ship stands at A1-B1; a two-finger tap turns it (right click).
  const cdp = await context.newCDPSession(page);
  const box = await canvasBox(page);
  const [ax, ay] = clientPoint(box, 300, 250), [bx, by] = clientPoint(box, 330, 250);
  await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [{ x: ax, y: ay, id: 1 }] });
  await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [{ x: ax, y: ay, id: 1 }, { x: bx, y: by, id: 2 }] });
  await sleep(60);
  await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
  await expectScreen(page, "touch screen: a two-finger tap is a right click (the ship turns)",
    ["120 130 9", "120 150 9", "140 130 7"]);
  // The on-screen keys: F1 starts a new game.
  await page.tap("#keys button[data-code=F1]");
  await expectScreen(page, "touch screen: the F1 key of the row starts a new game", SIZE5_START);
  await context.close();
}

// A phone held upright or on its side, played by touch alone: the picture's
// size, Size through the key row and its digits, a size-5 game placed and
// played by taps to its end, the winner's announcement ended by a tap.
async function phone(browser, base, errors, vp, figures) {
  const context = await browser.newContext({ viewport: vp, hasTouch: true, isMobile: true, deviceScaleFactor: 3 });
  await context.addInitScript(instrument, { audio: false });
  const page = await context.newPage();
  watch(page, errors);
  const name = `phone ${vp.width}x${vp.height}`;
  await page.goto(base);
  await expectScreen(page, name + ": the start screen (size 10)", ["100 8 1", "70 80 9", "150 160 7"]);
  const box = await canvasBox(page);
  const keys = await page.evaluate(() => {
    const r = document.getElementById("keys").getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  });
  const share = (100 * box.width * box.height / (vp.width * vp.height)).toFixed(0);
  figures.push(`${name}: picture ${box.width}x${box.height} CSS px (${share} % of the screen), ` +
    `keys ${keys.width}x${keys.height} ${vp.width > vp.height ? "beside it" : "below it"}`);
  check(Math.abs(box.width / box.height - 4 / 3) < 0.01 && box.pw === Math.round(box.width * 3) &&
    box.width >= Math.min(vp.width, (vp.height - (vp.width > vp.height ? 0 : keys.height)) * 4 / 3) - (vp.width > vp.height ? keys.width * 4 / 3 + 2 : 2),
    name + ": the picture is 4:3, drawn at the screen's own pixels, as large as the keys leave room for", JSON.stringify({ box, keys }));
  const overlap = !(keys.left >= box.left + box.width || keys.top >= box.top + box.height ||
    keys.left + keys.width <= box.left || keys.top + keys.height <= box.top);
  check(!overlap && (vp.width > vp.height ? keys.left >= box.left + box.width : keys.top >= box.top + box.height),
    name + ": the keys " + (vp.width > vp.height ? "beside" : "below") + " the picture, not on it");

  const tapAt = async (x, y) => {
    const b = await canvasBox(page);
    const [cx, cy] = clientPoint(b, x, y);
    await page.touchscreen.tap(cx, cy);
    await sleep(250);
  };
  // A finger drawn to the pointer's resting place: no tap, only a move.
  const cdp = await context.newCDPSession(page);
  const drawTo = async (nudge) => {
    const b = await canvasBox(page);
    const [sx, sy] = clientPoint(b, AWAY[0] - 40, AWAY[1]);
    const [ex, ey] = clientPoint(b, AWAY[0] + nudge, AWAY[1]);
    await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [{ x: sx, y: sy, id: 1 }] });
    await cdp.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: [{ x: ex, y: ey, id: 1 }] });
    await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
  };

  // Size by touch: the key row's Size (upright) or the menu bar's (on its
  // side), then 5 and OK from the digits.
  if (vp.width < vp.height) await page.tap("#keys button[data-code=F2]");
  else await tapAt(130, 25);
  const digits = await page.evaluate(() => !document.getElementById("digits").hidden);
  await page.tap("#digits button[data-code=Digit5]");
  await page.tap("#digits button[data-code=Enter]");
  await expectScreen(page, name + ": Size, 5 and OK by touch: a game on the 5 x 5 boards", SIZE5_START);
  check(digits && await page.evaluate(() => document.getElementById("digits").hidden),
    name + ": the digits show while Size asks, and go with OK");

  if (vp.width < vp.height) {
    // The page's zoom: larger and larger, then back; the picture stays
    // crisp (drawn at the screen's pixels) and scrolls.
    const sizes = [];
    for (let i = 0; i < 3; i++) {
      await page.tap("#zoom");
      await sleep(150);
      const b = await canvasBox(page);
      sizes.push([b.width, b.pw, await page.evaluate(() => document.getElementById("stage").scrollWidth)]);
    }
    check(sizes[0][0] === box.width * 1.5 && sizes[1][0] === box.width * 2 && sizes[2][0] === box.width &&
      sizes[1][1] === box.width * 2 * 3 && sizes[1][2] > vp.width,
      name + ": Zoom shows the picture 1.5 and 2 times as large, crisp and scrolling, then as before", JSON.stringify(sizes));
    await expectScreen(page, name + ": after zooming the picture is as before", SIZE5_START);
  }

  // The fleet by taps: a tap on a square moves the ship, a tap on Place drops it.
  await tapAt(...sq(1, 1, 1));
  await tapAt(320, 170);
  await tapAt(...sq(1, 3, 1));
  await tapAt(320, 170);
  await expectScreen(page, name + ": the fleet placed by taps", ["120 130 9", "160 130 9", "180 130 9", "140 130 7"]);
  await expectScreen(page, name + ": the computer has hidden its fleet", ["431 130 9"], 15000);
  const winner = await playToEnd(page, false, { fire: tapAt, away: drawTo });
  check(winner !== "none", name + ": a whole size-5 game by taps to its end", "winner: " + winner);
  await flashing(page);
  await tapAt(300, 300);
  check(await settle(page, 500, 3000), name + ": a tap stops the winner's flashing");
  await tapAt(300, 300);
  await expectScreen(page, name + ": a second tap starts the next game", SIZE5_START, 15000);
  if (vp.width < vp.height) {
    // Two fingers spread beside the picture zoom the page (the browser's pinch).
    const b = await canvasBox(page);
    const y = Math.round(b.top + b.height + (keys.top - b.top - b.height) / 2), x = vp.width / 2;
    await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [{ x: x - 15, y, id: 1 }, { x: x + 15, y, id: 2 }] });
    for (let i = 1; i <= 10; i++) {
      await cdp.send("Input.dispatchTouchEvent", { type: "touchMove", touchPoints: [{ x: x - 15 - 8 * i, y, id: 1 }, { x: x + 15 + 8 * i, y, id: 2 }] });
      await sleep(16);
    }
    await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
    await sleep(300);
    const scale = await page.evaluate(() => visualViewport.scale);
    check(scale > 1.5, name + ": pinch zoom works", "scale " + scale);
  }
  await context.close();
}

// Loading, and each way it can fail: what the page says, and Retry once the
// file is there again. The offline copy is kept out, so every request
// reaches the network.
async function loadingAndFailures(browser, base) {
  const context = await browser.newContext({ viewport: { width: 1024, height: 768 }, serviceWorkers: "block" });
  // Progress while the files arrive over a slow link.
  {
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send("Network.enable");
    await cdp.send("Network.emulateNetworkConditions",
      { offline: false, latency: 400, downloadThroughput: 60 * 1024, uploadThroughput: 60 * 1024 });
    await page.goto(base, { waitUntil: "commit" });
    let seen = "";
    for (let i = 0; i < 100 && !seen; i++) {
      seen = await page.evaluate(() => {
        const l = document.getElementById("loading");
        return l && !l.hidden && /\d/.test(document.getElementById("loaded").textContent) ? l.textContent.trim() : "";
      }).catch(() => "");
      if (!seen) await sleep(50);
    }
    check(/Loading Korvo/.test(seen), "over a slow link the page shows how far the loading has come", seen.replace(/\s+/g, " "));
    await expectScreen(page, "over a slow link the game starts when it is loaded", ["100 8 1", "70 80 9"], 30000);
    check(await page.evaluate(() => document.getElementById("loading").hidden), "the progress goes once the game is there");
    await page.close();
  }
  const cases = [
    ["korvo.wasm answered 404", "**/korvo.wasm", (r) => r.fulfill({ status: 404, body: "" }), /korvo\.wasm is missing from this site .*404.*Retry\.$/],
    ["korvo.wasm blocked", "**/korvo.wasm", (r) => r.abort(), /korvo\.wasm could not be downloaded: check the network.*Retry\.$/],
    ["korvo.js blocked", "**/korvo.js", (r) => r.abort(), /korvo\.js could not be loaded: check the network.*Retry\.$/],
  ];
  for (const [label, url, answer, want] of cases) {
    const page = await context.newPage();
    await page.route(url, answer);
    await page.goto(base);
    await page.waitForSelector("#failure:not([hidden])", { timeout: 10000 }).catch(() => {});
    const shown = await page.evaluate(() => ({
      failure: !document.getElementById("failure").hidden, text: document.getElementById("failure-text").textContent,
      loading: !document.getElementById("loading").hidden, console: document.getElementById("message").textContent }));
    check(shown.failure && want.test(shown.text) && !shown.loading && !shown.console,
      label + ": one plain sentence saying what to do, and a Retry button", JSON.stringify(shown));
    await page.unroute(url);
    await page.click("#retry");
    await expectScreen(page, label + ": Retry starts the game once the file is there", ["100 8 1", "70 80 9"]);
    await page.close();
  }
  await context.close();
  // JavaScript off: the one sentence, and a Retry that loads the page again.
  const off = await browser.newContext({ javaScriptEnabled: false });
  const page = await off.newPage();
  await page.goto(base);
  const text = (await page.innerText("body")).trim();
  check(/^Korvo needs JavaScript: allow it for this page, then press Retry\.\s*Retry$/.test(text),
    "JavaScript off: one sentence saying what to do, and Retry", JSON.stringify(text));
  let loads = 0;
  page.on("framenavigated", (f) => { if (f === page.mainFrame()) loads++; });
  await page.click("form button");
  for (let i = 0; i < 50 && !loads; i++) await sleep(100);
  await page.waitForLoadState();
  check(loads === 1 && /Korvo needs JavaScript/.test(await page.innerText("body")), "JavaScript off: Retry loads the page again",
    "loads " + loads);
  await off.close();
}

// The offline copy: after a first visit the page starts and plays with no
// network; a rebuilt site replaces it whole on the next visit.
async function offline(browser, errors) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "korvo-site-"));
  fs.cpSync(SITE, dir, { recursive: true });
  const server = await serve(dir);
  const base = `http://127.0.0.1:${server.address().port}/`;
  const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
  try {
    const first = await context.newPage();
    watch(first, errors);
    await first.goto(base);
    await expectScreen(first, "offline copy: the first visit", ["100 8 1", "70 80 9"]);
    const cached = async (p) => p.evaluate(async () => {
      const reg = await navigator.serviceWorker.ready;
      const keys = await caches.keys();
      const files = keys.length ? (await (await caches.open(keys[0])).keys()).length : 0;
      return { active: !!reg.active, controlled: !!navigator.serviceWorker.controller, keys, files };
    });
    let state = {};
    for (let i = 0; i < 50 && !(state.controlled && state.files >= 10); i++) { state = await cached(first); await sleep(100); }
    check(state.active && state.files >= 10 && state.keys.length === 1 && /^korvo-[0-9a-f]{16}$/.test(state.keys[0]),
      "the first visit keeps the site's files in a cache named after the build", JSON.stringify(state));
    // F9 asks for link play: its code (korvo.deferred.wasm) comes, and is kept.
    const linkCode = (p) => p.waitForResponse((r) => /\/korvo\.deferred\.wasm$/.test(r.url()), { timeout: 15000 })
      .then((r) => r.ok(), () => false);
    const firstLink = linkCode(first);
    await first.keyboard.press("F9");
    const fetched = await firstLink;
    await sleep(500);
    await first.keyboard.press("Escape");
    const keptLink = await first.evaluate(async () => !!(await (await caches.open((await caches.keys())[0])).match("korvo.deferred.wasm")));
    check(fetched && keptLink, "F9 fetches link play's code, and the offline copy keeps it", `fetched ${fetched}, kept ${keptLink}`);
    await first.evaluate(() => localStorage.setItem("korvo/Korvo.Cfg", "0501"));

    await context.setOffline(true);
    const page = await context.newPage();
    watch(page, errors);
    await page.goto(base);
    await expectScreen(page, "offline: the page starts (size 5 from the settings)", SIZE5_START);
    const offlineLink = linkCode(page);
    await page.keyboard.press("F9");
    check(await offlineLink, "offline: F9 takes link play's code from the offline copy");
    await sleep(500);
    await page.keyboard.press("Escape");
    await sleep(300);
    await page.keyboard.press("Enter");
    await sleep(150);
    for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowRight");
    await page.keyboard.press("Enter");
    await expectScreen(page, "offline: the fleet placed", ["120 130 9", "180 130 9", "200 130 9", "431 130 9"], 15000);
    await page.keyboard.type("C3");
    await page.keyboard.press("Enter");
    const deadline = Date.now() + 10000;
    let mark = 7;
    while (mark === 7 && Date.now() < deadline) { [mark] = await colours(page, [sq(2, 3, 3)]); await sleep(100); }
    check(mark !== 7, "offline: a shot is fired and marked", "C3 colour " + mark);
    await page.close();
    await context.setOffline(false);

    // A rebuild: other files and a new sw.js (the build names its cache).
    const edit = (f, change) => {
      fs.writeFileSync(path.join(dir, f), change(fs.readFileSync(path.join(dir, f), "utf8")));
      fs.writeFileSync(path.join(dir, f + ".gz"), zlib.gzipSync(fs.readFileSync(path.join(dir, f))));
      fs.rmSync(path.join(dir, f + ".br"), { force: true });
    };
    edit("index.html", (t) => t.replace("<title>", '<meta name="korvo-build" content="rebuilt">\n<title>'));
    edit("korvo.css", (t) => t + "\n/* rebuilt */\n");
    edit("sw.js", (t) => t.replace(/const BUILD = "[0-9a-f]+";/, 'const BUILD = "0123456789abcdef";'));
    const next = await context.newPage();
    watch(next, errors);
    await next.goto(base);
    let rebuilt = null;
    for (let i = 0; i < 300 && !(rebuilt && rebuilt.meta && rebuilt.css); i++) {
      await sleep(100);
      rebuilt = await next.evaluate(async () => ({
        meta: !!document.querySelector("meta[name=korvo-build]"),
        css: (await (await fetch("korvo.css")).text()).includes("rebuilt"),
        keys: await caches.keys(),
      })).catch(() => null);
    }
    check(rebuilt && rebuilt.meta && rebuilt.css && rebuilt.keys.join() === "korvo-0123456789abcdef",
      "the next visit after a rebuild gets the new build whole, and the old cache is gone", JSON.stringify(rebuilt));
    await expectScreen(next, "the rebuilt site starts", SIZE5_START);
  } finally {
    await context.close();
    server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Link play's module of another build (a cache holding an older one) is
// never joined to the running program: it is fetched once more afresh, then
// F9 says link play could not be loaded, and the game is back.
async function linkCodeOfAnotherBuild(browser, base, errors) {
  const context = await browser.newContext({ viewport: { width: 1024, height: 768 }, serviceWorkers: "block" });
  try {
    const page = await context.newPage();
    watch(page, errors);
    const real = fs.readFileSync(path.join(SITE, "korvo.deferred.wasm"));
    const other = Buffer.from(real);
    other.write("0123456789abcdef", other.length - 16);  // the build's mark, the file's last bytes
    let asked = 0;
    await page.route("**/korvo.deferred.wasm", (r) => { asked++; r.fulfill({ status: 200, contentType: "application/wasm", body: other }); });
    await page.goto(base);
    await expectScreen(page, "another build's link code: the page starts", ["100 8 1", "70 80 9"]);
    await page.keyboard.press("F9");
    for (let i = 0; i < 50 && asked < 2; i++) await sleep(100);
    await sleep(2500);
    check(asked === 2, "another build's link code is fetched once more afresh, then refused", "fetched " + asked + " times");
    await expectScreen(page, "another build's link code: the game is back where it was", ["100 8 1", "70 80 9", "150 160 7"]);
  } finally {
    await context.close();
  }
}

// Windows of awkward sizes: one just 4:3 keeps the full-screen button off
// the picture; one too small for every line of it says so and shows the
// picture at the least size that keeps them all.
async function smallWindows(browser, base, errors) {
  for (const vp of [{ width: 800, height: 600 }, { width: 320, height: 240 }]) {
    const context = await browser.newContext({ viewport: vp });
    const page = await context.newPage();
    watch(page, errors);
    await page.goto(base);
    await expectScreen(page, `${vp.width}x${vp.height}: the page starts`, ["100 8 1", "70 80 9"]);
    const got = await page.evaluate(() => {
      const r = (el) => { const b = el.getBoundingClientRect(); return { left: b.left, top: b.top, right: b.right, bottom: b.bottom }; };
      return { canvas: r(document.getElementById("screen")), button: r(document.getElementById("fullscreen")),
        buttonShown: getComputedStyle(document.getElementById("fullscreen")).display !== "none",
        note: !document.getElementById("toosmall").hidden, pw: document.getElementById("screen").width };
    });
    const c = got.canvas, b = got.button;
    const covers = got.buttonShown && b.left < c.right && b.right > c.left && b.top < c.bottom && b.bottom > c.top;
    if (vp.width >= 640) {
      check(!covers && !got.note, `${vp.width}x${vp.height}: the full-screen button stands beside the picture, not on it`, JSON.stringify(got));
    } else {
      check(got.note && got.pw >= 640, `${vp.width}x${vp.height}: too small a window says so, and the picture keeps every line`,
        JSON.stringify(got));
    }
    await context.close();
  }
}

// Keys as a Russian and a Greek layout give them (the browser's code is the
// key's place, its key the layout's letter): the game gets the key's US
// letter, as in the window, and the shot lands there.
async function layouts(browser, base, errors) {
  const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
  await context.addInitScript(instrument, { audio: false });
  const page = await context.newPage();
  watch(page, errors);
  await page.goto(base);
  await expectScreen(page, "layouts: the page starts", ["100 8 1", "70 80 9"]);
  await sleep(500);
  await page.evaluate(() => localStorage.setItem("korvo/Korvo.Cfg", "0501"));
  await page.reload();
  await expectScreen(page, "layouts: the start screen (size 5)", SIZE5_START);
  const cdp = await context.newCDPSession(page);
  const press = async (code, key, vk) => {
    const text = Array.from(key).length === 1 ? key : key === "Enter" ? "\r" : "";
    await cdp.send("Input.dispatchKeyEvent",
      { type: text ? "keyDown" : "rawKeyDown", code, key, text, unmodifiedText: text, windowsVirtualKeyCode: vk });
    await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", code, key, windowsVirtualKeyCode: vk });
    await sleep(60);
  };
  await press("Enter", "Enter", 13);  // the one-square ship at A1
  await sleep(150);
  for (let i = 0; i < 3; i++) await press("ArrowRight", "ArrowRight", 39);
  await press("Enter", "Enter", 13);  // the two-square ship at D1
  await expectScreen(page, "layouts: the computer has hidden its fleet", ["431 130 9"], 15000);
  await pointerAway(page);
  const shots = [
    ["Russian", [["KeyC", "\u0441", 67], ["Digit1", "1", 49]], [3, 1]],  // es: the C key
    ["Greek", [["KeyA", "\u03b1", 65], ["Digit2", "2", 50]], [1, 2]],    // alpha: the A key
  ];
  for (const [name, keys, [c, r]] of shots) {
    for (const k of keys) await press(...k);
    await press("Enter", "Enter", 13);
    const deadline = Date.now() + 10000;
    let s = 7;
    while (Date.now() < deadline && (s = (await colours(page, [sq(2, c, r)]))[0]) === 7) await sleep(100);
    check(s !== 7, `${name} layout: ${keys.map((k) => k[1]).join("")} fires at ${LETTERS[c]}${r}`, "square colour " + s);
    // The computer's answer: the hand is back and the picture still.
    while (Date.now() < deadline && !(await handAway(page) && await settle(page, 300, 2000) && await handAway(page)))
      await sleep(100);
  }
  await context.close();
}

async function noCanvas(browser, base, errors) {
  const context = await browser.newContext();
  await context.addInitScript(() => { HTMLCanvasElement.prototype.getContext = () => null; });
  const page = await context.newPage();
  watch(page, errors);
  await page.goto(base);
  await page.waitForSelector("#ended:not([hidden])", { timeout: 10000 }).catch(() => {});
  const text = await page.evaluate(() => document.getElementById("message").textContent);
  const code = await page.evaluate(() => document.getElementById("ended").dataset.code);
  check(/Graphics error:/.test(text) && code === "1", "no canvas: the page shows the \"Graphics error:\" text",
    JSON.stringify({ text, code }));
  await context.close();
}

// Every function key, Backspace and Tab pressed in this document was kept
// from the browser (default prevented); `codes` were among them.
async function keptFromBrowser(page, codes) {
  const keys = await page.evaluate(() => __korvoTest.keys);
  const kept = keys.filter((k) => /^F\d+$|^Backspace$|^Tab$/.test(k.code));
  const seen = new Set(kept.map((k) => k.code));
  const missing = codes.filter((c) => !seen.has(c));
  check(kept.every((k) => k.prevented) && !missing.length, "the page keeps " + codes.join(", ") + " from the browser",
    JSON.stringify({ notKept: kept.filter((k) => !k.prevented).map((k) => k.code), missing }));
}

// Whatever the browser's storage holds for the settings, the game starts
// (defaults where it is no settings file) and the storage is put right.
async function badSettings(browser, base, errors) {
  const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
  const page = await context.newPage();
  watch(page, errors);
  await page.goto(base);
  await expectScreen(page, "stored settings: the page starts", ["100 8 1", "70 80 9"]);
  for (const [stored, want, label] of [["zz", "0a01", "not hex"], ["0a", "0a01", "one byte"],
    ["", "0a01", "empty"], ["ff01", "0a01", "size out of range"], ["0700", "0700", "size 7, sound off"]]) {
    await page.evaluate((v) => localStorage.setItem("korvo/Korvo.Cfg", v), stored);
    await page.reload();
    await expectScreen(page, `stored settings ${label} (${JSON.stringify(stored)}): the game starts`, ["100 8 1", "320 100 15"]);
    await sleep(400);
    const now = await settings(page);
    const kept = stored === "ff01" ? [stored, want] : [want];  // an odd size byte is left as it stands
    check(kept.includes(now), `stored settings ${label}: afterwards ${JSON.stringify(now)}`, "want " + kept.join(" or "));
  }
  await context.close();
}

function watch(page, errors) {
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  page.on("pageerror", (e) => errors.push(String(e)));
}

// Loud stretches of the recorded output: each one's length, and the length
// and pitch of the fast square wave it starts with (the key click; a slower
// tone may follow straight on).
function analyse({ rate, chunks }) {
  const bursts = [];
  let run = null;
  for (const ch of chunks) {
    if (run && ch.index === run.next) { run.samples.push(...ch.samples); run.next++; }
    else { if (run) bursts.push(run); run = { samples: ch.samples.slice(), next: ch.index + 1 }; }
  }
  if (run) bursts.push(run);
  const ms = (n) => +(n * 1000 / rate).toFixed(2);
  return bursts.map(({ samples }) => {
    let first = -1, last = -1;
    for (let i = 0; i < samples.length; i++) if (Math.abs(samples[i]) > 0.02) { if (first < 0) first = i; last = i; }
    // Zero crossings (with a little hysteresis) from the first loud sample.
    const cross = [];
    let sign = Math.sign(samples[first]);
    for (let i = first + 1; i <= last; i++) {
      if (sign > 0 && samples[i] < -0.02) { sign = -1; cross.push(i); }
      else if (sign < 0 && samples[i] > 0.02) { sign = 1; cross.push(i); }
    }
    // The opening stretch of half periods shorter than 1.5 ms.
    const short = 0.0015 * rate;
    let k = 0;
    if (cross.length && cross[0] - first < short) while (k + 1 < cross.length && cross[k + 1] - cross[k] < short) k++;
    // The pitch from the mean half period, the last one left out (it may be
    // cut short where the slower tone takes over).
    const m = k >= 3 ? k - 1 : k;
    const half = m ? (cross[m] - cross[0]) / m : 0;
    const fastEnd = cross.length ? cross[k] + half : first;
    return {
      ms: ms(last - first + 1),
      fastMs: ms(fastEnd - first),
      hz: half ? Math.round(rate / (2 * half)) : 0,
    };
  }).filter((b) => b.ms > 0.3);
}

module.exports = { instrument, colours, canvasBox, clientPoint, settle, expectScreen, sleep };

if (require.main === module) (async () => {
  if (!fs.existsSync(path.join(SITE, "korvo.wasm"))) { console.log("no web build in " + SITE); process.exit(77); }
  // Link play's code is for the players who link: no test here before the
  // offline copy's asks for it.
  let linkCodeAsked = 0;
  const server = await serve(SITE, { onRequest: (p) => { if (p.endsWith("/korvo.deferred.wasm")) linkCodeAsked++; } });
  const base = `http://127.0.0.1:${server.address().port}/`;
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: ["--no-sandbox", "--autoplay-policy=user-gesture-required", "--mute-audio"],
  });
  const errors = [];
  try {
    await desktop(browser, base, errors);
    await touch(browser, base, errors);
    const figures = [];
    for (const vp of [{ width: 390, height: 844 }, { width: 844, height: 390 }]) await phone(browser, base, errors, vp, figures);
    console.log(figures.map((f) => "(" + f + ")").join("\n"));
    await loadingAndFailures(browser, base);
    check(linkCodeAsked === 0, "whole games, reloads and failures never fetch link play's code (korvo.deferred.wasm)",
      `fetched ${linkCodeAsked} times`);
    await offline(browser, errors);
    await linkCodeOfAnotherBuild(browser, base, errors);
    await smallWindows(browser, base, errors);
    await layouts(browser, base, errors);
    await noCanvas(browser, base, errors);
    await badSettings(browser, base, errors);
    check(errors.length === 0, "no errors on the page's console", errors.join(" | "));
  } catch (err) {
    fail("the test stopped: " + (err && err.stack || err));
  } finally {
    await browser.close();
    server.close();
  }
  console.log(failures ? `${failures} failed` : "all passed");
  process.exit(failures ? 1 : 0);
})();
