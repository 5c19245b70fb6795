// Link play's decoder and session against random and mutated bytes: every
// message the decoder takes must encode back to the same bytes, and a
// session fed any bytes by a partner must end cleanly or play on, never
// crash or hang. Lines said (Say) go both ways, in bursts too. Run under the sanitizers by make test.
//
//   link_fuzz [--iterations N] [--seconds S] [--seed X]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hosts/common/sodium/link_crypto.h"
#include "hosts/headless_link.h"
#include "link/protocol.h"
#include "link/session.h"

using namespace korvo;

namespace {

// Well-formed messages of every kind, to mutate.
std::vector<std::string> Seeds() {
    std::vector<std::string> out;
    link::Message m;
    for (uint8_t t : {1, 2, 3, 4, 5, 6, 16, 17, 18, 19, 20, 21, 22, 23}) {
        m = link::Message{};
        m.type = link::Type(t);
        m.seq = 1;
        m.version = link::kVersion;
        m.code = "ACDEFH";
        m.name = "Fuzz";
        m.size = 10;
        m.reason = 1;
        m.game = 1;
        m.column = 3;
        m.row = 4;
        m.fleet.size = 10;
        m.fleet.Set(1, 1);
        m.text = "Fuzz says hello";
        out.push_back(link::Encode(m));
    }
    return out;
}

std::string Mutate(std::mt19937& rng, const std::vector<std::string>& seeds) {
    std::string s = seeds[rng() % seeds.size()];
    const int edits = int(rng() % 4);
    for (int i = 0; i < edits; ++i) {
        switch (rng() % 5) {
        case 0:
            if (!s.empty()) s[rng() % s.size()] = char(rng());
            break;
        case 1:
            if (!s.empty()) s.erase(rng() % s.size(), 1 + rng() % 3);
            break;
        case 2: s.insert(s.empty() ? 0 : rng() % s.size(), 1, char(rng())); break;
        case 3: s.append(rng() % 400, char(rng())); break;
        case 4: {
            s.clear();
            const size_t n = rng() % 300;
            for (size_t j = 0; j < n; ++j) s += char(rng());
            break;
        }
        }
    }
    return s;
}

std::vector<std::vector<link::Shape>> Fleets() {
    // Size 10's fleet is enough for the session's checks here: a straight
    // three and two twos.
    std::vector<std::vector<link::Shape>> f(21);
    for (int size = 5; size <= 20; ++size) f[size] = {{{0, 0}, {1, 0}, {2, 0}}, {{0, 0}, {1, 0}}, {{0, 0}}};
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t iterations = 100000;
    double seconds = 0;
    uint32_t seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--iterations")) iterations = std::strtoull(argv[i + 1], nullptr, 10);
        else if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seed")) seed = uint32_t(std::strtoul(argv[i + 1], nullptr, 10));
    }
    std::mt19937 rng(seed);
    const std::vector<std::string> seeds = Seeds();
    const auto start = std::chrono::steady_clock::now();
    auto timeUp = [&] {
        return seconds > 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds;
    };

    // The decoder alone.
    uint64_t taken = 0;
    for (uint64_t i = 0; i < iterations && !timeUp(); ++i) {
        const std::string bytes = Mutate(rng, seeds);
        link::Message m;
        if (!link::Decode(bytes, m)) continue;
        ++taken;
        if (bytes.size() > link::kMaxMessage || link::Encode(m) != bytes) {
            std::fprintf(stderr, "decoder took bytes it cannot give back (%zu bytes)\n", bytes.size());
            return 1;
        }
    }

    // Sessions: a host and a joiner, the joiner's side sending mutated
    // bytes among its own messages after the handshake.
    LinkCrypto* crypto = common::SodiumLinkCrypto();
    if (!crypto) {
        std::fprintf(stderr, "no libsodium\n");
        return 1;
    }
    uint64_t sessions = 0, ended = 0;
    const uint64_t rounds = std::max<uint64_t>(1, iterations / 1000);
    for (uint64_t round = 0; round < rounds && !timeUp(); ++round) {
        LinkSwitchboard board;
        auto hostNet = board.Side(), joinNet = board.Side();
        link::Session::Setup hs;
        hs.role = link::Session::Role::Host;
        hs.name = "Host";
        hs.fleets = Fleets();
        link::Session host(*hostNet, *crypto, hs);
        uint64_t now = 1000;
        host.Start(now);
        host.Pump(now);
        link::Session::Setup js = hs;
        js.role = link::Session::Role::Joiner;
        js.address = "127.0.0.1";
        // Now and then a wrong code.
        js.code = rng() % 8 ? host.Code() : std::string("ACDEFH");
        link::Session joiner(*joinNet, *crypto, js);
        joiner.Start(now);
        link::Fleet fleet;
        fleet.size = 10;
        for (auto [c, r] : std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {3, 1}, {1, 3}, {2, 3}, {1, 5}})
            fleet.Set(c, r);
        for (int step = 0; step < 200; ++step) {
            now += rng() % 3000;
            if (rng() % 4 == 0) joiner.SendRaw(Mutate(rng, seeds));
            if (rng() % 6 == 0) joiner.Commit(fleet);
            if (rng() % 6 == 0) host.Commit(fleet);
            if (rng() % 3 == 0) host.Fire(uint8_t(1 + rng() % 10), uint8_t(1 + rng() % 10));
            if (rng() % 3 == 0) joiner.Fire(uint8_t(1 + rng() % 10), uint8_t(1 + rng() % 10));
            // New games asked for and answered, also at once by both.
            if (rng() % 16 == 0) host.AskNewGame();
            if (rng() % 16 == 0) joiner.AskNewGame();
            if (host.PartnerAsksNewGame() && rng() % 4 == 0) host.AnswerNewGame(rng() % 2);
            if (joiner.PartnerAsksNewGame() && rng() % 4 == 0) joiner.AnswerNewGame(rng() % 2);
            // Lines said both ways, now and then a burst of them.
            if (rng() % 5 == 0) host.Say("from the host");
            for (int k = rng() % 12 == 0 ? 50 : rng() % 5 == 0; k > 0; --k) joiner.Say(std::string(1 + rng() % 60, char('!' + rng() % 94)));
            // The sockets' threads carry what was sent; the transports'
            // heartbeats (and the mutated ones they take in) go on the clock.
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            board.RunTimers(now);
            host.Pump(now);
            joiner.Pump(now);
            link::Note n;
            while (host.TakeNote(n)) {
            }
            while (joiner.TakeNote(n)) {
            }
            if (host.Over()) break;
        }
        ++sessions;
        ended += host.Over();
    }
    std::printf("link_fuzz: %llu decoded of %llu, %llu sessions (%llu ended by the host)\n",
                (unsigned long long)taken, (unsigned long long)iterations, (unsigned long long)sessions,
                (unsigned long long)ended);
    return 0;
}
