#include "hosts/web/web_host.h"

#include <emscripten.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "hosts/common/keymap.h"
#include "hosts/common/time_of_day.h"
#include "menu/menu.h"
#include "platform/graph.h"
#include "platform/palette.h"

// The page's side of the host: hosts/web/page.js puts its functions on the
// module as `korvoPage`.
// clang-format off
EM_JS(int, korvo_page_open_display, (), { return Module.korvoPage.openDisplay() | 0; });
EM_JS(void, korvo_page_put, (const void* px, int w, int h, int x, int y, int rw, int rh), {
    Module.korvoPage.put(px, w, h, x, y, rw, rh);
});
EM_JS(void, korvo_page_request_frame, (), { Module.korvoPage.requestFrame(); });
EM_JS(int, korvo_page_next_event, (int32_t* out), { return Module.korvoPage.nextEvent(out); });
EM_ASYNC_JS(void, korvo_page_wait, (double ms, int wakeOnInput), {
    await Module.korvoPage.wait(ms, wakeOnInput);
});
EM_JS(void, korvo_page_console, (const char* text), { Module.korvoPage.console(UTF8ToString(text)); });
EM_JS(void, korvo_page_audio_rest, (int rest), { Module.korvoPage.audioRest(!!rest); });
EM_JS(char*, korvo_page_load_settings, (), {
    var s = Module.korvoPage.loadSettings() || "";
    var n = lengthBytesUTF8(s) + 1;
    var p = _malloc(n);
    stringToUTF8(s, p, n);
    return p;
});
EM_JS(void, korvo_page_store_settings, (const char* hex), { Module.korvoPage.storeSettings(UTF8ToString(hex)); });
// clang-format on

namespace korvo::web {

namespace {

WebHost* g_host = nullptr;

// Playback runs this far behind the clock, so that a change is in the
// queue before its moment is rendered (the page's audio callback runs on
// the page's thread, between the game's steps).
constexpr uint64_t kMinAudioLatencyUs = 60000;
// The sound card rests this long after the last tone has played.
constexpr uint64_t kAudioRestUs = 1000000;
// While the last sound winds down, the waiting game looks this often whether
// the sound card may rest.
constexpr double kAudioRestCheckMs = 250;

enum EventType { NoEvent = 0, KeyDown = 1, Move = 2, Button = 3, Blur = 4, Away = 5 };

const char kDir[] = "/korvo/";

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : bytes) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string SettingsFile() { return std::string(kDir) + SettingsFileName; }

std::string ReadFile(const std::string& path) {
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[64];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && bytes.size() < 4096) bytes.append(buf, n);
        std::fclose(f);
    }
    return bytes;
}

}  // namespace

WebHost::WebHost() {
    g_host = this;
    frame_.assign(size_t(ScreenWidth) * ScreenHeight, 0);
}

uint64_t WebHost::NowUs() { return uint64_t(emscripten_get_now() * 1000.0); }

