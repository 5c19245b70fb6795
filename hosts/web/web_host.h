// The browser host: the game compiled to WebAssembly in a web page. The
// picture goes onto the page's canvas, the keys, mouse and touches come from
// the page's listeners (hosts/web/page.js), the speaker plays through Web
// Audio, and the settings file is kept in the browser's local storage.
//
// The game runs on the page's own thread. Whenever it waits (a Delay, a
// polling loop with nothing to do) the host hands control back to the
// browser (ASYNCIFY) and the game resumes on a timer or on the next input
// event; a game waiting for input keeps no timer running at all.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/common/frame_pacer.h"
#include "hosts/common/input_pacer.h"
#include "hosts/common/keymap.h"
#include "hosts/common/scaler.h"
#include "hosts/common/speaker.h"
#include "hosts/common/speaker_device.h"
#include "platform/host.h"

namespace korvo::web {

class WebHost : public Host {
public:
    WebHost();

    uint64_t NowUs() override;
    void WaitUntil(uint64_t deadlineUs) override;
    void Idle() override;
    void Poll() override;
    bool OpenDisplay(std::string& why) override;
    void CloseDisplay() override;
    void Speaker(uint64_t tUs, unsigned hz) override;
    void TimeOfDay(uint64_t nowUs, int& h, int& m, int& s, int& hundredths) override;
    void ConsoleWrite(const std::string& text) override;
    // A page knows no user name (the runtime's USER is its own invention).
    std::string UserName() override { return {}; }
    // A link game's record, in the tab's session storage: a reload keeps
    // it, a closed tab does not (hosts/web/page.js).
    std::string KeptRecord() override;
    void KeepRecord(const std::string& record) override;

    // The settings file's folder, filled from the browser's storage.
    static std::string ProgramDir();
    static void LoadStoredSettings();
    // Hands a changed settings file to the browser's storage.
    void StoreSettingsWhenChanged();
    // The score file: from the browser's storage at the start, and back to
    // it after every game, kept to the latest kKeptGames.
    static constexpr unsigned kKeptGames = 10000;
    static void LoadStoredScores();
    static void StoreScores(const std::string& path);

    // From the page's audio callback: `n` samples for the sound card, the
    // first of them at clock time `atUs` in the card's stream.
    const int16_t* RenderAudio(int n, uint64_t atUs);
    void AudioStarted(int rate, int bufferFrames);
    // At exit: lets the last cue play out, then lets the sound card go.
    void FinishSound();
    // A key press from the page: what it asks for (KeyDecision::Kind), the
    // number of keystrokes, then each one's ASCII byte and scan code.
    const int32_t* KeyEvent(const char* code, const char* key, int mods, bool repeat);
    // The page's animation frame, and a new size of the canvas in pixels.
    void FrameDue();
    void Resized(int w, int h);

private:
    void Pump();
    void Deliver();
    void Handle(const int32_t* ev);
    bool FrameWanted() const;
    // Frames are drawn in the page's animation frame, and only when the
    // screen or the pointer changed: one request at a time.
    void RequestFrame();
    void Present();
    void Reconfigure(int w, int h);

    bool displayOpen_ = false;
    bool full_ = true;
    common::SharpScaler scaler_;
    std::vector<uint8_t> frame_;
    std::vector<uint32_t> pixels_;
    int outW_ = 0, outH_ = 0;
    // The page's animation frame comes once per refresh.
    common::FramePacer frames_;
    bool frameRequested_ = false;

    common::InputPacer pacer_;
    bool pointerAway_ = false;  // the mouse is outside the picture
    common::KeyTranslator keys_;

    // The page's Web Audio as the speaker's device: it opens when the
    // browser lets the page play, and rests by leaving the audio graph.
    struct PageSound : common::SpeakerDriver {
        int rate = 0, bufferFrames = 0;
        bool resting = false;
        uint64_t lastEndUs = 0;  // clock time the last rendered sample plays at
        bool Open(int& rate, uint64_t& bufferUs) override;
        void Close() override;
        uint64_t QueuedSamples() override;
        // The page's audio callback runs on the game's own thread, between
        // its steps, which may take a while: the changes need more time to
        // be queued before their moment.
        uint64_t MinLeadUs() const override { return 60000; }
    };
    common::SpeakerSynth synth_;
    PageSound sound_;
    common::SpeakerDevice device_{sound_, synth_};
    unsigned lastHz_ = 0;
    std::vector<int16_t> audioBuf_;

    std::string storedSettings_;
};

}  // namespace korvo::web
