/*
 * Carries link play between two ends over stream sockets, with each message framed by a two-byte
 * length. A reader thread per pipe turns frames into events that the game polls, and wakes the
 * game as they come. The switchboard pairs a listening transport with a connecting one by port and
 * moves a shared millisecond clock, on which the pipes' heartbeats, alarms and silence limits fall
 * due. Each pipe's mutex guards its events and timers; the switchboard's guards its listeners and
 * its list of pipes.
 */
#include "hosts/headless_link.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>

namespace korvo {

namespace {

// A stream socket may take only part of the bytes, so this goes on until all are written.
// MSG_NOSIGNAL makes a vanished peer an error here instead of a SIGPIPE that would end the
// process.
bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// False also at the end of the stream, even when some of the n bytes have already arrived.
bool ReadAll(int fd, char* p, size_t n) {
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// Bytes written to any pipe and not yet taken in by its reader.
std::atomic<int64_t> inFlight{0};

}  // namespace

int64_t PipeBytesInFlight() { return inFlight.load(); }

PipeTransport::PipeTransport(int fd, std::vector<LinkEvent> first, LinkWake wake, LinkSwitchboard* board)
    : fd_(fd), wake_(std::move(wake)), board_(board) {
    for (LinkEvent& e : first) events_.push_back(std::move(e));
    // Started last, because the first events are queued above without the lock. Without a
    // descriptor there is no reader, and the transport only hands out those first events.
    if (fd_ >= 0) reader_ = std::thread([this] { ReadLoop(); });
}

PipeTransport::~PipeTransport() { Close(); }

void PipeTransport::ReadLoop() {
    for (;;) {
        unsigned char head[2];
        if (!ReadAll(fd_, reinterpret_cast<char*>(head), 2)) break;
        // High byte first: a head of 1, 4 announces 1 * 256 + 4 = 260 bytes.
        std::string body(size_t(head[0]) << 8 | head[1], '\0');
        if (!ReadAll(fd_, body.data(), body.size())) {
            if (counted_) inFlight -= 2;
            break;
        }
        const int64_t got = int64_t(body.size()) + 2;
        if (!cut_) {
            bool kept = false;
            {
                std::lock_guard<std::mutex> lock(mu_);
                if (keeping_) {
                    heardAt_ = board_->NowMs();
                    // Any message counts as a sign of life, not just a beat. With a silence of
                    // 5000 ms and a message heard at 1000, the limit falls due at 6001.
                    silentAt_ = heardAt_ + silence_ + 1;
                    // A beat is known by its length and first byte alone, so its other bytes may
                    // vary. It is kept for Heard and never reaches Poll. KeepAlive refuses an
                    // empty beat, so body[0] exists once the sizes match.
                    kept = body.size() == beat_.size() && body[0] == beat_[0];
                    if (kept) lastBeat_ = body;
                }
            }
            if (!kept) Push({LinkEvent::Message, std::move(body), {}});
        }
        // Taken off only after the message is queued or its beat kept, so that RunTimers, which
        // waits for the count to fall, finds the work done.
        if (counted_) inFlight -= got;
    }
    std::lock_guard<std::mutex> lock(mu_);
    // Only an end that came from elsewhere is reported; after our own Close nobody polls for it.
    if (!closed_) {
        events_.push_back({LinkEvent::Closed, {}, {}});
        if (wake_) wake_();
    }
}

void PipeTransport::Push(LinkEvent event) {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return;
    events_.push_back(std::move(event));
    // Called with mu_ held, so the wake function must not call back into this transport.
    if (wake_) wake_();
}

bool PipeTransport::Poll(LinkEvent& event) {
    std::lock_guard<std::mutex> lock(mu_);
    if (events_.empty() || closed_) return false;
    event = std::move(events_.front());
    events_.pop_front();
    return true;
}

void PipeTransport::Send(const std::string& message) {
    // The length has to fit the two-byte head.
    if (message.size() > 0xFFFF) return;
    std::string frame;
    frame += char(message.size() >> 8);
    frame += char(message.size() & 0xFF);
    frame += message;
    SendBytes(frame);
}

void PipeTransport::SendBytes(const std::string& bytes) {
    if (fd_ < 0 || cut_) return;
    // Held across the whole write, so that a heartbeat and a game message sent from different
    // threads cannot mix their frames.
    std::lock_guard<std::mutex> lock(mu_);
    // Whatever is sent puts off the next beat, which is due only after a quiet stretch of every_.
    if (keeping_) sentAt_ = board_->NowMs();
    if (!closed_) {
        // Added before the write, or the reader could take the bytes off before they were counted.
        if (counted_) inFlight += int64_t(bytes.size());
        WriteAll(fd_, bytes.data(), bytes.size());
    }
}

// Works only once RunTimers has been called, since nothing else moves the clock. The first call
// fixes the two intervals; later calls just replace the beat's text.
bool PipeTransport::KeepAlive(const std::string& beat, unsigned everyMs, unsigned silenceMs) {
    if (!board_ || !board_->Driven() || beat.empty()) return false;
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return false;
    if (!keeping_) {
        keeping_ = true;
        every_ = everyMs;
        silence_ = silenceMs;
        sentAt_ = heardAt_ = board_->NowMs();
        silentAt_ = heardAt_ + silence_ + 1;
    }
    beat_ = beat;
    return true;
}

void PipeTransport::Heard(uint64_t& agoMs, std::string& beat) {
    std::lock_guard<std::mutex> lock(mu_);
    const uint64_t now = board_ ? board_->NowMs() : 0;
    agoMs = keeping_ && now > heardAt_ ? now - heardAt_ : 0;
    // Each kept beat is handed out once; until another comes, the caller gets an empty string.
    beat = std::exchange(lastBeat_, std::string());
}

void PipeTransport::WakeAfter(unsigned ms) {
    if (!board_ || !board_->Driven()) return;
    std::lock_guard<std::mutex> lock(mu_);
    // Zero cancels the alarm, and a new call replaces the one before.
    alarmAt_ = ms ? board_->NowMs() + ms : UINT64_MAX;
}

uint64_t PipeTransport::NextDue() {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return UINT64_MAX;
    if (!keeping_) return alarmAt_;
    return std::min({alarmAt_, sentAt_ + every_, silentAt_});
}

// Notes what is due under the lock but acts after letting it go, because Send takes the same
// mutex.
void PipeTransport::RunDue(uint64_t nowMs) {
    std::string beat;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (closed_) return;
        if (nowMs >= alarmAt_) {
            alarmAt_ = UINT64_MAX;
            wake = true;
        }
        if (keeping_ && nowMs >= sentAt_ + every_) {
            beat = beat_;
            // Sent or not (a cut wire), the next is due a beat later.
            sentAt_ = nowMs;
        }
        if (keeping_ && nowMs >= silentAt_) {
            wake = true;
            // While the silence lasts, the game is woken again after each further limit.
            silentAt_ = nowMs + silence_ + 1;
        }
    }
    if (!beat.empty()) Send(beat);
    if (wake && wake_) wake_();
}

// The order matters: closed_ is set first so the reader reports nothing, shutdown ends its
// blocking read, and the descriptor is closed only after the join, so its number cannot be reused
// under the reader. The lock is released before joining because the reader needs it to finish. A
// second call does nothing.
void PipeTransport::Close() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (closed_) return;
        closed_ = true;
        events_.clear();
    }
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// ---- the switchboard ----