void WebHost::TimeOfDay(uint64_t, int& h, int& m, int& s, int& hundredths) {
    // The PC's clock moves on with its timer tick, not every hundredth.
    timeval tv{};
    gettimeofday(&tv, nullptr);
    time_t secs = tv.tv_sec;
    tm local{};
    localtime_r(&secs, &local);
    uint64_t sinceMidnight = uint64_t((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000000u +
                             uint64_t(tv.tv_usec);
    DosClock(sinceMidnight, h, m, s, hundredths);
}

void WebHost::ConsoleWrite(const std::string& text) { korvo_page_console(text.c_str()); }

// ---- settings ----

std::string WebHost::ProgramDir() { return kDir; }

void WebHost::LoadStoredSettings() {
    mkdir("/korvo", 0755);
    char* stored = korvo_page_load_settings();
    std::string hex = stored ? stored : "";
    std::free(stored);
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            bytes.clear();  // not ours: as good as no file
            hex.clear();
            break;
        }
        bytes += char(hi * 16 + lo);
    }
    if (hex.empty()) return;
    if (std::FILE* f = std::fopen(SettingsFile().c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    if (g_host) g_host->storedSettings_ = Hex(bytes);
}

void WebHost::StoreSettingsWhenChanged() {
    struct stat st {};
    if (stat(SettingsFile().c_str(), &st) != 0) return;
    std::string hex = Hex(ReadFile(SettingsFile()));
    if (hex == storedSettings_) return;
    storedSettings_ = hex;
    korvo_page_store_settings(hex.c_str());
}

// ---- display ----

bool WebHost::OpenDisplay(std::string& why) {
    const int size = korvo_page_open_display();
    if (size <= 0) {
        why = "the page has no canvas to draw on";
        return false;
    }
    Reconfigure(size >> 16, size & 0xFFFF);
    displayOpen_ = true;
    full_ = true;
    presentedGen_ = ~uint64_t(0);
    return true;
}

void WebHost::CloseDisplay() { displayOpen_ = false; }

void WebHost::Reconfigure(int w, int h) {
    w = std::max(w, 1);
    h = std::max(h, 1);
    full_ = true;  // a canvas given a size is cleared
    if (w == outW_ && h == outH_) return;
    outW_ = w;
    outH_ = h;
    pixels_.assign(size_t(w) * h, 0);
    // Bytes R, G, B, A in memory, as the canvas's image data wants them.
    uint32_t pal[16];
    for (int i = 0; i < 16; ++i) {
        const uint32_t c = EgaPalette[i];
        pal[i] = 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    }
    scaler_.Configure(w, h, pal);
    full_ = true;
}

bool WebHost::FrameWanted() const {
    if (!displayOpen_ || !outW_ || DisplayBlanked()) return false;
    return full_ || FrameGeneration() != presentedGen_;
}

void WebHost::RequestFrame() {
    if (frameRequested_ || !FrameWanted()) return;
    frameRequested_ = true;
    korvo_page_request_frame();
}

void WebHost::Present() {
    if (!FrameWanted()) return;
    const uint64_t gen = FrameGeneration();
    ComposeFrame(frame_.data());
    auto* dst = reinterpret_cast<uint8_t*>(pixels_.data());
    const std::vector<common::DirtyRect>& rects = scaler_.Update(frame_.data(), dst, outW_ * 4, full_);
    if (full_) {
        korvo_page_put(dst, outW_, outH_, 0, 0, outW_, outH_);
    } else {
        for (const common::DirtyRect& r : rects) korvo_page_put(dst, outW_, outH_, r.x, r.y, r.w, r.h);
    }
    full_ = false;
    presentedGen_ = gen;
}

void WebHost::FrameDue() {
    frameRequested_ = false;
    Present();
}

void WebHost::Resized(int w, int h) {
    Reconfigure(w, h);
    RequestFrame();
}

// ---- input ----

// The page's events go through the pacer: the game sees the mouse buttons
// only when it asks, so a press and its release must not arrive together.
void WebHost::Pump() {
    int32_t ev[6];
    for (;;) {
        ev[0] = korvo_page_next_event(ev);
        if (ev[0] == NoEvent) break;
        Handle(ev);
    }
    Deliver();
}

void WebHost::Deliver() {
    common::DeliverDue(pacer_);
}

void WebHost::Handle(const int32_t* ev) {
    switch (ev[0]) {
    case KeyDown: {
        common::KeyPress p;
        p.key = uint16_t(ev[1]);
        p.mods = uint16_t(ev[2]);
        p.layoutChar = uint32_t(ev[4]);
        p.repeat = ev[5] != 0;
        common::KeyDecision d = common::DecideKeyDown(p);
        const uint8_t scan = common::PcScanCode(p.key);
        if (d.kind == common::KeyDecision::Keystroke) {
            pacer_.Push(common::InputEvent::Key(d.ascii, d.scan));
        } else if (d.kind == common::KeyDecision::CtrlBreak && !p.repeat) {
            RaiseCtrlBreak();
        }
        // The character the key types, unless it was a Ctrl or Alt form.
        const uint32_t cp = uint32_t(ev[3]);
        if (cp && !d.swallowText && d.kind == common::KeyDecision::Nothing) {
            if (uint8_t b = common::TextByte(cp)) pacer_.Push(common::InputEvent::Key(b, cp < 128 ? scan : 0));
        }
        break;
    }
    case Move:
        pacer_.Push(common::InputEvent::MoveTo(ev[1], ev[2]));
        break;
    case Button:
        pacer_.Push(common::InputEvent::Press(ev[1], ev[2] != 0, ev[3], ev[4]));
        break;
    case Away:
        // The mouse left the picture (1) or came back (0, after its move).
        PointerOutside(ev[1] != 0);
        break;
    case Blur:
        // A button released elsewhere must not stay down for the game.
        for (int b = 0; b < 3; ++b)
            if (pacer_.ButtonsAfterQueue() & (1u << b)) pacer_.Push(common::InputEvent::Press(b, false, -1, -1));
        break;
    default:
        break;
    }
}

void WebHost::Poll() {
    pacer_.CountPoll();
    Pump();
    RequestFrame();
}

void WebHost::Idle() {
    Pump();
    RequestFrame();
    if (pacer_.Holding()) return;  // the game is about to ask for the buttons
    StoreSettingsWhenChanged();
    // Nothing to do until the next input event, but for the sound card's
    // rest once the last sound has played out.
    double waitMs = -1;
    if (AudioMayRest()) {
        audioResting_ = true;
        korvo_page_audio_rest(1);
    } else if (audioUp_ && !audioResting_ && lastHz_ == 0) {
        waitMs = kAudioRestCheckMs;
    }
    korvo_page_wait(waitMs, 1);
    Pump();
    RequestFrame();
}

void WebHost::WaitUntil(uint64_t deadlineUs) {
    for (;;) {
        uint64_t now = NowUs();
        if (now >= deadlineUs) return;
        Pump();
        RequestFrame();
        uint64_t left = deadlineUs - now;
        // A timer may fire a millisecond late (and never sooner than 4 ms
        // after a chain of them); the last stretch goes in quick turns of the
        // page's event loop.
        if (left > 5000)
            korvo_page_wait(double(left - 1500) / 1000.0, 0);
        else
            korvo_page_wait(0, 0);
    }
}

// ---- speaker ----

void WebHost::AudioStarted(int rate, int bufferFrames) {
    if (audioUp_ || rate <= 0) return;
    uint64_t bufferUs = uint64_t(std::max(bufferFrames, 128)) * 1000000u / uint64_t(rate);
    synth_.Start(rate, std::max<uint64_t>(kMinAudioLatencyUs, 2 * bufferUs + 15000));
    audioUp_ = true;
    audioResting_ = false;
}

const int16_t* WebHost::RenderAudio(int n, uint64_t atUs) {
    if (n < 0) n = 0;
    if (int(audioBuf_.size()) < n) audioBuf_.assign(size_t(n), 0);
    synth_.Render(audioBuf_.data(), n, atUs);
    return audioBuf_.data();
}

void WebHost::Speaker(uint64_t tUs, unsigned hz) {
    // Before the first key or click the page may not play: those sounds
    // are dropped rather than played late.
    if (!audioUp_) return;
    if (audioResting_ && hz) {
        // The sound card starts again from now: a fresh timeline.
        audioResting_ = false;
        synth_.Restart();
        korvo_page_audio_rest(0);
    }
    lastHz_ = hz;
    synth_.Change(tUs, hz);
}

bool WebHost::AudioMayRest() const {
    if (!audioUp_ || audioResting_ || lastHz_ != 0) return false;
    return synth_.Rendered(uint64_t(synth_.Rate()) * kAudioRestUs / 1000000u);
}

}  // namespace korvo::web

// ---- called by the page ----

extern "C" {

EMSCRIPTEN_KEEPALIVE const int16_t* korvo_render(int n, double atMs) {
    static int16_t silence[16384];
    if (!korvo::web::g_host || atMs < 0) return silence;
    return korvo::web::g_host->RenderAudio(n, uint64_t(atMs * 1000.0));
}

EMSCRIPTEN_KEEPALIVE void korvo_audio_started(int rate, int bufferFrames) {
    if (korvo::web::g_host) korvo::web::g_host->AudioStarted(rate, bufferFrames);
}

EMSCRIPTEN_KEEPALIVE void korvo_frame() {
    if (korvo::web::g_host) korvo::web::g_host->FrameDue();
}

EMSCRIPTEN_KEEPALIVE void korvo_resize(int w, int h) {
    if (korvo::web::g_host) korvo::web::g_host->Resized(w, h);
}

}  // extern "C"
