// A static server for the browser edition's folder on 127.0.0.1, on a
// free port: what any static web host does, and nothing more. Like a host
// set up as the README says, it answers with a file's .br or .gz beside it
// when the browser takes that encoding. `serve(dir, { onRequest })` lets a
// test see each request, or answer it itself (return true).
"use strict";
const fs = require("fs");
const http = require("http");
const path = require("path");

const TYPES = {
  ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css",
  ".wasm": "application/wasm", ".svg": "image/svg+xml", ".png": "image/png",
  ".webmanifest": "application/manifest+json",
};

function serve(dir, options = {}) {
  const root = path.resolve(dir);
  const server = http.createServer((req, res) => {
    let p;
    try { p = decodeURIComponent(new URL(req.url, "http://x").pathname); } catch (e) { p = "/"; }
    if (p.endsWith("/")) p += "index.html";
    if (options.onRequest && options.onRequest(p, req, res)) return;
    // As korvo-server: the number of games open to anyone (none here).
    if (p === "/open") { res.writeHead(200, { "Content-Type": "text/plain" }); res.end("0\n"); return; }
    const file = path.join(root, path.normalize(p));
    if (!file.startsWith(root + path.sep)) { res.writeHead(403); res.end(); return; }
    const accepts = String(req.headers["accept-encoding"] || "");
    const encodings = [["br", ".br"], ["gzip", ".gz"]].filter(([e]) => accepts.includes(e));
    const tryNext = (i) => {
      const [enc, ext] = encodings[i] || [null, ""];
      fs.readFile(file + ext, (err, data) => {
        if (err && enc) { tryNext(i + 1); return; }
        if (err) { res.writeHead(404); res.end(); return; }
        const head = { "Content-Type": TYPES[path.extname(file)] || "application/octet-stream", "Vary": "Accept-Encoding" };
        if (enc) head["Content-Encoding"] = enc;
        res.writeHead(200, head);
        res.end(data);
      });
    };
    tryNext(0);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

module.exports = { serve };
