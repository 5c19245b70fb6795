// The speaker cues. They play synchronously, like everything on the PC.
#include "core/game_state.h"
#include "input/input.h"
#include "platform/console.h"

namespace korvo {

// With sound off this returns at once, without the pause; the two cues below wait 400 ms instead.
void Beep(unsigned hz, unsigned ms) {
    if (!GameState.SoundOn) return;
    Sound(hz);
    Delay(ms);
    NoSound();
}

void SplashSound() {
    if (!GameState.SoundOn) {
        Delay(400);
        return;
    }
    // No Delay between steps: the sweep lasts as long as its 4001 Sound calls take.
    for (unsigned f = 1000; f <= 5000; ++f) Sound(f);
    NoSound();
    Delay(200);
}

void HitSound() {
    if (!GameState.SoundOn) {
        Delay(400);
        NoSound();
        return;
    }
    // 381 steps here, 600 ms of warble and the last 100 ms make about 1.08 seconds.
    for (unsigned f = 20; f <= 400; ++f) {
        Sound(f);
        Delay(1);
    }
    for (int i = 0; i < 300; ++i) {
        Sound(20);
        Delay(1);
        Sound(80);
        Delay(1);
    }
    Delay(100);
    NoSound();
}

}  // namespace korvo
