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
    // A fresh timeline: what the device missed while it rested is not played late.
    synth_.Restart();
    if (TraceOn()) Trace("audio driver=waveOut rate=" + std::to_string(kRate) + " format=s16 channels=1 samples=" +
                         std::to_string(kBufferSamples) + " buffers=" + std::to_string(kBuffers));
    // A stream may lose the first moments of what it is given: it starts
    // with a buffer of silence.
    written_ = 0;
    for (int i = 0; i < kBuffers; ++i) Feed(hdr_[i], i == 0);
    return true;
}

void WinSound::Feed(WAVEHDR& h, bool silent) {
    auto* samples = reinterpret_cast<int16_t*>(h.lpData);
    int n = int(h.dwBufferLength / sizeof(int16_t));
    if (silent)
        std::fill(samples, samples + n, int16_t(0));
    else
        synth_.Render(samples, n, clock_.NowUs());
    h.dwFlags &= ~DWORD(WHDR_DONE);
    waveOutWrite(dev_, &h, sizeof(WAVEHDR));
    written_ += uint64_t(n);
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
    bool again = false;  // changes came while the device was being closed
    for (;;) {
        if (!open_) {
            // A tone that came just as the device went to rest opens it again.
            if (!tone_ && !again) WaitForSingleObject(wake_, INFINITE);
            if (quit_) break;
            if (!tone_ && !again) continue;
            again = false;
            if (!OpenDevice()) {
                retryAtUs_ = clock_.NowUs() + kRetryUs;
                tone_ = false;
                continue;
            }
        }
        HANDLE hs[2] = {done_, wake_};
        WaitForMultipleObjects(2, hs, FALSE, 100);
        for (auto& h : hdr_)
            if (h.dwFlags & WHDR_DONE) Feed(h, false);
        if (quit_) break;
        // Rest only once the synth has really played everything out and a
        // second of silence has followed.
        if (!tone_ && synth_.Rendered(kRestAfterUs * kRate / 1000000u)) {
            CloseDevice();
            // A short tone handed over meanwhile found the device still open
            // and woke nobody: it is played now, not at the next tone.
            again = synth_.Pending() > 0;
        }
    }
    if (open_ && used_) {
        // The last cue (the Exit command's beep) is in the buffers or still
        // in the device: let it be played to its end, then stop.
        uint64_t until = clock_.NowUs() + 500000;
        while (clock_.NowUs() < until) {
            MMTIME t{};
            t.wType = TIME_SAMPLES;
            if (waveOutGetPosition(dev_, &t, sizeof t) != MMSYSERR_NOERROR || t.wType != TIME_SAMPLES) break;
            if (uint32_t(written_) - t.u.sample <= 32) break;  // the counter is 32 bits
            Sleep(5);
        }
    }
    CloseDevice();
}

void WinSound::Finish() {
    if (!thread_.joinable()) return;
    if (used_ && open_) {
        // The synth renders the last cue within this time.
        uint64_t until = clock_.NowUs() + 300000;
        while (!synth_.Rendered(0) && clock_.NowUs() < until) Sleep(5);
    }
    quit_ = true;
    SetEvent(wake_);
    thread_.join();
    CloseHandle(wake_);
    CloseHandle(done_);
    wake_ = done_ = nullptr;
}

}  // namespace korvo::win32
