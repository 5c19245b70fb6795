#include "hosts/web/web_host.h"

#include <emscripten.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "hosts/common/keymap.h"
#include "hosts/common/korvo_main.h"
#include "hosts/common/time_of_day.h"
#include "hosts/common/window_rules.h"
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
EM_JS(char*, korvo_page_load_scores, (), {
    var s = Module.korvoPage.loadScores() || "";
    var n = lengthBytesUTF8(s) + 1;
    var p = _malloc(n);
    stringToUTF8(s, p, n);
    return p;
});
EM_JS(void, korvo_page_store_scores, (const char* text), { Module.korvoPage.storeScores(UTF8ToString(text)); });
EM_JS(char*, korvo_page_load_kept, (), {
    var s = Module.korvoPage.loadKept() || "";
    var n = lengthBytesUTF8(s) + 1;
    var p = _malloc(n);
    stringToUTF8(s, p, n);
    return p;
});
EM_JS(void, korvo_page_store_kept, (const char* text), { Module.korvoPage.storeKept(UTF8ToString(text)); });
// clang-format on

namespace korvo::web {

namespace {

WebHost* g_host = nullptr;

// A timer may fire a millisecond late (and never sooner than 4 ms after a
// chain of them): a wait longer than this sleeps on one, ending this much
// early; the last stretch goes in quick turns of the page's event loop.
constexpr uint64_t kTimerWaitAboveUs = 5000;
constexpr uint64_t kTimerEarlyUs = 1500;
// The settings file is a few bytes; more is not ours.
constexpr size_t kSettingsMaxBytes = 4096;
// While the last sound winds down, the waiting game looks this often whether
// the sound card may rest.
constexpr double kAudioRestCheckMs = 250;

// The page's input queue: keystrokes the key translator made, mouse moves
// and buttons, focus lost, a Ctrl-Break, the mouse leaving
// the picture or coming back.
enum EventType { NoEvent = 0, Stroke = 1, Move = 2, Button = 3, Blur = 4, Break = 5,
                 Away = 6 };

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

std::string SettingsFile() { return std::string(kDir) + common::SettingsFileName(); }

std::string ReadFile(const std::string& path) {
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[64];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && bytes.size() < kSettingsMaxBytes) bytes.append(buf, n);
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
    timeval tv{};
    gettimeofday(&tv, nullptr);
    LocalTimeOfDay(uint64_t(tv.tv_sec) * 1000000u + uint64_t(tv.tv_usec), h, m, s, hundredths);
}

void WebHost::ConsoleWrite(const std::string& text) { korvo_page_console(text.c_str()); }

// ---- the link game's record, in the tab's session storage ----

std::string WebHost::KeptRecord() {
    char* stored = korvo_page_load_kept();
    std::string text = stored ? stored : "";
    std::free(stored);
    return text;
}

void WebHost::KeepRecord(const std::string& record) { korvo_page_store_kept(record.c_str()); }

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

void WebHost::LoadStoredScores() {
    mkdir("/korvo", 0755);
    char* stored = korvo_page_load_scores();
    const std::string text = stored ? stored : "";
    std::free(stored);
    if (text.empty()) return;
    if (std::FILE* f = std::fopen((std::string(kDir) + common::ScoresFileName()).c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

void WebHost::StoreScores(const std::string& path) {
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    // The page's storage is small: the heading and the latest games.
    size_t lines = 0, cut = text.size();
    for (size_t i = text.size(); i-- > 0;) {
        if (text[i] != '\n' || i + 1 == text.size()) continue;
        if (++lines == kKeptGames) {
            cut = i + 1;
            break;
        }
    }
    if (lines == kKeptGames) {
        const size_t head = text.find('\n', text.find('\n') + 1) + 1;
        if (head < cut) {
            text = text.substr(0, head) + text.substr(cut);
            if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
                std::fwrite(text.data(), 1, text.size(), f);
                std::fclose(f);
            }
        }
    }
    korvo_page_store_scores(text.c_str());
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
    frames_.Forget();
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
    return displayOpen_ && outW_ && frames_.Wanted(full_);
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
    frames_.Composed(gen);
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
    // After the moves: the pointer comes back where the system's is.
    PointerOutside(pointerAway_);
}

void WebHost::Handle(const int32_t* ev) {
    switch (ev[0]) {
    case Stroke:
        pacer_.Push(common::InputEvent::Key(uint8_t(ev[1]), uint8_t(ev[2])));
        break;
    case Break:
        RaiseCtrlBreak();
        break;
    case Move:
        pacer_.Push(common::InputEvent::MoveTo(ev[1], ev[2]));
        break;
    case Button:
        pacer_.Push(common::InputEvent::Press(ev[1], ev[2] != 0, ev[3], ev[4]));
        break;
    case Away:
        // The mouse left the picture (1) or came back (0, after its move).
        pointerAway_ = ev[1] != 0;
        break;
    case Blur:
        common::LetGoOfButtons(pacer_);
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
    if (!common::IdleMayWait(pacer_)) return;
    StoreSettingsWhenChanged();
    // Nothing to do until the next input event, but for the sound card's
    // rest once the last sound has played out.
    double waitMs = -1;
    if (device_.Turn(NowUs()) == common::SpeakerDevice::Up && lastHz_ == 0) waitMs = kAudioRestCheckMs;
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
        device_.Turn(now);
        uint64_t left = deadlineUs - now;
        if (left > kTimerWaitAboveUs)
            korvo_page_wait(double(left - kTimerEarlyUs) / 1000.0, 0);
        else
            korvo_page_wait(0, 0);
    }
}

// A key as the page's keydown gives it: the translator decides at once,
// for the page must know inside the key's own event whether it asks for
// fullscreen (a browser grants it only there). The keystrokes go back to
// the page's queue, in their place among the mouse's events.
const int32_t* WebHost::KeyEvent(const char* code, const char* key, int mods, bool repeat) {
    static int32_t answer[2 + 2 * 4];
    common::KeyTranslator::Typed t = keys_.KeyEvent(code, key, uint16_t(mods), repeat);
    answer[0] = t.decision.kind;
    int n = 0;
    for (const common::Keystroke& k : t.strokes) {
        if (n == 4) break;
        answer[2 + 2 * n] = k.ascii;
        answer[3 + 2 * n] = k.scan;
        ++n;
    }
    answer[1] = n;
    return answer;
}

// ---- speaker ----

void WebHost::AudioStarted(int rate, int bufferFrames) {
    if (rate <= 0 || device_.Now() != common::SpeakerDevice::Closed) return;
    sound_.rate = rate;
    sound_.bufferFrames = bufferFrames;
    device_.Begin();
    device_.Turn(NowUs());
}

const int16_t* WebHost::RenderAudio(int n, uint64_t atUs) {
    if (n < 0) n = 0;
    if (int(audioBuf_.size()) < n) audioBuf_.assign(size_t(n), 0);
    synth_.Render(audioBuf_.data(), n, atUs);
    if (sound_.rate > 0) sound_.lastEndUs = atUs + uint64_t(n) * 1000000u / uint64_t(sound_.rate);
    return audioBuf_.data();
}

void WebHost::Speaker(uint64_t tUs, unsigned hz) {
    // Before the first key or click the page may not play: those sounds
    // are dropped rather than played late.
    lastHz_ = hz;
    if (device_.Tone(NowUs(), tUs, hz)) device_.Turn(NowUs());
}

void WebHost::FinishSound() {
    while (device_.ExitWaits(NowUs())) korvo_page_wait(5, 0);
    device_.Stop();
}

bool WebHost::PageSound::Open(int& r, uint64_t& bufferUs) {
    r = rate;
    bufferUs = uint64_t(std::max(bufferFrames, 128)) * 1000000u / uint64_t(rate);
    if (resting) {
        resting = false;
        korvo_page_audio_rest(0);
    }
    return true;
}

void WebHost::PageSound::Close() {
    resting = true;
    korvo_page_audio_rest(1);
}

uint64_t WebHost::PageSound::QueuedSamples() {
    const uint64_t now = uint64_t(emscripten_get_now() * 1000.0);
    return lastEndUs > now ? (lastEndUs - now) * uint64_t(rate) / 1000000u : 0;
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

// The page writes a key's code and text here, each ending in a 0 byte.
constexpr int kKeyTextSize = 128;
char g_keyText[kKeyTextSize + 2];

EMSCRIPTEN_KEEPALIVE char* korvo_key_text() { return g_keyText; }

EMSCRIPTEN_KEEPALIVE const int32_t* korvo_key(int mods, int repeat) {
    static const int32_t none[2] = {0, 0};
    if (!korvo::web::g_host) return none;
    g_keyText[kKeyTextSize] = g_keyText[kKeyTextSize + 1] = 0;
    const char* code = g_keyText;
    const char* key = code + std::strlen(code) + 1;
    if (key > g_keyText + kKeyTextSize) key = g_keyText + kKeyTextSize + 1;
    return korvo::web::g_host->KeyEvent(code, key, mods, repeat != 0);
}

EMSCRIPTEN_KEEPALIVE void korvo_frame() {
    if (korvo::web::g_host) korvo::web::g_host->FrameDue();
}

EMSCRIPTEN_KEEPALIVE void korvo_resize(int w, int h) {
    if (korvo::web::g_host) korvo::web::g_host->Resized(w, h);
}

}  // extern "C"
