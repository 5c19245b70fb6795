#include "hosts/sdl/sound.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#ifdef __linux__
#include <dlfcn.h>
#endif

namespace korvo::sdl {

namespace {

// A device that asks for more than this many times real time (after a
// second's worth of head start) waits for nothing, like ALSA's null PCM:
// its thread would spin a core, so the game plays silently instead.
constexpr uint64_t kRunawayFactor = 4;
// The first buffers of a freshly opened device are silence.
constexpr uint64_t kLeadInUs = 25000;
// How often the sound thread looks at an open device; a resting one it
// leaves alone until the speaker sounds.
constexpr auto kWatchEvery = std::chrono::milliseconds(50);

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
    if (started_) return;
    started_ = true;
    {
        std::lock_guard<std::mutex> lock(mu_);
        tried_ = wake_ = quit_ = false;
    }
    device_.Begin();
    worker_ = SDL_CreateThread(
        [](void* self) {
            static_cast<SdlSound*>(self)->Run();
            return 0;
        },
        "korvo-sound", this);
    if (!worker_) {
        if (TraceOn()) Trace(std::string("audio none: ") + SDL_GetError());
        device_.Fail();
        std::lock_guard<std::mutex> lock(mu_);
        tried_ = true;
    }
}

void SdlSound::JoinOpener() {
    if (!started_) return;
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return tried_; });
}

bool SdlSound::Open(int& rate, uint64_t& bufferUs) {
    const uint64_t t0 = clock_.NowUs();
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    // 10 ms buffers: drivers that pace themselves in whole milliseconds
    // (SDL's disk writer) then keep to the clock. The sample count is not
    // allowed to change, SDL converts instead: SDL 2.26 rounds a count that
    // is not a power of two up for drivers that need one (the dummy driver)
    // but keeps the work buffer of the count asked for, and its callback
    // then writes past the end of it.
    want.samples = 480;
    want.callback = &SdlSound::Callback;
    want.userdata = this;
    dev_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                               SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (!dev_) {
        if (TraceOn()) Trace(std::string("audio none: ") + SDL_GetError());
        return false;
    }
    if (const char* d = SDL_GetCurrentAudioDriver()) driver_ = d;
    // A file writer costs nothing to keep, and opening it again would
    // start the file again.
    mayRest_ = driver_ != "disk";
    rate_ = std::max(have.freq, 1);
    channels_ = std::max<int>(1, have.channels);
    mono_.assign(std::max<int>(have.samples, 256), 0);
    bufferUs_ = uint64_t(have.samples) * 1000000u / uint64_t(rate_);
    rate = rate_;
    bufferUs = bufferUs_;
    frames_ = 0;
    runaway_ = false;
    openedUs_ = clock_.NowUs();
    openTookUs_ = openedUs_ - t0;
    if (TraceOn()) {
        if (opens_ == 0)
            Trace("audio driver=" + driver_ + " rate=" + std::to_string(rate_) +
                  " format=s16 channels=" + std::to_string(channels_) +
                  " samples=" + std::to_string(mono_.size()) + " open-us=" + std::to_string(openTookUs_));
        else
            Trace("audio reopen open-us=" + std::to_string(openTookUs_));
    }
    ++opens_;
    return true;
}

void SdlSound::Play() { SDL_PauseAudioDevice(dev_, 0); }

void SdlSound::Close() {
    if (!dev_) return;
    SDL_CloseAudioDevice(dev_);
    dev_ = 0;
}

uint64_t SdlSound::QueuedSamples() {
    // SDL's callback does not say how much the server still holds: the last
    // buffer handed over and 20 ms more on its way to the speaker.
    return (bufferUs_ + 20000) * uint64_t(rate_) / 1000000u;
}

