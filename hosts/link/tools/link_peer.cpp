// One end of a link, driven by lines on standard input, for the link's
// tests and benchmark: the desktop transport with nothing of the game.
//   korvo_link_peer host PORT [--echo]      (PORT 0: any free one)
//   korvo_link_peer join ADDRESS [--echo] [--ping N]
//   korvo_link_peer relay-host URL | relay-join URL CODE   (through korvo-server)
//   korvo_link_peer relay-open URL | relay-anyone URL      (games open to anyone)
// A direct joiner says a Hello as soon as it is connected (a host hands on
// only callers that do); the host takes it in without a line and, when its
// partner has gone, hears the next caller.
// Input: "send TEXT", "stop" (stop listening), "close".
// Output, one line each: "listening ADDRESS PORT", "connected",
// "message TEXT", "closed WHY", "failed WHY", "gone WHY", "matched CODE",
// "waiting N" (through a relay
// "listening" is "listening RELAY CODE KEY"); with --ping, once N messages
// have gone there and back one after the other: "ping N MEDIAN_US P99_US MAX_US".
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hosts/link/relay_link.h"
#include "link/door.h"
#include "link/link_game.h"
#include "link/protocol.h"

namespace {

std::mutex mu;
std::condition_variable cv;
std::deque<std::string> lines;
bool inputEnded = false, woken = false;

void Say(const std::string& s) {
    std::fputs((s + "\n").c_str(), stdout);
    std::fflush(stdout);
}

uint64_t NowUs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: korvo_link_peer host PORT | join ADDRESS [--echo] [--ping N]\n", stderr);
        return 2;
    }
    const std::string role = argv[1];
    if (role != "host" && role != "join" && role != "relay-host" && role != "relay-join" && role != "relay-open" &&
        role != "relay-anyone")
        return 2;
    bool echo = false;
    int pings = 0;
    for (int i = role == "relay-join" ? 4 : 3; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--echo") echo = true;
        if (a == "--ping" && i + 1 < argc) pings = std::atoi(argv[++i]);
    }

    korvo::net::DesktopNetwork network([] {
        std::lock_guard<std::mutex> lock(mu);
        woken = true;
        cv.notify_one();
    });
    std::unique_ptr<korvo::LinkTransport> link;
    if (role == "relay-host") {
        link = network.HostRelay(argv[2], "", "");
    } else if (role == "relay-open" || role == "relay-anyone") {
        link = network.OpenRelay(argv[2], role == "relay-open");
    } else if (role == "relay-join") {
        if (argc < 4) return 2;
        link = network.JoinRelay(argv[2], argv[3]);
    } else if (role == "host") {
        link = network.Listen(uint16_t(std::atoi(argv[2])));
    } else {
        std::string host;
        uint16_t port = korvo::kLinkDefaultPort;
        if (!korvo::ParseLinkAddress(argv[2], host, port)) {
            Say(std::string("failed Not an address: ") + argv[2]);
            return 0;
        }
        link = network.Connect(host, port);
    }
    std::thread([] {
        std::string line;
        while (std::getline(std::cin, line)) {
            std::lock_guard<std::mutex> lock(mu);
            lines.push_back(line);
            cv.notify_one();
        }
        std::lock_guard<std::mutex> lock(mu);
        inputEnded = true;
        cv.notify_one();
    }).detach();

    const bool direct = role == "host" || role == "join";
    bool knocked = false;  // the host: the partner's Hello taken in
    std::vector<uint64_t> rtts;
    uint64_t sentAt = 0;
    auto ping = [&] {
        sentAt = NowUs();
        link->Send("ping " + std::to_string(rtts.size()));
    };
    for (;;) {
        std::deque<std::string> todo;
        bool ended;
        {
            std::unique_lock<std::mutex> lock(mu);
            cv.wait(lock, [] { return woken || !lines.empty() || inputEnded; });
            woken = false;
            todo.swap(lines);
            ended = inputEnded;
        }
        korvo::LinkEvent e;
        while (link->Poll(e)) {
            switch (e.kind) {
            case korvo::LinkEvent::Listening: Say("listening " + e.Text + (e.Data.empty() ? "" : " " + e.Data)); break;
            case korvo::LinkEvent::Connected:
                if (direct && role == "join") {
                    korvo::link::Message hello;
                    hello.type = korvo::link::Type::Hello;
                    hello.version = korvo::link::kVersion;
                    hello.code = "ACDEFH";
                    hello.name = "Peer";
                    link->Send(korvo::link::Encode(hello));
                }
                knocked = false;
                Say("connected");
                if (pings > 0) ping();
                break;
            case korvo::LinkEvent::Message:
                if (direct && role == "host" && !knocked) {
                    knocked = true;
                    if (korvo::link::Door::Knocks(e.Data)) break;
                }
                if (pings > 0 && sentAt) {
                    rtts.push_back(NowUs() - sentAt);
                    if (int(rtts.size()) < pings) {
                        ping();
                    } else {
                        std::vector<uint64_t> s = rtts;
                        std::sort(s.begin(), s.end());
                        Say("ping " + std::to_string(s.size()) + " " + std::to_string(s[s.size() / 2]) + " " +
                            std::to_string(s[s.size() * 99 / 100]) + " " + std::to_string(s.back()));
                        sentAt = 0;
                    }
                    break;
                }
                Say("message " + e.Data);
                if (echo) link->Send(e.Data);
                break;
            case korvo::LinkEvent::Closed:
                Say("closed " + e.Text);
                if (role == "host") link->TurnAway(false);
                break;
            case korvo::LinkEvent::Failed: Say("failed " + e.Text); break;
            case korvo::LinkEvent::Gone: Say("gone " + e.Text); break;
            case korvo::LinkEvent::Matched: Say("matched " + e.Data); break;
            case korvo::LinkEvent::Waiting: Say("waiting " + e.Data); break;
            case korvo::LinkEvent::None: break;
            }
        }
        for (const std::string& l : todo) {
            if (l.rfind("send ", 0) == 0) link->Send(l.substr(5));
            else if (l == "stop") link->StopListening();
            else if (l == "close") ended = true;
        }
        if (ended) break;
    }
    link->Close();
    Say("bye");
    std::fflush(stdout);
    std::_Exit(0);  // the input thread may still be reading
}
