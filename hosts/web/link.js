// Link play on the page: "Play a friend" hosts a game through the relay
// (F9, then 1, as a player would type it), and the link to pass on is the
// page's address with the game's code after '#': opened, it joins at once.
// "Play anyone" asks the relay for anyone (F9, 3, then 1): it pairs the page
// with the game that has waited longest, or opens this one for the next;
// the button shows how many wait (the relay's /open, a count, never who).
//
// Copyright (c) 2026 the Korvo developers. MIT licence.
(function () {
  "use strict";
  const play = document.getElementById("friend-play");
  const share = document.getElementById("friend-share");
  const link = document.getElementById("friend-link");
  const copy = document.getElementById("friend-copy");
  if (!play || !share || !link) return;
  // Without this script (JavaScript off) there is no link play to offer.
  const friend = document.getElementById("friend");
  friend.hidden = false;
  // Beside the picture, never over it: where there is no room the button
  // stands aside (F9 and the Link key do the same); a link being offered
  // is shown all the same, but never over the picture's menu bar (its
  // title and menu lines, the top 31 of its 350): below it where it would be.
  const canvas = document.getElementById("screen");
  const MENU_BAR_END = 31 / 350;
  const meets = (a, b, bottom) => a.right > b.left && a.left < b.right && a.bottom > b.top && a.top < bottom;
  function place() {
    if (!canvas) return;
    friend.style.top = "";
    const c = canvas.getBoundingClientRect(), menuEnd = c.top + c.height * MENU_BAR_END;
    if (!share.hidden && meets(friend.getBoundingClientRect(), c, menuEnd))
      friend.style.top = Math.ceil(menuEnd + 6) + "px";
    // Each button on its own. "Play anyone" beside "Play a friend" where
    // that is clear of the picture, else under it, else aside.
    const anyone = document.getElementById("anyone-play");
    play.classList.toggle("away", meets(play.getBoundingClientRect(), c, c.bottom));
    if (anyone) {
      anyone.classList.remove("under");
      if (meets(anyone.getBoundingClientRect(), c, c.bottom)) anyone.classList.add("under");
      anyone.classList.toggle("away", meets(anyone.getBoundingClientRect(), c, c.bottom));
    }
  }
  window.addEventListener("resize", place);
  if (window.ResizeObserver && canvas) new ResizeObserver(place).observe(canvas);
  place();

  function key(code, key) {
    for (const type of ["keydown", "keyup"])
      window.dispatchEvent(new KeyboardEvent(type, { code, key, bubbles: true, cancelable: true }));
  }

  function press(...digits) {
    key("F9", "F9");
    for (const d of digits) key("Digit" + d, d);
    const c = document.getElementById("screen");
    if (c) c.focus({ preventScroll: true });
  }
  play.addEventListener("click", () => press("1"));
  const anyone = document.getElementById("anyone-play");
  const count = document.getElementById("anyone-count");
  if (anyone) anyone.addEventListener("click", () => press("3", "1"));
  // How many wait, now and then while the page is seen, when its relay is
  // its own site's (the game says so); nothing shown when the site does not
  // say (no network, a site that does not count them: asked no more).
  let counted = true;
  function look() {
    if (!count || !counted || window.korvoOwnRelay !== 1 || document.hidden) return;
    if (location.protocol.indexOf("http") !== 0 || navigator.onLine === false) return;
    fetch("/open", { cache: "no-store" })
      .then((r) => {
        if (r.status === 404) counted = false;
        return r.ok ? r.text() : "";
      })
      .then((t) => {
        const n = /^\d+\s*$/.test(t) ? parseInt(t, 10) : -1;
        count.textContent = n > 0 ? n + " waiting" : "";
        place();
      })
      .catch(() => { count.textContent = ""; });
  }
  look();
  setInterval(look, 10000);
  document.addEventListener("visibilitychange", look);
  if (copy) copy.addEventListener("click", () => {
    if (navigator.clipboard) navigator.clipboard.writeText(link.href).catch(() => {});
  });
  // The link is for the friend: followed in this tab it would join this
  // tab's own game. A click copies it instead.
  link.addEventListener("click", (e) => {
    e.preventDefault();
    if (copy) copy.click();
  });

  // A partner's link pasted into the address of a tab that already plays:
  // the game joins it, once the player agrees to leave a game under way.
  // (The game hands its part in as korvoLink.game while it runs.)
  let offered = "";
  window.addEventListener("hashchange", () => {
    const code = location.hash.replace(/^#/, "").toUpperCase();
    const game = window.korvoLink.game;
    if (!/^[A-Z0-9]{6}$/.test(code) || code === offered || !game) return;
    if (game.underway() && !window.confirm("Leave the game on this page and join your friend's game " + code + "?"))
      return;
    game.join();
    const c = document.getElementById("screen");
    if (c) c.focus({ preventScroll: true });
  });

  // What the game tells the page (hosts/web/web_link.cpp).
  window.korvoLink = {
    look,
    told(what, code) {
      if (what === "open") {
        share.hidden = true;
      } else if (what === "matched") {
        history.replaceState(null, "", location.href.replace(/#.*$/, "") + "#" + code);
      } else if (what === "room") {
        const url = location.href.replace(/#.*$/, "") + "#" + code;
        link.href = url;
        link.textContent = url;
        share.hidden = false;
        offered = code;
      } else if (what === "paired" || (what === "over" && code === offered)) {
        // In, or given up (Esc, a failure): the code is no longer to pass on.
        share.hidden = true;
        offered = "";
      }
      place();
    },
    game: null,
  };
})();
