// The hosts' diagnostic trace. With the environment variable KORVO_TRACE
// set, a host writes timing lines ("korvo-trace ...") to stderr: presents,
// the first wait for input, key-to-present latency, every keystroke handed
// to the game, the sound device. A diagnostic of the host, not a setting
// of the game; the tests read it.
#pragma once
#include <cstdint>
#include <string>

namespace korvo::common {

bool TraceOn();
void Trace(const std::string& line);
// "keystroke ascii=97 scan=30", and " dropped" when the keyboard buffer
// was full (the form of hosts/common/input_pacer.h's KeystrokeNote).
void TraceKeystroke(uint8_t ascii, uint8_t scan, bool stored);

}  // namespace korvo::common
