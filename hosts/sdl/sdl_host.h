// The SDL2 host: the window people play in, its keyboard and mouse, and the
// speaker through the sound card.
//
// The picture is scaled on the CPU ("sharp bilinear", see scaler.h) and
// shown through the window's own surface, which needs no OpenGL: start-up
// stays quick and memory small on a machine without a GPU.
//
// With the environment variable KORVO_TRACE set, the host writes timing
// lines ("korvo-trace ...") to stderr: presents, the first wait for input,
// key-to-present latency and the audio format. A diagnostic of the host, not
// a setting of the game.
#pragma once
#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "hosts/common/scaler.h"
#include "hosts/common/speaker.h"
#include "platform/host.h"

namespace korvo::sdl {

class SdlHost : public Host {
public:
    SdlHost();
    ~SdlHost() override;
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    uint64_t NowUs() override;
    void WaitUntil(uint64_t deadlineUs) override;
    void Idle() override;
    void Poll() override;
    bool OpenDisplay(std::string& why) override;
    void CloseDisplay() override;
    void Speaker(uint64_t tUs, unsigned hz) override;
    void TimeOfDay(uint64_t nowUs, int& h, int& m, int& s, int& hundredths) override;
    void PointerWarped(int x, int y) override;

    // Plays out what the speaker still has queued (bounded), then closes
    // the sound device. Also done by the destructor.
    void FinishSound();
    // The sound device's format once it is open; false without one.
    bool AudioFormat(int& rate, int& channels);

private:
    void Pump();
    bool Offer(const SDL_Event& e);
    void Handle(const SDL_Event& e);
    void HandleKey(const SDL_KeyboardEvent& k);
    void HandleText(const char* utf8);
    void ToggleFullscreen();
    void Push(uint8_t ascii, uint8_t scan);

    // Window pixels <-> screen pixels through the letterbox.
    bool Geometry(double& sx, double& sy, SDL_Rect& d);
    void WindowToScreen(int wx, int wy, int& x, int& y);
    void ScreenToWindow(int x, int y, int& wx, int& wy);

    bool FrameWanted() const;
    uint64_t NextPresentUs() const { return lastPresentUs_ + frameIntervalUs_; }
    // Sends the changed part of the picture. With a deadline (inside a
    // Delay), only when that can be done before it.
    bool Present(uint64_t deadlineUs);
    bool SetUpSurface();
    void SleepUntil(uint64_t us);

    // The sound device opens on a thread of its own: some systems take a
    // tenth of a second to find out there is no sound server.
    void OpenAudio();
    void JoinAudioOpener();
    static void AudioCallback(void* self, Uint8* stream, int len);

    void Trace(const std::string& line);
    static uint64_t WallUs();

    SDL_Window* window_ = nullptr;
    SDL_Surface* surface_ = nullptr;  // the window's, or a 32-bit stand-in
    SDL_Surface* staging_ = nullptr;  // when the window's is not 32-bit
    bool videoUp_ = false;
    bool fullscreen_ = false;
    int windowedW_ = 640, windowedH_ = 480;
    bool surfaceStale_ = true;
    bool wholeWindow_ = false;  // borders too: after a resize or an expose
    SDL_Rect dest_{0, 0, 0, 0};  // scaled picture inside the surface
    common::SharpScaler scaler_;
    std::vector<uint8_t> frame_;
    uint64_t presentedGen_ = ~uint64_t(0);
    uint64_t lastPresentUs_ = 0;
    uint64_t frameIntervalUs_ = 16667;
    // What a present costs: fixed part and part per pixel (recent worst).
    double presentFixedUs_ = 300;
    double presentNsPerPixel_ = 3;
    std::vector<SDL_Rect> sdlRects_;
    SDL_Event held_{};
    bool holding_ = false;
    uint64_t lastPumpUs_ = 0;
    int pollsSinceButton_ = 1000;
    bool swallowText_ = false;
    uint8_t textScan_ = 0;  // scan code of the key that is typing

    enum AudioState { AudioNone, AudioOpening, AudioUp, AudioFailed };
    std::atomic<int> audioState_{AudioNone};
    std::thread audioOpener_;
    SDL_AudioDeviceID audioDev_ = 0;
    int audioChannels_ = 1;
    std::vector<int16_t> mono_;
    common::SpeakerSynth synth_;
    bool soundUsed_ = false;
    bool audioPaused_ = false;  // the device rests while the speaker is silent
    unsigned lastHz_ = 0;
    void RestAudioWhenSilent();

    uint64_t clockBase_ = 0;
    uint64_t wallBase_ = 0;

    bool trace_ = false;
    bool tracedIdle_ = false;
    uint64_t lastPresentWall_ = 0;
    uint64_t firstPresentWall_ = 0;
    uint64_t keyArrivalUs_ = 0;  // a key waits for its picture (trace only)
    uint64_t keyArrivalGen_ = 0;
};

}  // namespace korvo::sdl
