// The relay a Node developer would write first, on the ws package: the same
// lines (HOST, JOIN, PAIRED) and forwarding, with nothing else. Only for
// bench_relay.sh, to put korvo-server's figures beside.
"use strict";
const { WebSocketServer } = require("ws");
const crypto = require("crypto");
const ALPHABET = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
const rooms = new Map();
const wss = new WebSocketServer({ host: "127.0.0.1", port: 0, path: "/relay", maxPayload: 512 });
wss.on("listening", () => console.error("ws relay on port " + wss.address().port));
wss.on("connection", (ws) => {
  ws.on("message", (data, isBinary) => {
    if (isBinary) { if (ws.partner) ws.partner.send(data, { binary: true }); return; }
    const [word, code] = data.toString().split(" ");
    if (word === "HOST") {
      let c = "";
      for (const b of crypto.randomBytes(6)) c += ALPHABET[b % ALPHABET.length];
      rooms.set(c, ws);
      ws.room = c;
      ws.send("ROOM " + c + " key");
    } else if (word === "JOIN" && rooms.has(code)) {
      const host = rooms.get(code);
      rooms.delete(code);
      host.partner = ws; ws.partner = host;
      host.send("PAIRED"); ws.send("PAIRED");
    } else ws.send("NOROOM");
  });
  ws.on("close", () => { if (ws.room) rooms.delete(ws.room); if (ws.partner) ws.partner.close(); });
});
