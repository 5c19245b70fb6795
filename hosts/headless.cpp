#include "hosts/headless.h"

#include "hosts/virtual_host.h"

#include <pthread.h>
#include <time.h>

#include <cstdio>

#include "core/game.h"
#include "core/game_state.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/mouse.h"
#include "platform/palette.h"

namespace korvo {

Headless::Headless(Options options) : opt_(std::move(options)) {}

Headless::~Headless() {
    if (!thread_.joinable()) return;
    {
        std::unique_lock<std::mutex> lock(mu_);
        shutdown_ = true;
        gameTurn_ = true;
        cv_.notify_all();
    }
    thread_.join();
}

Headless::Stop Headless::Start() {
    if (started_) return RunUntilIdle();
    started_ = true;
    ResetGameState();
    PlatformReset(this);
    MouseDriverPresent(opt_.mouseDriver);
    SetRegistrationFailure(opt_.failDriver, opt_.failFont);
    thread_ = std::thread([this] { ThreadMain(); });
    return RunUntilIdle();
}

void Headless::ThreadMain() {
    {
        std::unique_lock<std::mutex> lock(mu_);
        AwaitTurn(lock, true);
    }
    if (!shutdown_) {
        try {
            exitCode_ = RunKorvo(opt_.dir + "/korvo");
        } catch (const HeadlessShutdown&) {
        }
    }
    ReleaseHeldBlocks();
    std::unique_lock<std::mutex> lock(mu_);
    ended_ = true;
    lastStop_ = Stop::Ended;
    gameTurn_ = false;
    cv_.notify_all();
}

void Headless::AwaitTurn(std::unique_lock<std::mutex>& lock, bool game) {
    cv_.wait(lock, [&] { return gameTurn_.load() == game; });
}

uint64_t Headless::GameThreadCpuUs() {
    if (!thread_.joinable()) return 0;
    clockid_t clock;
    timespec ts{};
    if (pthread_getcpuclockid(thread_.native_handle(), &clock) != 0 || clock_gettime(clock, &ts) != 0) return 0;
    return uint64_t(ts.tv_sec) * 1000000 + uint64_t(ts.tv_nsec) / 1000;
}

Headless::Stop Headless::Resume() {
    if (ended_) return Stop::Ended;
    std::unique_lock<std::mutex> lock(mu_);
    gameTurn_ = true;
    cv_.notify_all();
    AwaitTurn(lock, false);
    return lastStop_;
}

void Headless::YieldToTest(Stop why) {
    std::unique_lock<std::mutex> lock(mu_);
    lastStop_ = why;
    gameTurn_ = false;
    cv_.notify_all();
    AwaitTurn(lock, true);
    if (shutdown_) throw HeadlessShutdown{};
}

Headless::Stop Headless::RunUntilIdle(uint64_t budgetMs) {
    timedRun_ = false;
    budgetEndUs_ = now_ + budgetMs * 1000;
    return Resume();
}

Headless::Stop Headless::RunFor(uint64_t ms) {
    timedRun_ = true;
    budgetEndUs_ = now_ + ms * 1000;
    return Resume();
}

// ---- scripted input ----

void Headless::Key(uint8_t ascii, uint8_t scan) { script_.push_back({Item::KeyPress, ascii, scan}); }

void Headless::Keys(const std::string& text) {
    for (unsigned char c : text) Key(c, 0);
}

void Headless::MouseMove(int x, int y) { script_.push_back({Item::Move, x, y}); }
void Headless::MouseDown(int button) { script_.push_back({Item::Down, button, 0}); }
void Headless::MouseUp(int button) { script_.push_back({Item::Up, button, 0}); }

void Headless::Click(int x, int y, int button) {
    MouseMove(x, y);
    MouseDown(button);
    MouseUp(button);
}

void Headless::CtrlBreak() { script_.push_back({Item::Break, 0, 0}); }
void Headless::CloseWindow() { script_.push_back({Item::Close, 0, 0}); }

bool Headless::TypeAhead(uint8_t ascii, uint8_t scan) { return PushKeystroke(ascii, scan); }

void Headless::Deliver(const Item& item) {
    polledSinceDelivery_ = false;
    switch (item.kind) {
    case Item::KeyPress: PushKeystroke(uint8_t(item.a), uint8_t(item.b)); break;
    case Item::Move: MouseMoveTo(item.a, item.b); break;
    case Item::Down: MouseButton(item.a, true); break;
    case Item::Up: MouseButton(item.a, false); break;
    case Item::Break: RaiseCtrlBreak(); break;
    case Item::Close: RequestClose(); break;
    }
}

bool Headless::DeliverNext() {
    if (script_.empty()) return false;
    Item item = script_.front();
    script_.pop_front();
    Deliver(item);
    return true;
}

// ---- Host ----

void Headless::Poll() {
    polledSinceDelivery_ = true;
    // A loop that keeps drawing while it polls (a menu item held down runs
    // again and again) never idles: input still reaches it, and with nothing
    // left to give, the test gets control back as if the game waited.
    if (++pollsSinceIdle_ % 64 != 0) return;
    if (DeliverNext()) return;
    if (pollsSinceIdle_ >= 4096) Idle();
}

void Headless::Idle() {
    ++idles_;
    pollsSinceIdle_ = 0;
    if (DeliverNext()) return;
    if (timedRun_) {
        // Waiting for input lets the clock run to the end of the timed run.
        if (now_ < budgetEndUs_) now_ = budgetEndUs_;
        YieldToTest(Stop::Budget);
    } else {
        YieldToTest(Stop::Idle);
    }
    DeliverNext();
}

void Headless::WaitUntil(uint64_t deadlineUs) {
    // Input that arrives while the game waits out a delay lands in the
    // buffers, as typed-ahead keys do; one item per delay that follows a poll.
    if (polledSinceDelivery_) DeliverNext();
    while (now_ < deadlineUs) {
        if (now_ >= budgetEndUs_) {
            YieldToTest(Stop::Budget);
            continue;
        }
        now_ = std::min(deadlineUs, budgetEndUs_);
    }
}

bool Headless::OpenDisplay(std::string& why) {
    if (!opt_.display) {
        why = "no display";
        return false;
    }
    return true;
}

void Headless::Speaker(uint64_t tUs, unsigned hz) {
    if (!speaker_.empty() && speaker_.back().hz == hz) return;
    speaker_.push_back({tUs, hz});
}

void Headless::TimeOfDay(uint64_t nowUs, int& h, int& m, int& s, int& hundredths) {
    DosTimeOfDay(opt_.startHundredths, nowUs, h, m, s, hundredths);
}

// ---- reading back ----

int Headless::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= ScreenWidth || y >= ScreenHeight) return 0;
    return Framebuffer()[y * ScreenWidth + x];
}

