/*
 * Writes the hosts' diagnostic lines to stderr; Trace itself does not ask TraceOn, so testing it
 * first is left to the caller.
 */
#include "hosts/common/trace.h"

#include <cstdio>
#include <cstdlib>

namespace korvo::common {

bool TraceOn() {
    // Read once, at the first call; an empty value counts as unset.
    static const bool on = [] {
        const char* t = std::getenv("KORVO_TRACE");
        return t && *t;
    }();
    return on;
}

void Trace(const std::string& line) {
    std::fprintf(stderr, "korvo-trace %s\n", line.c_str());
    std::fflush(stderr);
}

void TraceKeystroke(uint8_t ascii, uint8_t scan, bool stored) {
    Trace("keystroke ascii=" + std::to_string(ascii) + " scan=" + std::to_string(scan) + (stored ? "" : " dropped"));
}

}  // namespace korvo::common
