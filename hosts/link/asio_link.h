// What the desktop's transports share, whichever way they connect (directly
// or through a relay): the thread that runs Asio, the events the game polls,
// the wake, the timed wake, and the keep-alive that lets a waiting game
// sleep through the partner's heartbeats and its own.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <boost/asio.hpp>

#include "hosts/link/websocket_link.h"
#include "link/transport.h"

namespace korvo::net {

namespace asio = boost::asio;

// KORVO_TRACE=1: each message's way through the link on standard error, for
// the benchmark (tools/bench_link.sh): handed to Send, arrived, polled.
inline bool TraceLink() {
    static const bool on = [] {
        const char* v = std::getenv("KORVO_TRACE");
        return v && *v && *v != '0';
    }();
    return on;
}

inline void TraceLink(const char* what, const std::string& message) {
    if (!TraceLink() || message.empty()) return;
    const auto wall = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    std::fprintf(stderr, "korvo-trace link %s type=%u wall=%lld\n", what, unsigned(uint8_t(message[0])),
                 static_cast<long long>(wall.count()));
}

class AsioLink : public LinkTransport {
public:
    explicit AsioLink(LinkWake wake) : wake_(std::move(wake)) {}
    // A transport's own destructor calls Close, while what its handlers use
    // is still there.
    ~AsioLink() override { Close(); }

    void Send(const std::string& message) override {
        if (message.size() > kMaxFrame || closed_) return;
        TraceLink("send", message);
        asio::post(io_, [this, message] { SendOut(message); });
    }

    bool Poll(LinkEvent& event) override {
        std::lock_guard<std::mutex> lock(mu_);
        if (events_.empty()) return false;
        event = std::move(events_.front());
        events_.pop_front();
        if (event.kind == LinkEvent::Message) TraceLink("poll", event.Data);
        return true;
    }

    void WakeAfter(unsigned ms) override {
        if (closed_) return;
        asio::post(io_, [this, ms] {
            alarm_.cancel();
            if (ms == 0) return;
            alarm_.expires_after(std::chrono::milliseconds(ms));
            alarm_.async_wait([this](error_code ec) {
                if (!ec && !closed_ && wake_) wake_();
            });
        });
    }

    bool KeepAlive(const std::string& beat, unsigned everyMs, unsigned silenceMs) override {
        if (closed_ || beat.empty()) return false;
        std::lock_guard<std::mutex> lock(mu_);
        if (!keeping_) {
            keeping_ = true;
            heardAt_ = Clock::now();
            asio::post(io_, [this, everyMs, silenceMs] {
                every_ = std::chrono::milliseconds(everyMs);
                silence_ = std::chrono::milliseconds(silenceMs + 1);
                beating_ = true;
                Beat();
                Listen();
            });
        }
        beat_ = beat;
        return true;
    }

    void Heard(uint64_t& agoMs, std::string& beat) override {
        std::lock_guard<std::mutex> lock(mu_);
        agoMs = keeping_ ? uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - heardAt_).count())
                         : 0;
        beat = std::exchange(lastBeat_, std::string());
    }

    // Ends the thread: what the transport still has to say goes out if that
    // takes no more than a moment (Closing is its part, on the thread).
    void Close() override {
        if (closed_.exchange(true)) return;
        {
            std::lock_guard<std::mutex> lock(mu_);
            events_.clear();
        }
        if (!thread_.joinable()) return;
        asio::post(io_, [this] {
            StopTimers();
            Closing();
            work_.reset();
        });
        // The goodbye gets a moment to reach the partner; a partner that is
        // gone does not hold the game up.
        if (ran_.wait_for(kCloseTime) != std::future_status::ready) io_.stop();
        thread_.join();
    }

protected:
    using Clock = std::chrono::steady_clock;
    using error_code = boost::system::error_code;
    static constexpr auto kCloseTime = std::chrono::milliseconds(300);

    // The end of a transport's constructor: its thread starts.
    void Run() {
        thread_ = std::thread([this] {
            // A handler that throws (out of memory) costs that step, not the program.
            for (;;) {
                try {
                    io_.run();
                    break;
                } catch (...) {
                }
            }
            done_.set_value();
        });
    }

    // ---- the link's thread ----
    // Puts one message on its way to the partner (dropped when there is none).
    virtual void Transmit(const std::string& message) = 0;
    // Close's part: the connection is ended, politely if that can be.
    virtual void Closing() = 0;

    void Emit(LinkEvent::Kind kind, std::string data = {}, std::string text = {}) {
        if (closed_) return;
        {
            std::lock_guard<std::mutex> lock(mu_);
            LinkEvent e;
            e.kind = kind;
            e.Data = std::move(data);
            e.Text = std::move(text);
            events_.push_back(std::move(e));
        }
        if (wake_) wake_();
    }

    // A message from the partner: the game's, or a heartbeat kept here.
    void Arrived(std::string message) {
        TraceLink("recv", message);
        bool kept = false;
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (keeping_) {
                heardAt_ = Clock::now();
                kept = message.size() == beat_.size() && message[0] == beat_[0];
                if (kept) lastBeat_ = std::move(message);
            }
        }
        if (beating_) Listen();
        if (!kept) Emit(LinkEvent::Message, std::move(message));
    }

    // The connection is over: nothing is kept alive any more.
    void StopKeepAlive() {
        beating_ = false;
        beatTimer_.cancel();
        silenceTimer_.cancel();
    }
    void StopTimers() {
        StopKeepAlive();
        alarm_.cancel();
    }

    asio::io_context io_;
    const LinkWake wake_;
    std::atomic<bool> closed_{false};

private:
    void SendOut(const std::string& message) {
        Transmit(message);
        if (beating_) Beat();
    }

    // The next heartbeat, a while after the last thing sent.
    void Beat() {
        beatTimer_.expires_after(every_);
        beatTimer_.async_wait([this](error_code ec) {
            if (ec || !beating_ || closed_) return;
            std::string beat;
            {
                std::lock_guard<std::mutex> lock(mu_);
                beat = beat_;
            }
            TraceLink("beat", beat);
            SendOut(beat);
        });
    }

    // The game is woken when the partner has been silent too long, and
    // again every such while after that.
    void Listen() {
        silenceTimer_.expires_after(silence_);
        silenceTimer_.async_wait([this](error_code ec) {
            if (ec || !beating_ || closed_) return;
            if (wake_) wake_();
            Listen();
        });
    }

    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{io_.get_executor()};
    std::promise<void> done_;
    std::future<void> ran_ = done_.get_future();
    std::thread thread_;

    std::mutex mu_;
    std::deque<LinkEvent> events_;
    bool keeping_ = false;
    std::string beat_, lastBeat_;
    Clock::time_point heardAt_;

    // The link's thread only.
    asio::steady_timer alarm_{io_}, beatTimer_{io_}, silenceTimer_{io_};
    bool beating_ = false;
    Clock::duration every_{}, silence_{};
};

}  // namespace korvo::net
