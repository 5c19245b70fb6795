#include "hosts/sdl/sound.h"

#include <algorithm>
#include <string>

#ifdef __linux__
#include <dlfcn.h>
#endif

namespace korvo::sdl {

namespace {

// Playback runs this far behind the platform clock, so that a change is
// always in the queue before its moment is rendered, even when the platform
// clock lags the host clock a little.
constexpr uint64_t kMinAudioLatencyUs = 45000;

#ifdef __linux__
// ALSA prints its failures to stderr itself; without a sound card that is
// only noise on the game's console.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
void SilenceAlsa() {
    using Setter = int (*)(AlsaErrorHandler);
    if (auto set = reinterpret_cast<Setter>(dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler"))) set(QuietAlsa);
}
#else
void SilenceAlsa() {}
#endif

}  // namespace

void SdlSound::Start() {
    if (state_ != None) return;
    state_ = Opening;
    opener_ = std::thread([this] { Open(); });
}

void SdlSound::JoinOpener() {
    if (opener_.joinable()) opener_.join();
}

void SdlSound::Open() {
    SilenceAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (TraceOn()) Trace(std::string("audio none: ") + SDL_GetError());
        state_ = Failed;
        return;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    // 10 ms buffers: drivers that pace themselves in whole milliseconds
    // (SDL's disk writer) then keep to the clock.
    want.samples = 480;
    want.callback = &SdlSound::Callback;
    want.userdata = this;
    dev_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                               SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE |
                                   SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (!dev_) {
        // No sound card: the game plays silently.
        if (TraceOn()) Trace(std::string("audio none: ") + SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        state_ = Failed;
        return;
    }
    channels_ = std::max<int>(1, have.channels);
    mono_.assign(std::max<int>(have.samples, 256), 0);
    uint64_t bufferUs = uint64_t(have.samples) * 1000000u / uint64_t(std::max(have.freq, 1));
    synth_.Start(have.freq, std::max<uint64_t>(kMinAudioLatencyUs, 2 * bufferUs + 15000));
    if (TraceOn())
        Trace(std::string("audio driver=") + SDL_GetCurrentAudioDriver() + " rate=" + std::to_string(have.freq) +
              " format=s16 channels=" + std::to_string(have.channels) + " samples=" + std::to_string(have.samples));
    state_ = Up;
    SDL_PauseAudioDevice(dev_, 0);
}

bool SdlSound::Format(int& rate, int& channels) {
    JoinOpener();
    if (state_ != Up) return false;
    rate = synth_.Rate();
    channels = channels_;
    return true;
}

void SdlSound::Callback(void* self, Uint8* stream, int len) {
    auto* s = static_cast<SdlSound*>(self);
    auto* out = reinterpret_cast<int16_t*>(stream);
    int channels = s->channels_;
    int frames = len / int(sizeof(int16_t)) / channels;
    uint64_t now = s->clock_.NowUs();
    int chunk = int(s->mono_.size());
    for (int done = 0; done < frames;) {
        int n = std::min(chunk, frames - done);
        // Each chunk is stamped with the clock time of its place in the buffer.
        uint64_t at = now + uint64_t(done) * 1000000u / uint64_t(s->synth_.Rate());
        s->synth_.Render(s->mono_.data(), n, at);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c) out[(done + i) * channels + c] = s->mono_[i];
        done += n;
    }
}

void SdlSound::Speaker(uint64_t tUs, unsigned hz) {
    // While the device is still opening, changes queue up and play late.
    int state = state_;
    if (state != Up && state != Opening) return;
    used_ = true;
    if (paused_ && state == Up) {
        SDL_PauseAudioDevice(dev_, 0);
        paused_ = false;
    }
    lastHz_ = hz;
    synth_.Change(tUs, hz);
}

void SdlSound::RestWhenSilent() {
    // A running device renders silence all the time; while the game waits
    // for input and the last tone is long played, let it rest.
    if (paused_ || state_ != Up || lastHz_ != 0) return;
    if (clock_.NowUs() < synth_.DrainedByUs() + 1000000) return;
    SDL_PauseAudioDevice(dev_, 1);
    paused_ = true;
}

void SdlSound::Finish() {
    JoinOpener();
    if (state_ != Up) return;
    if (used_) {
        // Let the last cue (the Exit command's beep) be heard.
        uint64_t until = std::min(synth_.DrainedByUs(), clock_.NowUs() + 300000);
        while (clock_.NowUs() < until) SDL_Delay(5);
    }
    SDL_CloseAudioDevice(dev_);
    dev_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    state_ = None;
}

}  // namespace korvo::sdl
