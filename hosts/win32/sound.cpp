#include "hosts/win32/sound.h"

#include <algorithm>
#include <string>

namespace korvo::win32 {

namespace {

// Playback runs this far behind the platform clock, so that a change is
// always in the synth's queue before its moment is rendered.
constexpr uint64_t kLatencyUs = 45000;
// The device rests after this long with nothing left to play.
constexpr uint64_t kRestAfterUs = 1000000;
// Without a device, look for one again after this long.
constexpr uint64_t kRetryUs = 3000000;

}  // namespace

WinSound::WinSound(const WinClock& clock) : clock_(clock) {
    synth_.Start(kRate, kLatencyUs);
    for (auto& b : buf_) b.assign(kBufferSamples, 0);
}

void WinSound::Start() {
    if (thread_.joinable()) return;
    wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    done_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!wake_ || !done_) {
        retryAtUs_ = UINT64_MAX;  // no thread, no sound
        return;
    }
    thread_ = std::thread([this] { Run(); });
}

void WinSound::Speaker(uint64_t tUs, unsigned hz) {
    if (!thread_.joinable() || (!open_ && tUs < retryAtUs_)) return;
    used_ = true;
    synth_.Change(tUs, hz);
    tone_ = hz != 0;
    if (hz && !open_) SetEvent(wake_);
}

bool WinSound::OpenDevice() {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = kRate;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 2;
    f.nAvgBytesPerSec = kRate * 2;
    MMRESULT r = waveOutOpen(&dev_, WAVE_MAPPER, &f, DWORD_PTR(done_), 0, CALLBACK_EVENT);
    if (r != MMSYSERR_NOERROR) {
        dev_ = nullptr;
        if (TraceOn()) Trace("audio none: waveOutOpen error " + std::to_string(r));
        return false;
    }
    for (int i = 0; i < kBuffers; ++i) {
        hdr_[i] = WAVEHDR{};
        hdr_[i].lpData = reinterpret_cast<LPSTR>(buf_[i].data());
        hdr_[i].dwBufferLength = DWORD(buf_[i].size() * sizeof(int16_t));
        waveOutPrepareHeader(dev_, &hdr_[i], sizeof(WAVEHDR));
    }
    open_ = true;
    if (TraceOn()) Trace("audio driver=waveOut rate=" + std::to_string(kRate) + " format=s16 channels=1 samples=" +
                         std::to_string(kBufferSamples) + " buffers=" + std::to_string(kBuffers));
    for (auto& h : hdr_) Feed(h);
    return true;
}

void WinSound::Feed(WAVEHDR& h) {
    synth_.Render(reinterpret_cast<int16_t*>(h.lpData), int(h.dwBufferLength / sizeof(int16_t)), clock_.NowUs());
    h.dwFlags &= ~DWORD(WHDR_DONE);
    waveOutWrite(dev_, &h, sizeof(WAVEHDR));
}

void WinSound::CloseDevice() {
    if (!dev_) return;
    waveOutReset(dev_);
    for (auto& h : hdr_) waveOutUnprepareHeader(dev_, &h, sizeof(WAVEHDR));
    waveOutClose(dev_);
    dev_ = nullptr;
    open_ = false;
    if (TraceOn()) Trace("audio rest");
}

void WinSound::Run() {
    for (;;) {
        if (!open_) {
            // A tone that came just as the device went to rest opens it again.
            if (!tone_) WaitForSingleObject(wake_, INFINITE);
            if (quit_) break;
            if (!tone_) continue;
            if (!OpenDevice()) {
                retryAtUs_ = clock_.NowUs() + kRetryUs;
                tone_ = false;
                continue;
            }
        }
        HANDLE hs[2] = {done_, wake_};
        WaitForMultipleObjects(2, hs, FALSE, 100);
        for (auto& h : hdr_)
            if (h.dwFlags & WHDR_DONE) Feed(h);
        if (quit_) break;
        if (!tone_ && clock_.NowUs() > synth_.DrainedByUs() + kRestAfterUs) CloseDevice();
    }
    CloseDevice();
}

void WinSound::Finish() {
    if (!thread_.joinable()) return;
    if (used_ && open_) {
        // Let the last cue (the Exit command's beep) be heard.
        uint64_t until = std::min(synth_.DrainedByUs(), clock_.NowUs() + 300000);
        while (clock_.NowUs() < until) Sleep(5);
    }
    quit_ = true;
    SetEvent(wake_);
    thread_.join();
    CloseHandle(wake_);
    CloseHandle(done_);
    wake_ = done_ = nullptr;
}

}  // namespace korvo::win32
