// What the player's files' code for each kind of system shares
// (platform/files_posix.cpp, platform/files_win32.cpp, each built only for
// its own): the limits, and the names of temporary and kept files.
#pragma once
#include <cstddef>
#include <ctime>
#include <string>

namespace korvo {

// A file's old bytes are read back for an in-place rewrite only up to this;
// a larger file is not rewritten in place.
constexpr size_t kInPlaceLimit = size_t(1) << 24;
// A temporary file of ours older than this belongs to no save in progress.
constexpr time_t kLeftoverAgeS = 3600;

// Temporary files are named "<file>.<pid>-<n>.tmp".
std::string TemporaryName(const std::string& file, unsigned long pid, unsigned serial);

// "<base>.<pid>-<n>.tmp": one of ours, made by process `pid`.
bool OurTemporary(const std::string& name, const std::string& base, unsigned long& pid);

// The name the old file is kept under: `wanted`, or "<wanted>-2", "-3"...
// the first that names nothing. Empty when every one is taken.
template <typename Exists>
std::string FreeName(const std::string& wanted, Exists exists) {
    for (int n = 1; n <= 99; ++n) {
        const std::string name = n == 1 ? wanted : wanted + "-" + std::to_string(n);
        if (!exists(name)) return name;
    }
    return {};
}

}  // namespace korvo
