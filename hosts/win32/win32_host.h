// The Windows host: korvo.exe. The game runs on a thread of its own and
// talks to the platform; this class is what the platform sees of Windows on
// that thread. The window (window.*) runs on the main thread, the speaker
// (sound.*) on a third; bridge.h is what passes between them.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/common/input_pacer.h"
#include "hosts/common/link_record.h"
#include "hosts/win32/bridge.h"
#include "hosts/win32/clock.h"
#include "hosts/win32/sound.h"
#include "hosts/win32/window.h"
#include "platform/host.h"

namespace korvo::win32 {

class WinHost : public Host {
public:
    WinHost(Bridge& bridge, WinWindow& window, WinSound& sound, const WinClock& clock);
    ~WinHost() override;
    WinHost(const WinHost&) = delete;
    WinHost& operator=(const WinHost&) = delete;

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
    // A windowed program has no console: the text is kept for a message box.
    void ConsoleWrite(const std::string& text) override;
    const std::string& ConsoleText() const { return console_; }

private:
    // Hands what the window thread passed over to the platform, the
    // buttons paced.
    void Drain();
    bool FrameWanted() const { return window_.IsOpen() && window_.Pacer().Wanted(); }
    uint64_t NextFrameUs() const { return window_.Pacer().NextUs(); }
    void HandFrame();
    // Sleeps until platform time `us` (UINT64_MAX: no limit) or input.
    void Sleep(uint64_t us);

    Bridge& bridge_;
    WinWindow& window_;
    WinSound& sound_;
    const WinClock& clock_;
    HANDLE timer_ = nullptr;
    bool preciseTimer_ = false;
    std::vector<uint8_t> frame_;
    common::InputPacer pacer_;
    bool pointerAway_ = false;  // the system's pointer is outside the window
    std::string console_;
    common::KeptLinkRecord record_;
};

}  // namespace korvo::win32