namespace {

LinkEvent Event(LinkEvent::Kind kind, std::string text = {}) { return {kind, {}, std::move(text)}; }

// A listening or connecting transport: its own events until the
// connection is made, then the pipe's.
class Plug : public LinkTransport {
public:
    ~Plug() override { Close(); }
    void Send(const std::string& message) override {
        if (auto p = Pipe()) p->Send(message);
    }
    bool Poll(LinkEvent& event) override {
        {
            // Its own events go first, so Listening is seen before the pipe's Connected.
            std::lock_guard<std::mutex> lock(mu_);
            if (!events_.empty()) {
                event = std::move(events_.front());
                events_.pop_front();
                return true;
            }
        }
        auto p = Pipe();
        return p && p->Poll(event);
    }
    void StopListening() override {
        // Emptied before it is called, so a later Close does not run it again.
        if (stop_) std::exchange(stop_, nullptr)();
    }
    void Close() override {
        StopListening();
        if (auto p = Pipe()) p->Close();
    }
    void WakeAfter(unsigned ms) override {
        if (auto p = Pipe()) p->WakeAfter(ms);
    }
    bool KeepAlive(const std::string& beat, unsigned everyMs, unsigned silenceMs) override {
        auto p = Pipe();
        return p && p->KeepAlive(beat, everyMs, silenceMs);
    }
    void Heard(uint64_t& agoMs, std::string& beat) override {
        if (auto p = Pipe()) return p->Heard(agoMs, beat);
        agoMs = 0;
        beat.clear();
    }
    void Push(LinkEvent e) {
        std::lock_guard<std::mutex> lock(mu_);
        events_.push_back(std::move(e));
    }
    void Attach(std::shared_ptr<PipeTransport> pipe) {
        std::lock_guard<std::mutex> lock(mu_);
        pipe_ = std::move(pipe);
    }
    // Returns a shared copy, so the pipe stays alive while the caller uses it without holding mu_.
    std::shared_ptr<PipeTransport> Pipe() {
        std::lock_guard<std::mutex> lock(mu_);
        return pipe_;
    }
    std::function<void()> stop_;

private:
    std::mutex mu_;
    std::deque<LinkEvent> events_;
    std::shared_ptr<PipeTransport> pipe_;
};

}  // namespace