void SdlSound::Run() {
    SilenceAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        // No sound card: the game plays silently.
        if (TraceOn()) Trace(std::string("audio none: ") + SDL_GetError());
        device_.Fail();
    } else {
        device_.Turn(clock_.NowUs());
    }
    {
        std::lock_guard<std::mutex> lock(mu_);
        tried_ = true;
    }
    cv_.notify_all();

    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
        const common::SpeakerDevice::State state = device_.Now();
        if (state == common::SpeakerDevice::Failed) break;
        if (state == common::SpeakerDevice::Up)
            cv_.wait_for(lock, kWatchEvery, [this] { return quit_ || runaway_; });
        else if (state != common::SpeakerDevice::Opening)
            cv_.wait(lock, [this] { return quit_ || wake_; });
        if (quit_) break;
        wake_ = false;
        lock.unlock();
        if (runaway_) {
            device_.Fail();
            if (TraceOn()) Trace("audio device " + driver_ + " runs faster than real time: silent");
        } else if (device_.Turn(clock_.NowUs()) != common::SpeakerDevice::Up && state == common::SpeakerDevice::Up) {
            if (TraceOn()) Trace("audio rest");
        }
        lock.lock();
    }
    lock.unlock();
    device_.Stop();
    if (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlSound::Format(int& rate, int& channels) {
    JoinOpener();
    const auto state = device_.Now();
    if (state != common::SpeakerDevice::Up && state != common::SpeakerDevice::Resting) return false;
    rate = rate_;
    channels = channels_;
    return true;
}

void SdlSound::Callback(void* self, Uint8* stream, int len) {
    auto* s = static_cast<SdlSound*>(self);
    auto* out = reinterpret_cast<int16_t*>(stream);
    int channels = s->channels_;
    int frames = len / int(sizeof(int16_t)) / channels;
    uint64_t now = s->clock_.NowUs();
    if (s->runaway_) {
        std::memset(stream, 0, size_t(len));
        return;
    }
    s->frames_ += uint64_t(frames);
    uint64_t elapsed = now - s->openedUs_;
    if (s->frames_ > uint64_t(s->rate_) * (1000000 + kRunawayFactor * elapsed) / 1000000) {
        s->runaway_ = true;
        s->cv_.notify_all();
        std::memset(stream, 0, size_t(len));
        return;
    }
    if (elapsed < kLeadInUs) {
        // On a busy machine ALSA's Pulse plugin was heard to play the first
        // buffers of a fresh stream more than once (a click 33 ms long):
        // let those be silence. The waiting change still starts on time,
        // the device runs 45 ms behind the game.
        std::memset(stream, 0, size_t(len));
        return;
    }
    uint64_t starts = TraceOn() ? s->synth_.ToneStarts() : 0;
    int chunk = int(s->mono_.size());
    for (int done = 0; done < frames;) {
        int n = std::min(chunk, frames - done);
        // Each chunk is stamped with the clock time of its place in the buffer.
        uint64_t at = now + uint64_t(done) * 1000000u / uint64_t(s->rate_);
        s->synth_.Render(s->mono_.data(), n, at);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c) out[(done + i) * channels + c] = s->mono_[i];
        done += n;
    }
    if (TraceOn() && s->synth_.ToneStarts() != starts)
        Trace("audio tone-start latency-us=" + std::to_string(s->synth_.LastStartLatencyUs()) +
              " catch-up-us=" + std::to_string(s->synth_.LastCatchUpUs()) +
              " since-open-us=" + std::to_string(elapsed));
}

void SdlSound::Speaker(uint64_t tUs, unsigned hz) {
    if (!device_.Tone(clock_.NowUs(), tUs, hz)) return;
    {
        std::lock_guard<std::mutex> lock(mu_);
        wake_ = true;
    }
    cv_.notify_all();
}

void SdlSound::Finish() {
    if (!worker_) return;
    JoinOpener();
    // Let the last cue (the Exit command's beep) be heard, even when the
    // device has to open for it first.
    while (device_.ExitWaits(clock_.NowUs())) SDL_Delay(5);
    {
        std::lock_guard<std::mutex> lock(mu_);
        quit_ = true;
    }
    cv_.notify_all();
    SDL_WaitThread(worker_, nullptr);
    worker_ = nullptr;
    started_ = false;
}

}  // namespace korvo::sdl