std::vector<uint8_t> Headless::Screen() const {
    const uint8_t* fb = Framebuffer();
    return std::vector<uint8_t>(fb, fb + ScreenWidth * ScreenHeight);
}

std::vector<uint8_t> Headless::Frame() const {
    std::vector<uint8_t> out(ScreenWidth * ScreenHeight);
    ComposeFrame(out.data());
    return out;
}

namespace {

uint32_t Crc32(const uint8_t* data, size_t n, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Deflate with the fixed Huffman codes and a small hash matcher: screens
// are long runs and repeated rows, which this packs well enough.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    void Bits(uint32_t value, int count) {  // least significant bit first
        for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
    }
    void Code(uint32_t code, int length) {  // Huffman codes go most significant bit first
        for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
    }
    void Flush() {
        if (n_) out_.push_back(uint8_t(acc_));
        acc_ = n_ = 0;
    }

private:
    void Bit(uint32_t b) {
        acc_ |= b << n_;
        if (++n_ == 8) Flush();
    }
    std::vector<uint8_t>& out_;
    uint32_t acc_ = 0;
    int n_ = 0;
};

void Literal(BitWriter& w, int sym) {
    if (sym < 144) w.Code(0x30 + sym, 8);
    else if (sym < 256) w.Code(0x190 + sym - 144, 9);
    else if (sym < 280) w.Code(sym - 256, 7);
    else w.Code(0xC0 + sym - 280, 8);
}