class SwitchboardSide : public LinkNetwork {
public:
    SwitchboardSide(LinkSwitchboard& board, LinkWake wake) : board_(board), wake_(std::move(wake)) {}
    ~SwitchboardSide() override {
        std::lock_guard<std::mutex> lock(board_.mu_);
        for (auto it = board_.listeners_.begin(); it != board_.listeners_.end();)
            it = it->second == this ? board_.listeners_.erase(it) : std::next(it);
    }
    std::unique_ptr<LinkTransport> Listen(uint16_t port) override {
        auto t = std::make_unique<Plug>();
        std::lock_guard<std::mutex> lock(board_.mu_);
        if (board_.listeners_.count(port)) {
            t->Push(Event(LinkEvent::Failed, "the port is in use"));
            return t;
        }
        board_.listeners_[port] = this;
        listening_[port] = t.get();
        Plug* raw = t.get();
        // Gives the port up only if it still belongs to this very transport. The function uses the
        // side, which therefore has to live until listening has stopped.
        t->stop_ = [this, port, raw] {
            std::lock_guard<std::mutex> lock(board_.mu_);
            auto it = listening_.find(port);
            if (it == listening_.end() || it->second != raw) return;
            listening_.erase(it);
            board_.listeners_.erase(port);
        };
        t->Push(Event(LinkEvent::Listening, "127.0.0.1 " + std::to_string(port)));
        return t;
    }
    std::unique_ptr<LinkTransport> Connect(const std::string&, uint16_t port) override {
        auto t = std::make_unique<Plug>();
        std::lock_guard<std::mutex> lock(board_.mu_);
        Plug* listener = nullptr;
        if (!board_.cut_ && board_.listeners_.count(port)) {
            SwitchboardSide* side = board_.listeners_[port];
            auto it = side->listening_.find(port);
            if (it != side->listening_.end()) listener = it->second;
        }
        int fds[2];
        // A listener takes one connection; a second caller gets Failed. The socket pair is tested
        // last, so no descriptors are made when an earlier condition already refuses.
        if (!listener || listener->Pipe() || ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
            t->Push(Event(LinkEvent::Failed, "no answer at 127.0.0.1 " + std::to_string(port)));
            return t;
        }
        ++board_.connections_;
        // Each end wakes its own side: a belongs to the listener, b to the caller.
        auto a = std::make_shared<PipeTransport>(fds[0], std::vector<LinkEvent>{Event(LinkEvent::Connected)},
                                                 board_.listeners_[port]->wake_, &board_);
        auto b = std::make_shared<PipeTransport>(fds[1], std::vector<LinkEvent>{Event(LinkEvent::Connected)}, wake_,
                                                 &board_);
        // Both ends in this process: their bytes can be counted in and out.
        a->CountInFlight();
        b->CountInFlight();
        board_.live_.push_back(a);
        board_.live_.push_back(b);
        listener->Attach(a);
        t->Attach(b);
        return t;
    }

private:
    LinkSwitchboard& board_;
    const LinkWake wake_;
    std::map<uint16_t, Plug*> listening_;
};

