// Korvo's web page: the canvas, the keys, mouse and touches, the speaker
// through Web Audio, the settings in local storage, and a fresh run after
// the program has ended; loading with its progress and its failures, the
// keys a touch screen lacks, zoom, and the offline copy (sw.js). The game
// itself is korvo.js / korvo.wasm; what it asks of the page is the
// `korvoPage` object below.
//
// Copyright (c) 2026 the Korvo developers. MIT licence.
(function () {
  "use strict";

  const SCREEN_W = 640, SCREEN_H = 350;
  const SETTINGS_KEY = "korvo/Korvo.Cfg";
  const SCORES_KEY = "korvo/Korvo-Scores.tsv";
  // A link game's record, for this tab only (session storage: a reload
  // keeps it, a closed tab takes it along).
  const LINK_KEY = "korvo/link";

  const stage = document.getElementById("stage");
  const canvas = document.getElementById("screen");
  const endedBox = document.getElementById("ended");
  const messageBox = document.getElementById("message");
  const keyRow = document.getElementById("keys");
  const fullscreenButton = document.getElementById("fullscreen");
  const digitRow = document.getElementById("digits");
  const digitsToggle = document.getElementById("digits-toggle");
  const zoomButton = document.getElementById("zoom");
  const loadingBox = document.getElementById("loading");
  const loadedText = document.getElementById("loaded");
  const progressBar = document.getElementById("progress");
  const failureBox = document.getElementById("failure");
  const failureText = document.getElementById("failure-text");
  const tooSmallNote = document.getElementById("toosmall");

  // The key map's modifier bits (hosts/common/keymap.h).
  const MOD_SHIFT = 1, MOD_CTRL = 2, MOD_ALT = 4, MOD_ALTGR = 8, MOD_NUMLOCK = 16, MOD_CAPSLOCK = 32;
  const EV_STROKE = 1, EV_MOVE = 2, EV_BUTTON = 3, EV_BLUR = 4, EV_BREAK = 5;
  // What the key translator asks for besides keystrokes (KeyDecision::Kind).
  const KEY_FULLSCREEN = 2, KEY_BREAK = 3;
  const KEY_TEXT_SIZE = 128;
  const utf8 = new TextEncoder();
  const EV_AWAY = 6;
  // The scaler keeps every line of the picture at 640 device pixels wide
  // (480 high) and more; below that lines would merge.
  const MIN_W = 640, MIN_H = 480;
  // Room kept free for the full-screen button beside the picture.
  const BUTTON_ROOM = 44;
  // Where a click gives the menu bar's Size (the game's own band for it).
  const SIZE_ITEM = { left: 100, right: 160, top: 20, bottom: 30 };

  let instance = null;     // the running program's module
  let compiled = null;     // the compiled wasm, kept for the next run
  let linkCode = null;     // link play's compiled module, once asked for (a promise)
  let linkModule = null;   // ... and once it is there
  let running = false;
  let ended = false;
  const queue = [];        // input for the game, oldest first
  let waiter = null;       // the game's pending wait
  let ctx2d = null;
  let image = null;        // ImageData over the game's pixel buffer
  let canvasW = 0, canvasH = 0;
  let frameRequested = false;
  let displayOpen = false;
  let played = false;      // the player has pressed, clicked or tapped in this run
  let zoom = 1;            // the page's own zoom of the picture
  const ZOOMS = [1, 1.5, 2];

  // ---- geometry: the largest 4:3 box in the stage, in device pixels ----

  function layout() {
    if (!canvas) return;
    const r = stage.getBoundingClientRect();
    const dpr = window.devicePixelRatio || 1;
    const fit = (aw, ah) => {
      let w = aw, h = ah;
      if (w * 3 >= h * 4) w = h * 4 / 3; else h = w * 3 / 4;
      return [Math.max(Math.floor(w), 4), Math.max(Math.floor(h), 3)];
    };
    let [w, h] = fit(r.width, r.height);
    // The full-screen button stands in the margin beside or above the
    // picture, never on it (the menu bar ends under that corner).
    let top = 0;
    const buttonShown = getComputedStyle(fullscreenButton).display !== "none";
    if (buttonShown && (r.width - w) / 2 < BUTTON_ROOM && (r.height - h) / 2 < BUTTON_ROOM) {
      [w, h] = fit(r.width, r.height - BUTTON_ROOM);
      top = BUTTON_ROOM;
    }
    // Fewer device pixels than the picture has lines: shown at the least
    // size that keeps them all, the stage scrolls, and the page says so.
    const tooSmall = w * dpr < MIN_W - 0.5;
    if (tooSmall) {
      w = MIN_W / dpr;
      h = MIN_H / dpr;
      top = 0;
    }
    w *= zoom;
    h *= zoom;
    tooSmallNote.hidden = !tooSmall;
    stage.classList.toggle("scrolls", tooSmall || zoom > 1);
    stage.classList.toggle("zoomed", zoom > 1);
    canvas.style.width = w + "px";
    canvas.style.height = h + "px";
    canvas.style.marginTop = top ? top + "px" : "";
    const pw = Math.max(Math.round(w * dpr), 4), ph = Math.max(Math.round(h * dpr), 3);
    if (pw !== canvasW || ph !== canvasH) {
      canvasW = pw;
      canvasH = ph;
      canvas.width = pw;
      canvas.height = ph;
      image = null;
      if (instance && displayOpen && running) instance._korvo_resize(pw, ph);
    }
  }

  function setZoom(z) {
    // Keeps the middle of what is seen in the middle.
    const cx = (stage.scrollLeft + stage.clientWidth / 2) / Math.max(stage.scrollWidth, 1);
    const cy = (stage.scrollTop + stage.clientHeight / 2) / Math.max(stage.scrollHeight, 1);
    zoom = z;
    zoomButton.textContent = z > 1 ? "Zoom " + z + "\u00d7" : "Zoom";
    layout();
    stage.scrollLeft = cx * stage.scrollWidth - stage.clientWidth / 2;
    stage.scrollTop = cy * stage.scrollHeight - stage.clientHeight / 2;
  }

  function screenPoint(clientX, clientY) {
    const r = canvas.getBoundingClientRect();
    const x = Math.floor((clientX - r.left) * SCREEN_W / Math.max(r.width, 1));
    const y = Math.floor((clientY - r.top) * SCREEN_H / Math.max(r.height, 1));
    return [Math.min(Math.max(x, 0), SCREEN_W - 1), Math.min(Math.max(y, 0), SCREEN_H - 1)];
  }

  // ---- input for the game ----

  function push(ev) {
    if (!running) return;
    if (ev[0] !== EV_MOVE && ev[0] !== EV_AWAY && ev[0] !== EV_BLUR) played = true;
    queue.push(ev);
    if (queue.length > 256) queue.shift();
    if (waiter && waiter.wakeOnInput) waiter.finish();
  }

  // The game's key translator decides at once (a browser goes fullscreen
  // only inside the key's own event); its keystrokes queue in order with
  // the mouse's events.
  function keyEvent(code, key, mods, repeat) {
    if (!running || !instance || !instance.calledRun) return;
    const bytes = utf8.encode(code + "\0" + (key || "") + "\0");
    if (bytes.length > KEY_TEXT_SIZE) return;
    instance.HEAPU8.set(bytes, instance._korvo_key_text());
    const r = instance._korvo_key(mods, repeat ? 1 : 0) >> 2;
    const heap = instance.HEAP32;
    if (heap[r] === KEY_FULLSCREEN) toggleFullscreen();
    else if (heap[r] === KEY_BREAK) push([EV_BREAK, 0, 0, 0, 0, 0]);
    for (let i = 0; i < heap[r + 1]; i++) push([EV_STROKE, heap[r + 2 + 2 * i], heap[r + 3 + 2 * i], 0, 0, 0]);
  }

  function modsOf(e) {
    let m = 0;
    if (e.shiftKey) m |= MOD_SHIFT;
    if (e.ctrlKey) m |= MOD_CTRL;
    const altGr = e.getModifierState && e.getModifierState("AltGraph");
    if (altGr) m |= MOD_ALTGR; else if (e.altKey) m |= MOD_ALT;
    if (e.getModifierState && e.getModifierState("NumLock")) m |= MOD_NUMLOCK;
    if (e.getModifierState && e.getModifierState("CapsLock")) m |= MOD_CAPSLOCK;
    if (altGr) m &= ~MOD_CTRL;  // AltGr arrives as Ctrl+Alt on some systems
    return m;
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(() => {});
    }
  }

  window.addEventListener("keydown", (e) => {
    if (e.isComposing) return;
    unlockAudio();
    if (ended) {
      // Any key but a modifier starts the next run.
      if (!["Shift", "Control", "Alt", "Meta", "AltGraph"].includes(e.key)) {
        e.preventDefault();
        startRun();
      }
      return;
    }
    // The browser keeps its Ctrl and Meta shortcuts (copy, zoom, new tab),
    // but every function key, Backspace, Tab and the rest belong to the game.
    if (!(e.ctrlKey || e.metaKey) || e.code.startsWith("F") || e.code === "Pause") e.preventDefault();
    keyEvent(e.code, e.key, modsOf(e), e.repeat);
  });

  // Mouse (and pen) on the picture; touches are handled below.
  function mouseButton(e) {
    return e.button === 0 ? 0 : e.button === 2 ? 1 : e.button === 1 ? 2 : -1;
  }

  if (canvas) canvas.addEventListener("pointermove", (e) => {
    if (e.pointerType === "touch") return;
    const [x, y] = screenPoint(e.clientX, e.clientY);
    push([EV_MOVE, x, y, 0, 0, 0]);
  });
  if (canvas) canvas.addEventListener("pointerdown", (e) => {
    if (e.pointerType === "touch") return;
    e.preventDefault();
    canvas.focus({ preventScroll: true });
    unlockAudio();
    if (ended) { startRun(); return; }
    const b = mouseButton(e);
    if (b < 0) return;
    try { canvas.setPointerCapture(e.pointerId); } catch (err) { /* not captured: fine */ }
    const [x, y] = screenPoint(e.clientX, e.clientY);
    push([EV_BUTTON, b, 1, x, y, 0]);
  });
  if (canvas) canvas.addEventListener("pointerup", (e) => {
    if (e.pointerType === "touch") return;
    const b = mouseButton(e);
    if (b < 0) return;
    const [x, y] = screenPoint(e.clientX, e.clientY);
    push([EV_BUTTON, b, 0, x, y, 0]);
  });
  if (canvas) canvas.addEventListener("contextmenu", (e) => e.preventDefault());
  // The game's pointer leaves the picture with the system's and comes back
  // where the system's comes back.
  if (canvas) canvas.addEventListener("pointerleave", (e) => {
    if (e.pointerType === "touch") return;
    push([EV_AWAY, 1, 0, 0, 0, 0]);
  });
  if (canvas) canvas.addEventListener("pointerenter", (e) => {
    if (e.pointerType === "touch") return;
    const [x, y] = screenPoint(e.clientX, e.clientY);
    push([EV_MOVE, x, y, 0, 0, 0]);
    push([EV_AWAY, 0, 0, 0, 0, 0]);
  });
  window.addEventListener("blur", () => push([EV_BLUR, 0, 0, 0, 0, 0]));

  // Touch: a tap is a left click, a two-finger tap a right click; a finger
  // moved over the picture moves the pointer.
  let tap = null;
  function showKeyRow() { document.body.classList.add("touch"); layout(); }
  // While the picture is zoomed (or bigger than the window) a finger drawn
  // over it pans it, and taps stay clicks.
  const pans = () => stage.classList.contains("scrolls");
  if (canvas) canvas.addEventListener("touchstart", (e) => {
    if (!pans()) e.preventDefault();
    showKeyRow();
    unlockAudio();
    const t = e.touches[0];
    if (!tap) tap = { x: t.clientX, y: t.clientY, fingers: 0, start: performance.now(), moved: false };
    tap.fingers = Math.max(tap.fingers, e.touches.length);
    if (e.touches.length === 1 && !pans()) {
      const [x, y] = screenPoint(t.clientX, t.clientY);
      push([EV_MOVE, x, y, 0, 0, 0]);
    }
  }, { passive: false });
  if (canvas) canvas.addEventListener("touchmove", (e) => {
    if (pans()) {
      const t = e.touches[0];
      if (tap && t && Math.hypot(t.clientX - tap.x, t.clientY - tap.y) > 12) tap.moved = true;
      return;
    }
    e.preventDefault();
    const t = e.touches[0];
    if (!tap || !t) return;
    if (Math.hypot(t.clientX - tap.x, t.clientY - tap.y) > 12) tap.moved = true;
    if (e.touches.length === 1 && tap.fingers === 1) {
      const [x, y] = screenPoint(t.clientX, t.clientY);
      push([EV_MOVE, x, y, 0, 0, 0]);
    }
  }, { passive: false });
  if (canvas) canvas.addEventListener("touchend", (e) => {
    if (e.cancelable) e.preventDefault();
    if (!tap || e.touches.length > 0) return;
    const t = tap;
    tap = null;
    unlockAudio();
    if (ended) { startRun(); return; }
    if (t.moved && t.fingers === 1) return;
    if (performance.now() - t.start > 800) return;
    const [x, y] = screenPoint(t.x, t.y);
    const b = t.fingers >= 2 ? 1 : 0;
    push([EV_MOVE, x, y, 0, 0, 0]);
    push([EV_BUTTON, b, 1, x, y, 0]);
    push([EV_BUTTON, b, 0, x, y, 0]);
    // Size in the game's own menu bar asks for a number: the digits come.
    if (b === 0 && y >= SIZE_ITEM.top && y <= SIZE_ITEM.bottom && x >= SIZE_ITEM.left && x <= SIZE_ITEM.right) showDigits(true);
  }, { passive: false });
  if (canvas) canvas.addEventListener("touchcancel", () => { tap = null; });

  // The keys a touch screen lacks, named by the commands they give; the
  // digits for the dialogs that ask for a number or an address (shown with
  // Size and Link, and by the 123 key), gone again with OK or Esc.
  function showDigits(show) {
    digitRow.hidden = !show;
    digitsToggle.setAttribute("aria-expanded", String(show));
    layout();
  }
  function keyRowPress(e) {
    const button = e.target.closest("button[data-code]");
    if (!button) return;
    e.preventDefault();
    unlockAudio();
    if (ended) { startRun(); return; }
    keyEvent(button.dataset.code, button.dataset.key || "", 0, false);
    // Say: the phone's own keyboard comes up for the line.
    if (button.hasAttribute("data-say") && sayText) sayText.focus();
  }
  // What is typed into the Say line's field (a phone's keyboard, which
  // gives text rather than keys) goes to the game as keys, one a
  // character; Enter or Esc ends the line and puts the keyboard away.
  const sayText = document.getElementById("say-text");
  const codeOf = (ch) => /^[a-z]$/i.test(ch) ? "Key" + ch.toUpperCase() : /^[0-9]$/.test(ch) ? "Digit" + ch
    : ch === " " ? "Space" : "Quote";
  if (sayText) {
    sayText.addEventListener("input", () => {
      for (const ch of sayText.value) keyEvent(codeOf(ch), ch, 0, false);
      sayText.value = "";
    });
    sayText.addEventListener("keydown", (e) => {
      e.stopPropagation();  // its text comes by the input event, not as keys
      if (e.key === "Enter" || e.key === "Escape" || e.key === "Backspace") {
        e.preventDefault();
        keyEvent(e.key, "", 0, false);
        if (e.key !== "Backspace") sayText.blur();
      }
    });
  }
  // The digits come and go at the click, once the finger is up: moved at
  // the press, the keys would slide under it and the click hit another.
  function keyRowClick(e) {
    e.preventDefault();
    const button = e.target.closest("button[data-code]");
    if (!button) return;
    if (button.hasAttribute("data-digits")) showDigits(true);
    if (button.hasAttribute("data-close")) showDigits(false);
  }
  for (const row of [keyRow, digitRow]) {
    row.addEventListener("pointerdown", keyRowPress);
    row.addEventListener("click", keyRowClick);
  }
  digitsToggle.addEventListener("click", () => showDigits(digitRow.hidden));
  zoomButton.addEventListener("click", () => setZoom(ZOOMS[(ZOOMS.indexOf(zoom) + 1) % ZOOMS.length]));
  document.getElementById("fullscreen-key").addEventListener("click", () => { unlockAudio(); toggleFullscreen(); });
  if (window.matchMedia && window.matchMedia("(hover: none) and (pointer: coarse)").matches)
    document.body.classList.add("touch");

  fullscreenButton.addEventListener("click", () => { unlockAudio(); toggleFullscreen(); });
  document.addEventListener("fullscreenchange", () => requestAnimationFrame(layout));
  window.addEventListener("resize", layout);
  if (window.screen && screen.orientation) screen.orientation.addEventListener("change", () => requestAnimationFrame(layout));
  // A game against the computer does not survive a reload: the browser
  // asks before one is left. A link game comes back (its record is kept).
  window.addEventListener("beforeunload", (e) => {
    if (!played || ended || linkKept) return;
    e.preventDefault();
    e.returnValue = "";
  });

  // ---- sound: the game's speaker synth feeds a script node ----

  let audio = null, node = null;
  const AUDIO_FRAMES = 1024;

  // The browser lets a page play only after a key or a click: the sound
  // starts here. What the game played before that was dropped, not queued.
  function unlockAudio() {
    // A modifier alone is no permission to play.
    if (navigator.userActivation && !navigator.userActivation.isActive) return;
    try {
      if (!audio) {
        const Ctx = window.AudioContext || window.webkitAudioContext;
        if (!Ctx) return;
        audio = new Ctx();
        node = audio.createScriptProcessor(AUDIO_FRAMES, 0, 1);
        node.onaudioprocess = (ev) => {
          const out = ev.outputBuffer.getChannelData(0);
          if (!instance || !running || !instance.calledRun) { out.fill(0); return; }
          // Each buffer is stamped with the page clock's time of its place
          // in the stream, counted in samples: callbacks come in bursts and
          // late, the stream does not. The count starts again from now only
          // after a pause or a stall (never backwards: that would play a
          // stretch of time twice).
          const now = performance.now();
          let at = audioStart === null ? null : audioStart + audioSamples * 1000 / audio.sampleRate;
          if (at === null || at < now - 40 || at > now + 500) {
            audioStart = now;
            audioSamples = 0;
            at = now;
          }
          audioSamples += out.length;
          const p = instance._korvo_render(out.length, at) >> 1;
          const samples = instance.HEAP16;
          for (let i = 0; i < out.length; i++) out[i] = samples[p + i] / 32768;
        };
        audio.onstatechange = () => { audioStart = null; };
        node.connect(audio.destination);
        if (instance) instance._korvo_audio_started(audio.sampleRate, AUDIO_FRAMES);
      }
      if (audio.state === "suspended" && !audioResting) audio.resume().catch(() => {});
    } catch (err) {
      audio = null;  // no sound: the game plays silently
    }
  }
  let audioResting = false;
  let audioStart = null, audioSamples = 0;  // the stream's clock

  // ---- settings ----

  function loadSettings() {
    try { return window.localStorage.getItem(SETTINGS_KEY) || ""; } catch (err) { return ""; }
  }
  function storeSettings(hex) {
    try { window.localStorage.setItem(SETTINGS_KEY, hex); } catch (err) { /* kept for this run only */ }
  }
  // The score file, as text (the program keeps it to its latest games).
  function loadScores() {
    try { return window.localStorage.getItem(SCORES_KEY) || ""; } catch (err) { return ""; }
  }
  function storeScores(text) {
    try { window.localStorage.setItem(SCORES_KEY, text); } catch (err) { /* kept for this run only */ }
  }
  let linkKept = false;
  function loadKept() {
    try { return window.sessionStorage.getItem(LINK_KEY) || ""; } catch (err) { return ""; }
  }
  function storeKept(text) {
    linkKept = !!text;
    try {
      if (text) window.sessionStorage.setItem(LINK_KEY, text);
      else window.sessionStorage.removeItem(LINK_KEY);
    } catch (err) { /* no storage: a reload starts afresh */ }
  }

  // ---- what the program asks of the page ----

  function finishWait() {
    const w = waiter;
    if (!w) return;
    waiter = null;
    if (w.timer !== null) clearTimeout(w.timer);
    w.resolve();
  }

  // Quick turns of the event loop without the timers' 4 ms floor.
  const channel = new MessageChannel();
  channel.port1.onmessage = () => { if (waiter && waiter.quick) finishWait(); };

  const korvoPage = {
    // The canvas's size in pixels as width * 65536 + height; 0 without one.
    openDisplay() {
      if (!canvas || !canvas.getContext) return 0;
      ctx2d = canvas.getContext("2d", { alpha: false });
      if (!ctx2d) return 0;
      stage.classList.add("playing");
      layout();
      displayOpen = true;
      return canvasW * 65536 + canvasH;
    },
    put(ptr, w, h, x, y, rw, rh) {
      const heap = instance.HEAPU8;
      if (!image || image.data.buffer !== heap.buffer || image.data.byteOffset !== ptr ||
          image.width !== w || image.height !== h)
        image = new ImageData(new Uint8ClampedArray(heap.buffer, ptr, w * h * 4), w, h);
      ctx2d.putImageData(image, 0, 0, x, y, rw, rh);
    },
    requestFrame() {
      if (frameRequested) return;
      frameRequested = true;
      requestAnimationFrame(() => {
        frameRequested = false;
        if (instance && running) instance._korvo_frame();
      });
    },
    nextEvent(out) {
      const ev = queue.shift();
      if (!ev) return 0;
      instance.HEAP32.set(ev, out >> 2);
      return ev[0];
    },
    wait(ms, wakeOnInput) {
      return new Promise((resolve) => {
        if (wakeOnInput && queue.length) { resolve(); return; }
        waiter = { resolve, wakeOnInput: !!wakeOnInput, timer: null, quick: false };
        waiter.finish = finishWait;
        if (ms === 0) {
          waiter.quick = true;
          channel.port2.postMessage(0);
        } else if (ms > 0) {
          waiter.timer = setTimeout(finishWait, ms);
        }
      });
    },
    // News from the link (hosts/web/web_link.cpp): the game looks at once.
    wake() { if (waiter) finishWait(); },
    console(text) {
      const clean = text.replace(/[\x07\r]/g, "");
      messageBox.textContent += clean;
      messageBox.hidden = !messageBox.textContent.trim();
    },
    // While the speaker is silent the sound card rests, and the script node
    // leaves the graph (a suspended graph still wakes the page now and then).
    audioRest(rest) {
      audioResting = rest;
      if (!audio) return;
      if (rest) {
        audio.suspend().catch(() => {});
        node.disconnect();
      } else {
        node.connect(audio.destination);
        audio.resume().catch(() => {});
      }
    },
    loadSettings,
    storeSettings,
    loadScores,
    storeScores,
    loadKept,
    storeKept,
    // Link play needs the network: 1 when the browser has one, else 0 and
    // the page says so.
    network() {
      if (navigator.onLine !== false) return 1;
      korvoPage.console(NO_NETWORK + "\n");
      return 0;
    },
    // Link play's code (korvo.deferred.wasm), fetched and compiled the first
    // time the game wants it: resolves to 1 when it is there, 0 when it could
    // not be had (asked for again next time).
    // Only a module of the running one's build joins it (a cache may hold
    // another's): its mark is checked, and once fetched anew.
    loadLink() {
      const build = (m) => {
        const s = WebAssembly.Module.customSections(m, "korvo-build")[0];
        return s ? new TextDecoder().decode(s) : "";
      };
      const get = (fresh) => fetch("korvo.deferred.wasm", { cache: fresh ? "reload" : "default" }).then((r) => {
        if (!r.ok) throw new Error(String(r.status));
        return WebAssembly.compileStreaming ? WebAssembly.compileStreaming(r)
          : r.arrayBuffer().then((b) => WebAssembly.compile(b));
      }).then((m) => compiled.then((main) => {
        if (build(m) && build(m) === build(main)) return m;
        if (fresh) throw new Error("link play's code is another build's");
        return get(true);
      }));
      if (!linkCode) linkCode = get(false).then((m) => { linkModule = m; return 1; }, () => { linkCode = null; return 0; });
      return linkCode;
    },
    ended(code) {
      running = false;
      ended = true;
      played = false;
      queue.length = 0;
      document.body.classList.add("ended");
      endedBox.hidden = false;
      endedBox.dataset.code = String(code);
      if (audio && !audioResting) korvoPage.audioRest(true);
    },
  };

  const NO_NETWORK = "Link play needs the network, and this device has none now: connect it, then try again.";

  // ---- loading, and what is said when it fails ----

  const FAILURES = {
    script: () => "The game's file korvo.js could not be loaded: check the network connection " +
      "(or whether something on this browser blocks the page's scripts), then press Retry.",
    missing: (status) => `The game's file korvo.wasm is missing from this site (the server answered ${status}): ` +
      "try again later or tell the site's keeper, then press Retry.",
    network: () => "The game's file korvo.wasm could not be downloaded: check the network connection, then press Retry.",
    damaged: () => "The game's file korvo.wasm arrived damaged, or this browser cannot run WebAssembly: " +
      "press Retry, or use an up-to-date browser.",
  };
  function failure(kind, status) {
    const err = new Error(FAILURES[kind](status));
    err.korvo = kind;
    return err;
  }

  function showProgress(got, total) {
    if (total && got <= total) {
      progressBar.value = Math.round(got * 100 / total);
      loadedText.textContent = progressBar.value + " %";
    } else {
      progressBar.removeAttribute("value");
      loadedText.textContent = got ? (got / 1048576).toFixed(1) + " MB" : "";
    }
  }

  function loadScript() {
    if (typeof createKorvo === "function") return Promise.resolve();
    return new Promise((resolve, reject) => {
      const old = document.getElementById("korvo-js");
      if (old) old.remove();
      const el = document.createElement("script");
      el.id = "korvo-js";
      el.src = "korvo.js";
      el.onload = () => (typeof createKorvo === "function" ? resolve() : reject(failure("script")));
      el.onerror = () => reject(failure("script"));
      document.head.appendChild(el);
    });
  }

  // korvo.wasm, compiled while it streams in, its bytes counted on the way.
  function compileWasm() {
    return fetch("korvo.wasm").catch(() => { throw failure("network"); }).then((r) => {
      if (!r.ok) throw failure("missing", r.status);
      const encoded = r.headers.get("Content-Encoding");
      const total = encoded && encoded !== "identity" ? 0 : Number(r.headers.get("Content-Length")) || 0;
      let body = r;
      if (r.body && window.ReadableStream) {
        const reader = r.body.getReader();
        let got = 0;
        body = new Response(new ReadableStream({
          pull(ctl) {
            return reader.read().then(({ done, value }) => {
              if (done) { ctl.close(); return; }
              got += value.byteLength;
              showProgress(got, total);
              ctl.enqueue(value);
            }, (err) => ctl.error(err));
          },
        }), { headers: { "Content-Type": "application/wasm" } });
      }
      const compile = WebAssembly.compileStreaming ? WebAssembly.compileStreaming(body)
        : body.arrayBuffer().then((b) => WebAssembly.compile(b));
      return compile.catch((err) => {
        throw err instanceof TypeError && /fetch|network/i.test(String(err.message)) ? failure("network") : failure("damaged");
      });
    });
  }

  function boot() {
    failureBox.hidden = true;
    loadingBox.hidden = false;
    showProgress(0, 0);
    if (!compiled) compiled = compileWasm();
    Promise.all([loadScript(), compiled]).then(() => {
      loadingBox.hidden = true;
      startRun();
      setTimeout(keepOffline, 500);
    }, (err) => {
      compiled = null;  // asked for again at the next try
      loadingBox.hidden = true;
      failureText.textContent = err && err.korvo ? err.message : FAILURES.damaged();
      failureBox.hidden = false;
      document.getElementById("retry").focus();
    });
  }
  document.getElementById("retry").addEventListener("click", boot);

  // ---- runs ----

  function startRun() {
    ended = false;
    played = false;
    endedBox.hidden = true;
    document.body.classList.remove("ended");
    messageBox.textContent = "";
    messageBox.hidden = true;
    queue.length = 0;
    image = null;
    audioResting = false;
    running = true;
    const mod = {
      korvoPage,
      noInitialRun: false,
      print: (t) => console.log(t),
      printErr: (t) => console.warn(t),
      onRuntimeInitialized() {
        if (audio) instance._korvo_audio_started(audio.sampleRate, AUDIO_FRAMES);
      },
    };
    // The compiled code is kept: a fresh run does not fetch it again.
    mod.instantiateWasm = (imports, receive) => {
      compiled.then((m) => WebAssembly.instantiate(m, imports).then((inst) => receive(inst, m)))
        .catch((err) => korvoPage.console("The game could not be loaded: " + err + "\n"));
      return {};
    };
    // The game calls into link play's code only after loadLink: its
    // module joins the running one here, at the first such call.
    mod.loadSplitModule = (file, imports) => {
      if (!linkModule) throw new Error("link play's code was used before it was loaded");
      return [new WebAssembly.Instance(linkModule, imports), linkModule];
    };
    instance = mod;
    displayOpen = false;
    createKorvo(mod);
  }

  endedBox.addEventListener("pointerdown", (e) => {
    e.preventDefault();
    unlockAudio();
    if (ended) startRun();
  });
  window.addEventListener("load", () => { layout(); if (canvas) canvas.focus({ preventScroll: true }); });

  // ---- the offline copy ----

  // sw.js keeps the site's files for play without a network. A new build
  // brings a new sw.js, which takes over once it has all the new files; a
  // page not yet played is then loaded again from the new build, so old
  // and new files never mix. A game in progress keeps what it loaded.
  // Set up once the game is loaded, so that it never competes with it.
  let offlineAsked = false;
  // The worker that served this page: a new build's may have taken over
  // already when keepOffline runs.
  const servedBy = "serviceWorker" in navigator ? navigator.serviceWorker.controller : null;
  function keepOffline() {
    if (offlineAsked || !("serviceWorker" in navigator) || !/^https?:$/.test(location.protocol)) return;
    offlineAsked = true;
    const newBuild = () => { if (servedBy && !played) location.reload(); };
    navigator.serviceWorker.addEventListener("controllerchange", newBuild);
    if (servedBy && navigator.serviceWorker.controller !== servedBy) newBuild();
    navigator.serviceWorker.register("sw.js", { updateViaCache: "none" }).catch(() => { /* plays online only */ });
  }

  layout();
  boot();
})();
