// Keyboard decoding, the game's side of the mouse, the speaker cues.
#pragma once
#include <cstdint>

namespace korvo {

// Keyboard.
void ClearKeyFlags();
void ReadKeyFlags();
// One polling step's key read: when a key waits, click and decode it.
// Returns true when a key was read.
bool PollKey();
// Keys read so far (it only grows): whether the player pressed one since.
uint32_t KeysRead();

// Mouse.
extern const uint16_t HandShape[32];
extern const uint16_t HourglassShape[32];
void MouseInit();
void ShowPointer();
void HidePointer();
void SavePointerPos();
void SetPointerPos(int x, int y);
uint16_t MousePress();
void ConfinePointer(int mode);
void SetPointerShape(int hotX, int hotY, const uint16_t* shape);
void HandPointer();
void BusyPointer();
void WaitKeyOrClick();
// Read and drop one waiting keystroke, both bytes of an extended key.
void DiscardKey();

// Sound cues.
void Beep(unsigned hz, unsigned ms);
void SplashSound();
void HitSound();

}  // namespace korvo
