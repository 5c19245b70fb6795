// The SDL2 host: the window people play in, its keyboard and mouse, and the
// speaker through the sound card. This file is the host's events and waits;
// the window and picture are in window.*, the sound in sound.*.
#pragma once
#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "hosts/common/input_pacer.h"
#include "hosts/common/link_record.h"
#include "hosts/common/keymap.h"
#include "hosts/sdl/host_clock.h"
#include "hosts/sdl/sound.h"
#include "hosts/sdl/window.h"
#include "platform/host.h"

namespace korvo::sdl {

class SdlHost : public Host {
public:
    SdlHost();
    ~SdlHost() override;
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    uint64_t NowUs() override { return clock_.NowUs(); }
    void WaitUntil(uint64_t deadlineUs) override;
    void Idle() override;
    void Poll() override;
    bool OpenDisplay(std::string& why) override;
    void CloseDisplay() override;
    void Speaker(uint64_t tUs, unsigned hz) override { sound_.Speaker(tUs, hz); }
    void TimeOfDay(uint64_t nowUs, int& h, int& m, int& s, int& hundredths) override;
    void PointerWarped(int x, int y) override { window_.WarpPointer(x, y); }
    // A link game's record, in the player's data folder from KeepRecordsIn on.
    std::string KeptRecord() override { return record_.Load(); }
    void KeepRecord(const std::string& record) override { record_.Store(record); }
    std::string KeptRecordRefused() override { return record_.TakeRefusal(); }
    bool AsksToRejoin() override { return true; }
    void KeepRecordsIn(const std::string& dataDir) { record_.KeepIn(dataDir); }

    // Plays out what the speaker still has queued (bounded), then closes
    // the sound device. Also done by the destructor.
    void FinishSound() { sound_.Finish(); }
    void StartFullscreen(bool on) { window_.StartFullscreen(on); }
    // Any thread: ends the game's present wait so that it polls again (a
    // partner's message has come). Several in a row wake it once.
    void Wake();
    void StartStateChosen(bool chosen) { window_.StartStateChosen(chosen); }
    // The sound device's format once it is open; false without one.
    bool AudioFormat(int& rate, int& channels) { return sound_.Format(rate, channels); }

private:
    void Pump();
    void Handle(const SDL_Event& e);
    void HandleKey(const SDL_KeyboardEvent& k);
    // Hands the game what the pacer lets through now.
    void Deliver();

    HostClock clock_;
    SdlWindow window_{clock_};
    SdlSound sound_{clock_};

    common::InputPacer pacer_;
    common::KeyTranslator keys_;
    common::KeptLinkRecord record_;
    uint64_t lastPumpUs_ = 0;
    bool tracedIdle_ = false;
    const uint32_t wakeEvent_ = SDL_RegisterEvents(1);
    std::atomic<bool> wakePending_{false};
    bool woken_ = false;  // a wake taken from the queue since the last idle
    bool pointerAway_ = false;  // the system's pointer is outside the window
};

}  // namespace korvo::sdl
