// A bare host for unit tests that call routines directly on the test's own
// thread: a virtual clock that jumps, a speaker log, no input of its own.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "hosts/headless.h"
#include "hosts/virtual_host.h"
#include "platform/console.h"
#include "platform/host.h"

namespace korvo::test {

// The platform at power-on over a virtual clock, the time of day at noon.
class FakeHost : public VirtualHost {
public:
    FakeHost() {
        startHundredths = 12 * 360000;
        ResetGameState();
        PlatformReset(this);
    }
};

}  // namespace korvo::test
