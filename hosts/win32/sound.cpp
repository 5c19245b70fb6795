/*
 * Timed speaker tones become 16-bit mono sound on a thread of its own. Speaker passes each tone to
 * device_ and wakes the thread when told to; the thread asks device_ for its state each round,
 * sleeps while there is nothing to play, and otherwise refills the buffers waveOut has finished.
 * Start has to come first, since Speaker and Finish do nothing without a running thread.
 */
#include "hosts/win32/sound.h"

#include <algorithm>
#include <string>

namespace korvo::win32 {

WinSound::WinSound(const WinClock& clock) : clock_(clock) {
    for (auto& b : buf_) b.assign(kBufferSamples, 0);
}

void WinSound::Start() {
    if (thread_.joinable()) return;
    wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    done_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!wake_ || !done_) return;  // no thread, no sound
    device_.Begin();
    thread_ = std::thread([this] { Run(); });
}

void WinSound::Speaker(uint64_t tUs, unsigned hz) {
    if (!thread_.joinable()) return;
    if (device_.Tone(clock_.NowUs(), tUs, hz)) SetEvent(wake_);
}

bool WinSound::Open(int& rate, uint64_t& bufferUs) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = kRate;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 2;
    f.nAvgBytesPerSec = kRate * 2;
    HWAVEOUT dev = nullptr;
    // The driver sets done_ for each finished buffer, but also on opening and closing, so Run
    // trusts the header flags and not the event itself.
    MMRESULT r = waveOutOpen(&dev, WAVE_MAPPER, &f, DWORD_PTR(done_), 0, CALLBACK_EVENT);
    if (r != MMSYSERR_NOERROR) {
        if (TraceOn()) Trace("audio none: waveOutOpen error " + std::to_string(r));
        return false;
    }
    for (int i = 0; i < kBuffers; ++i) {
        hdr_[i] = WAVEHDR{};
        hdr_[i].lpData = reinterpret_cast<LPSTR>(buf_[i].data());
        hdr_[i].dwBufferLength = DWORD(buf_[i].size() * sizeof(int16_t));
        waveOutPrepareHeader(dev, &hdr_[i], sizeof(WAVEHDR));
    }
    dev_ = dev;
    if (TraceOn()) Trace("audio driver=waveOut rate=" + std::to_string(kRate) + " format=s16 channels=1 samples=" +
                         std::to_string(kBufferSamples) + " buffers=" + std::to_string(kBuffers));
    rate = kRate;
    bufferUs = uint64_t(kBufferSamples) * 1000000u / kRate;
    return true;
}

void WinSound::Play() {
    // A stream may lose the first moments of what it is given: it starts
    // with a buffer of silence.
    written_ = 0;
    for (int i = 0; i < kBuffers; ++i) Feed(hdr_[i], i == 0);
}

void WinSound::Feed(WAVEHDR& h, bool silent) {
    auto* samples = reinterpret_cast<int16_t*>(h.lpData);
    int n = int(h.dwBufferLength / sizeof(int16_t));
    if (silent)
        std::fill(samples, samples + n, int16_t(0));
    else
        synth_.Render(samples, n, clock_.NowUs());
    // Only the done bit goes: waveOutWrite refuses a header whose prepared bit is missing.
    h.dwFlags &= ~DWORD(WHDR_DONE);
    waveOutWrite(dev_, &h, sizeof(WAVEHDR));
    written_ += uint32_t(n);
}

void WinSound::Close() {
    // The exchange leaves null behind, so a second Close returns at once and QueuedSamples answers
    // 0.
    HWAVEOUT dev = dev_.exchange(nullptr);
    if (!dev) return;
    // Reset hands back the buffers still queued; until then their headers cannot be unprepared nor
    // the device closed.
    waveOutReset(dev);
    for (auto& h : hdr_) waveOutUnprepareHeader(dev, &h, sizeof(WAVEHDR));
    waveOutClose(dev);
    if (TraceOn()) Trace("audio rest");
}

uint64_t WinSound::QueuedSamples() {
    HWAVEOUT dev = dev_;
    MMTIME t{};
    t.wType = TIME_SAMPLES;
    // A driver may answer in another unit by changing wType, and such a position is no sample
    // count.
    if (!dev || waveOutGetPosition(dev, &t, sizeof t) != MMSYSERR_NOERROR || t.wType != TIME_SAMPLES) return 0;
    // Unsigned subtraction survives the wrap: 100 written and a position of 4294967196 give 200.
    return uint32_t(written_ - t.u.sample);  // the counter is 32 bits
}

void WinSound::Run() {
    for (;;) {
        const common::SpeakerDevice::State state = device_.Turn(clock_.NowUs());
        if (quit_) break;
        if (state == common::SpeakerDevice::Opening) continue;  // a tone came as it closed
        if (state != common::SpeakerDevice::Up) {
            WaitForSingleObject(wake_, INFINITE);
            continue;
        }
        HANDLE hs[2] = {done_, wake_};
        // The timeout lets Turn see the time at least about every 100 ms, even when neither event
        // comes.
        WaitForMultipleObjects(2, hs, FALSE, 100);
        for (auto& h : hdr_)
            if (h.dwFlags & WHDR_DONE) Feed(h, false);
    }
    device_.Stop();
}

void WinSound::Finish() {
    if (!thread_.joinable()) return;
    // The last cue (the Exit command's beep) is rendered and played to its
    // end, while the thread goes on feeding the device.
    while (device_.ExitWaits(clock_.NowUs())) Sleep(5);
    // Set before the event, so the woken loop finds it. The handles are closed only after the
    // join, because the thread waits on them.
    quit_ = true;
    SetEvent(wake_);
    thread_.join();
    CloseHandle(wake_);
    CloseHandle(done_);
    wake_ = done_ = nullptr;
}

}  // namespace korvo::win32
