// Files named by UTF-8 paths, on every system. Windows' narrow file calls
// (fopen, and std::filesystem::path made from a std::string) read a name in
// the ANSI code page, so a folder with letters outside it (a user name with
// accents) could not be found; these go through the wide calls there.
#pragma once
#include <cstdio>
#include <filesystem>
#include <string>

namespace korvo {

// The path named by `utf8`.
std::filesystem::path FilePath(const std::string& utf8);

// std::fopen with a UTF-8 name. Also where the C library lacks it, "x" in
// the mode creates the file only when no file has that name.
std::FILE* OpenFile(const std::string& utf8, const char* mode);

}  // namespace korvo
