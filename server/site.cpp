/*
 * Finds the file for a request target under the site's root and loads it, preferring a compressed
 * copy beside it. FindSiteFile drives the rest: SitePath decodes and checks the target as text,
 * the resolved path must then lie under the root, and a .br, a .gz and the plain file are tried in
 * turn. An empty path from SitePath means refused. No state is kept between calls.
 */
#include "server/site.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace korvo::server {

namespace {

constexpr long long kMaxFileBytes = 32LL << 20;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const char* TypeOf(const std::string& path) {
    struct Ext { const char* ext; const char* type; };
    static const Ext kTypes[] = {
        {".html", "text/html; charset=utf-8"},  {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},    {".wasm", "application/wasm"},
        {".svg", "image/svg+xml"},              {".png", "image/png"},
        {".json", "application/json"},          {".webmanifest", "application/manifest+json"},
        {".txt", "text/plain; charset=utf-8"},  {".ico", "image/x-icon"},
    };
    for (const Ext& e : kTypes) {
        const std::string ext = e.ext;
        // The length test keeps the subtraction from wrapping round on a name shorter than the
        // extension.
        if (path.size() >= ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0) return e.type;
    }
    return "application/octet-stream";
}

// Whether an Accept-Encoding header takes `coding` ("gzip;q=0" refuses it).
bool Accepts(const std::string& header, const std::string& coding) {
    size_t start = 0;
    while (start <= header.size()) {
        size_t end = header.find(',', start);
        if (end == std::string::npos) end = header.size();
        std::string item = header.substr(start, end - start);
        start = end + 1;
        const size_t semi = item.find(';');
        std::string name = item.substr(0, semi);
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        if (name != coding) continue;
        if (semi == std::string::npos) return true;
        // Without a weight the coding is taken; "br;q=0.5" is taken too, "gzip;q=0.0" is not.
        const size_t q = item.find("q=", semi);
        return q == std::string::npos || std::strtod(item.c_str() + q + 2, nullptr) > 0;
    }
    return false;
}

bool ReadRegular(const std::filesystem::path& p, std::string& out) {
    struct stat st {};
    // Checked before opening, so that a directory or a device is turned down unread. A file of
    // exactly 32 MiB still passes.
    if (stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) return false;
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return bool(in) || in.eof();
}

}  // namespace

// The query is cut off before decoding, and a folder stands for its index page: "/docs/?v=2" gives
// "docs/index.html".
std::string SitePath(const std::string& target) {
    std::string raw = target.substr(0, target.find_first_of("?#"));
    if (raw.empty() || raw[0] != '/') return {};
    std::string path;
    // Decoding comes before the segment check, so that "%2e%2e" is seen as ".." and refused. It
    // runs once: "%252e" becomes the plain name "%2e".
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%') {
            if (i + 2 >= raw.size()) return {};
            const int hi = HexValue(raw[i + 1]), lo = HexValue(raw[i + 2]);
            if (hi < 0 || lo < 0) return {};
            path += char(hi * 16 + lo);
            i += 2;
        } else {
            path += raw[i];
        }
    }
    // A zero byte would end the name early in stat, and some systems take a backslash as a
    // separator.
    if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) return {};
    if (path.back() == '/') path += "index.html";
    // Every segment a plain name.
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string seg = path.substr(start, end - start);
        if (seg.empty() || seg == "." || seg == "..") return {};
        start = end + 1;
    }
    return path.substr(1);
}

bool FindSiteFile(const std::string& root, const std::string& target, const std::string& acceptEncoding,
                  SiteFile& out) {
    const std::string rel = SitePath(target);
    if (rel.empty()) return false;
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::canonical(root, ec);
    if (ec) return false;
    // The file need not exist for this to succeed, so a compressed copy can be served without the
    // plain file.
    const std::filesystem::path file = std::filesystem::weakly_canonical(base / rel, ec);
    if (ec) return false;
    // A link inside the site that leads out of it is not followed.
    const std::string b = base.string() + "/", f = file.string();
    // The slash added to the root keeps a neighbour such as "/srv/site-old" from passing as inside
    // "/srv/site".
    if (f.compare(0, b.size(), b) != 0) return false;
    // Taken from the name asked for, so app.js.br still goes out as JavaScript.
    out.Type = TypeOf(rel);
    out.Encoding.clear();
    // This order decides, not the weights: "gzip, br;q=0.5" tries br first.
    for (const char* coding : {"br", "gzip"}) {
        if (!Accepts(acceptEncoding, coding)) continue;
        const std::string ext = std::string(".") + (std::string(coding) == "br" ? "br" : "gz");
        if (ReadRegular(f + ext, out.Body)) {
            out.Encoding = coding;
            return true;
        }
    }
    return ReadRegular(file, out.Body);
}

}  // namespace korvo::server
