// Link play for the headless host: transports over socket pairs, so that
// two games (in two processes) or a game and a test's own partner (in one)
// talk through the same link code the desktop uses, with nothing between
// but the kernel. A switchboard stands for the network: listeners by port,
// connections made on demand, and a switch to cut every wire (a partition).
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "link/transport.h"

namespace korvo {

class LinkSwitchboard;

// One end of a socket pair carrying whole messages (two bytes of length,
// then the message). A thread of its own reads; the game polls. On a
// switchboard it keeps a link alive on the board's clock.
class PipeTransport : public LinkTransport {
public:
    // `fd` is taken over; `first` are the events before anything read.
    PipeTransport(int fd, std::vector<LinkEvent> first, LinkWake wake = {}, LinkSwitchboard* board = nullptr);
    ~PipeTransport() override;
    void Send(const std::string& message) override;
    bool Poll(LinkEvent& event) override;
    void StopListening() override {}
    void Close() override;
    // On the board's clock, when it is driven.
    void WakeAfter(unsigned ms) override;
    bool KeepAlive(const std::string& beat, unsigned everyMs, unsigned silenceMs) override;
    void Heard(uint64_t& agoMs, std::string& beat) override;
    // The next timed wake, heartbeat or silence wake on the board's clock
    // (UINT64_MAX: none), and running those due by `nowMs`.
    uint64_t NextDue();
    void RunDue(uint64_t nowMs);
    void Push(LinkEvent event);
    // Partition: nothing goes out or comes in while cut.
    void Cut(bool cut) { cut_ = cut; }
    // Raw bytes as they are, length prefix and all (a hostile partner).
    void SendBytes(const std::string& bytes);
    // Both ends live in this process: count their bytes in PipeBytesInFlight.
    // Before anything is sent.
    void CountInFlight() { counted_ = true; }

private:
    void ReadLoop();
    int fd_;
    std::atomic<bool> cut_{false};
    std::mutex mu_;
    std::deque<LinkEvent> events_;
    std::thread reader_;
    LinkWake wake_;
    bool closed_ = false;
    std::atomic<bool> counted_{false};
    LinkSwitchboard* const board_;
    // The keep-alive, in the board's milliseconds.
    bool keeping_ = false;
    std::string beat_, lastBeat_;
    uint64_t every_ = 0, silence_ = 0, sentAt_ = 0, heardAt_ = 0, silentAt_ = 0;
    uint64_t alarmAt_ = UINT64_MAX;
};

// Bytes sent over the switchboard's pipes (both ends in this process) that
// their readers have not taken in yet: 0 once the wires are quiet (a test's
// settling point; raw bytes that never form a whole message keep it above 0).
int64_t PipeBytesInFlight();

class SwitchboardSide;

class LinkSwitchboard {
public:
    // A network for one side of the board; all sides reach each other. Its
    // transports call `wake` for their events and for a partner gone silent.
    std::unique_ptr<LinkNetwork> Side(LinkWake wake = {});
    // Every wire cut (or mended); new connections fail while cut.
    void Cut(bool cut);
    // Connections made so far.
    int Connections() const { return connections_; }

    // The board's clock, which the links' keep-alive runs on: virtual time
    // that whoever drives the board (a test, the headless host) moves on.
    // Until it is first moved, the transports keep no time and the sessions
    // send their own heartbeats. Moves it to `nowMs`, running on the way,
    // in their order, the heartbeats due and the wakes for silence.
    void RunTimers(uint64_t nowMs);
    // The time of the next of them; UINT64_MAX: none.
    uint64_t NextTimer();
    uint64_t NowMs() const { return now_; }
    bool Driven() const { return driven_; }

private:
    friend class SwitchboardSide;
    std::vector<std::shared_ptr<PipeTransport>> Pipes();
    std::atomic<uint64_t> now_{0};
    std::atomic<bool> driven_{false};
    std::mutex mu_;
    std::map<uint16_t, SwitchboardSide*> listeners_;
    std::vector<std::weak_ptr<PipeTransport>> live_;
    bool cut_ = false;
    int connections_ = 0;
};

// A network whose one connection is a socket end made before (the two
// processes of a test share a socket pair): Listen and Connect both give it.
// Two processes are two clocks: its transport keeps no time, and the
// sessions send their own heartbeats.
class FixedPipeNetwork : public LinkNetwork {
public:
    explicit FixedPipeNetwork(int fd) : fd_(fd) {}
    std::unique_ptr<LinkTransport> Listen(uint16_t port) override;
    std::unique_ptr<LinkTransport> Connect(const std::string& host, uint16_t port) override;

private:
    int fd_;
};

}  // namespace korvo