std::unique_ptr<LinkNetwork> LinkSwitchboard::Side(LinkWake wake) {
    return std::make_unique<SwitchboardSide>(*this, std::move(wake));
}

// Collects strong references under the lock and lets it go before the pipes are used; those
// already destroyed are skipped.
std::vector<std::shared_ptr<PipeTransport>> LinkSwitchboard::Pipes() {
    std::vector<std::shared_ptr<PipeTransport>> out;
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& w : live_)
        if (auto t = w.lock()) out.push_back(std::move(t));
    return out;
}

uint64_t LinkSwitchboard::NextTimer() {
    uint64_t next = UINT64_MAX;
    for (auto& p : Pipes()) next = std::min(next, p->NextDue());
    return next;
}

// Steps from one due time to the next instead of jumping. With a beat every 1000 ms, going from 0
// to 2500 sends at 1000 and 2000 and then sets the clock to 2500. The guard bounds the loop should
// a due time fail to advance, and the clock never runs backwards.
void LinkSwitchboard::RunTimers(uint64_t nowMs) {
    driven_ = true;
    for (int guard = 0; guard < 100000; ++guard) {
        const uint64_t next = NextTimer();
        if (next > nowMs) break;
        now_ = std::max(now_.load(), next);
        // What the heartbeats put on the wires reaches its readers before
        // the clock moves on (bytes that never make a message stay).
        const int64_t before = PipeBytesInFlight();
        for (auto& p : Pipes()) p->RunDue(now_);
        // Real time, not the virtual clock: the readers are real threads, and the wait for them is
        // bounded.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (PipeBytesInFlight() > before && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    now_ = std::max(now_.load(), nowMs);
}

// Applies to the pipes alive now and makes new connections fail; listeners keep their ports.
void LinkSwitchboard::Cut(bool cut) {
    std::lock_guard<std::mutex> lock(mu_);
    cut_ = cut;
    for (auto& w : live_)
        if (auto t = w.lock()) t->Cut(cut);
}

std::unique_ptr<LinkTransport> FixedPipeNetwork::Listen(uint16_t port) {
    // The descriptor goes to the first transport made, which closes it. After that Listen still
    // reports Listening but no connection, and Connect reports Failed.
    const int fd = std::exchange(fd_, -1);
    std::vector<LinkEvent> first{Event(LinkEvent::Listening, "127.0.0.1 " + std::to_string(port))};
    if (fd >= 0) first.push_back(Event(LinkEvent::Connected));
    return std::make_unique<PipeTransport>(fd, std::move(first));
}

std::unique_ptr<LinkTransport> FixedPipeNetwork::Connect(const std::string&, uint16_t) {
    const int fd = std::exchange(fd_, -1);
    return std::make_unique<PipeTransport>(
        fd, std::vector<LinkEvent>{fd >= 0 ? Event(LinkEvent::Connected) : Event(LinkEvent::Failed, "no answer")});
}

}  // namespace korvo
