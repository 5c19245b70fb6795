// The browser edition's files as the server hands them out: only regular
// files inside the site's folder, whatever the request's path says.
#pragma once
#include <string>

namespace korvo::server {

struct SiteFile {
    std::string Body;
    std::string Type;      // Content-Type
    std::string Encoding;  // "gzip", "br" or empty
};

// The file that `target` (a request's path, query and all) names under
// `root`, taking a compressed copy beside it (name.br, name.gz) where
// `acceptEncoding` allows it. False when there is no such file, or the path
// leaves the folder, or names anything but a regular file.
bool FindSiteFile(const std::string& root, const std::string& target, const std::string& acceptEncoding,
                  SiteFile& out);

// The path part of `target`, percent-decoded and checked: no "." or ".."
// segment, no NUL or backslash; "/" and a trailing "/" mean index.html.
// Empty when the path is refused.
std::string SitePath(const std::string& target);

}  // namespace korvo::server
