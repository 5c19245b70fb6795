// A page served through nginx over TLS (a certificate the test made, which
// Chromium trusts by its key alone) opens two WebSockets to the relay with
// wss://, pairs them and sends a frame each way.
"use strict";
const { chromium } = require("playwright-core");

(async () => {
  const [url, spki] = process.argv.slice(2);
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM,
    args: ["--no-sandbox", "--ignore-certificate-errors-spki-list=" + spki],
  });
  let ok = false;
  try {
    const page = await browser.newPage();
    const res = await page.goto(url);
    if (!res.ok()) throw new Error("the page: HTTP " + res.status());
    const got = await page.evaluate(async () => {
      const open = () => new Promise((resolve, reject) => {
        const ws = new WebSocket("wss://" + location.host + "/relay");
        ws.binaryType = "arraybuffer";
        const queue = [], waiting = [];
        ws.onmessage = (e) => {
          const m = typeof e.data === "string" ? e.data : "bin:" + new TextDecoder().decode(e.data);
          waiting.length ? waiting.shift()(m) : queue.push(m);
        };
        ws.next = () => new Promise((r) => (queue.length ? r(queue.shift()) : waiting.push(r)));
        ws.onopen = () => resolve(ws);
        ws.onerror = () => reject(new Error("wss connection failed"));
      });
      const host = await open();
      host.send("HOST");
      const room = await host.next();
      const guest = await open();
      guest.send("JOIN " + room.split(" ")[1]);
      const paired = [await guest.next(), await host.next()];
      host.send(new TextEncoder().encode("shot B7"));
      const shot = await guest.next();
      guest.send(new TextEncoder().encode("hit"));
      const answer = await host.next();
      return { protocol: location.protocol, room, paired, shot, answer };
    });
    console.log(JSON.stringify(got));
    ok = got.protocol === "https:" && /^ROOM [A-Z2-9]{6} /.test(got.room) &&
         got.paired.join() === "PAIRED,PAIRED" && got.shot === "bin:shot B7" && got.answer === "bin:hit";
  } catch (e) {
    console.log("FAIL: " + e.message);
  }
  await browser.close();
  console.log(ok ? "ok: a page over https paired two wss:// connections through nginx" : "FAIL: relay over wss");
  process.exit(ok ? 0 : 1);
})();