void Match(BitWriter& w, int length, int distance) {
    static const int kLenBase[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
                                     35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                      3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const int kDistBase[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129,
                                      193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097,
                                      6145, 8193, 12289, 16385, 24577};
    int li = 28;
    while (kLenBase[li] > length) --li;
    Literal(w, 257 + li);
    w.Bits(uint32_t(length - kLenBase[li]), kLenExtra[li]);
    int di = 29;
    while (kDistBase[di] > distance) --di;
    w.Code(uint32_t(di), 5);
    w.Bits(uint32_t(distance - kDistBase[di]), di < 4 ? 0 : di / 2 - 1);
}

void Deflate(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    BitWriter w(out);
    w.Bits(1, 1);  // the last block
    w.Bits(1, 2);  // fixed codes
    constexpr int kWindow = 32768, kHashSize = 1 << 15;
    std::vector<int> head(kHashSize, -1);
    auto hash = [&](size_t i) { return ((in[i] << 10) ^ (in[i + 1] << 5) ^ in[i + 2]) & (kHashSize - 1); };
    size_t i = 0;
    while (i < in.size()) {
        int best = 0, dist = 0;
        if (i + 3 <= in.size()) {
            int h = hash(i);
            int cand = head[h];
            head[h] = int(i);
            // Also try the byte just before: runs of one colour.
            for (int c : {cand, int(i) - 1}) {
                if (c < 0 || int(i) - c > kWindow || size_t(c) >= i) continue;
                int len = 0;
                while (len < 258 && i + len < in.size() && in[c + len] == in[i + len]) ++len;
                if (len > best) best = len, dist = int(i) - c;
            }
        }
        if (best >= 3) {
            Match(w, best, dist);
            for (int k = 1; k < best && i + k + 3 <= in.size(); ++k) head[hash(i + k)] = int(i + k);
            i += size_t(best);
        } else {
            Literal(w, in[i]);
            ++i;
        }
    }
    Literal(w, 256);
    w.Flush();
}

void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}

void Chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    Put32(png, uint32_t(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    Put32(png, Crc32(body.data(), body.size()));
}

}  // namespace

bool WritePalettePng(const std::string& path, int w, int h, const std::vector<uint8_t>& pixels) {
    if (w < 1 || h < 1 || pixels.size() != size_t(w) * h) return false;
    bool clear = false;
    std::vector<uint8_t> raw;  // filter byte per row
    raw.reserve(size_t(h) * (w + 1));
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);
        for (int x = 0; x < w; ++x) {
            uint8_t c = pixels[size_t(y) * w + x];
            if (c > 16) return false;
            clear |= c == 16;
            raw.push_back(c);
        }
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    Deflate(raw, z);
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    Put32(z, (b << 16) | a);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> ihdr;
    Put32(ihdr, w);
    Put32(ihdr, h);
    ihdr.insert(ihdr.end(), {8, 3, 0, 0, 0});
    Chunk(png, "IHDR", ihdr);
    std::vector<uint8_t> plte;
    for (uint32_t c : EgaPalette) plte.insert(plte.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    if (clear) plte.insert(plte.end(), {0, 0, 0});
    Chunk(png, "PLTE", plte);
    if (clear) {
        std::vector<uint8_t> alpha(16, 255);
        alpha.push_back(0);
        Chunk(png, "tRNS", alpha);
    }
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", {});

    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    return std::fclose(f) == 0 && ok;
}

bool Headless::SavePng(const std::string& path, int scale) const {
    if (scale < 1) scale = 1;
    const int w = ScreenWidth * scale, h = ScreenHeight * scale;
    std::vector<uint8_t> frame = Frame();
    std::vector<uint8_t> scaled;
    scaled.reserve(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) scaled.push_back(frame[(y / scale) * ScreenWidth + x / scale]);
    return WritePalettePng(path, w, h, scaled);
}

}  // namespace korvo
