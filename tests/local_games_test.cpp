// Games on this network as the game shows them, on the headless host: a
// network that finds games (as Avahi would) lists them under F9 2 by
// number, a digit picks one and the code is still asked, any other key
// types an address; one that cannot look says why in one line and the
// address is typed as ever; a host
// announces its game while it waits, and no longer once the partner is in.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "hosts/common/sodium/link_crypto.h"
#include "link/link_game.h"
#include "link/link_ui.h"
#include "tests/link_support.h"
#include "tests/support.h"

namespace korvo::test {
namespace {

const std::string kPlacePrompt = "Use arrow keys , space , F & Enter to place boat";

// The switchboard's network, with the games "found on this network" the test sets.
struct ListingNetwork : LinkNetwork {
    LinkNetwork* in = nullptr;
    bool looks = true;
    std::string why;
    std::vector<LocalGame> games;
    std::vector<std::string> announced;  // "name size port", "-" for each Unannounce
    std::unique_ptr<LinkTransport> Listen(uint16_t port) override { return in->Listen(port); }
    std::unique_ptr<LinkTransport> Connect(const std::string& host, uint16_t port) override {
        return in->Connect(host, port);
    }
    bool Announce(const std::string& name, uint8_t size, uint16_t port) override {
        announced.push_back(name + " " + std::to_string(size) + " " + std::to_string(port));
        return true;
    }
    void Unannounce() override { announced.push_back("-"); }
    bool LocalGames(std::vector<LocalGame>& out, std::string& whyNot) override {
        out = looks ? games : std::vector<LocalGame>{};
        whyNot = why;
        return looks;
    }
};

struct Listed {
    LinkSwitchboard board;
    std::atomic<Headless*> awake{nullptr};
    std::unique_ptr<LinkNetwork> inner = board.Side([this] {
        if (Headless* h = awake.load()) h->Wake();
    });
    std::unique_ptr<LinkNetwork> peerNet = board.Side();
    ListingNetwork net = [this] {
        ListingNetwork n;
        n.in = inner.get();
        return n;
    }();
    Game g{10, true, LinkedGame::WithLink(&net, &board)};
    std::unique_ptr<link::Session> partner;

    Listed() { awake = &*g; }
    ~Listed() { awake = nullptr; }
    link::Session::Setup Setup(link::Session::Role role) {
        link::Session::Setup s;
        s.role = role;
        s.address = "127.0.0.1";
        s.name = "Jana";
        s.fleets = FleetShapesForTests();
        return s;
    }
    bool StepUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 3000; ++i) {
            if (done()) return true;
            g->RunUntilIdle(200);
            if (partner) partner->Pump(g->NowMs());
            LetTheWiresCarry();
        }
        return done();
    }
};

TEST(LocalGames, F9TwoListsTheGamesFoundADigitPicksOneAndTheCodeIsAsked) {
    Listed t;
    t.partner = std::make_unique<link::Session>(*t.peerNet, *common::SodiumLinkCrypto(),
                                                t.Setup(link::Session::Role::Host));
    t.partner->Start(t.g->NowMs());
    t.net.games = {{"Eva", "192.0.2.7", 28111, 5, 2}};
    t.g->ExtKey(Scan::F9);
    t.g->Key('2');
    ASSERT_TRUE(t.StepUntil([] { return LinkLastSaid() == "1 Eva, size 5   or type an address : "; }))
        << LinkLastSaid();
    // A game found meanwhile: the line follows the network.
    t.net.games.push_back({"Jana", "127.0.0.1", kLinkDefaultPort, 10, 2});
    ASSERT_TRUE(t.StepUntil([] {
        return LinkLastSaid() == "1 Eva, size 5   2 Jana, size 10   or type an address : ";
    })) << LinkLastSaid();
    // Enter first: an address that begins with a listed game's digit.
    t.g->Key(kEnter);
    ASSERT_TRUE(t.StepUntil([] { return LinkLastSaid() == "Partner's address : "; })) << LinkLastSaid();
    t.g->Key(kEsc);
    t.g->ExtKey(Scan::F9);
    t.g->Key('2');
    ASSERT_TRUE(t.StepUntil([] { return LinkLastSaid().find("2 Jana, size 10") != std::string::npos; }));
    t.g->Key('2');
    ASSERT_TRUE(t.StepUntil([] { return LinkLastSaid() == "Join code : "; })) << LinkLastSaid();
    t.g->Keys(t.partner->Code() + "\r");
    ASSERT_TRUE(t.StepUntil([] { return LinkGameOn() && GameState.StatusText == kPlacePrompt; }));
    EXPECT_EQ(CurrentOpponentName(), "Jana");
}

TEST(LocalGames, ANetworkThatCannotLookSaysWhyAndTheAddressJoins) {
    for (const bool looks : {false, true}) {
        SCOPED_TRACE(looks ? "nothing found" : "no daemon");
        Listed t;
        t.partner = std::make_unique<link::Session>(*t.peerNet, *common::SodiumLinkCrypto(),
                                                    t.Setup(link::Session::Role::Host));
        t.partner->Start(t.g->NowMs());
        t.net.looks = looks;
        t.net.why = looks ? "" : "no Avahi daemon runs here";
        t.g->ExtKey(Scan::F9);
        t.g->Key('2');
        if (looks) {
            ASSERT_TRUE(t.StepUntil([] {
                return LinkLastSaid() == "Looking for games on this network...   or type an address : ";
            })) << LinkLastSaid();
        } else {
            ASSERT_TRUE(t.StepUntil([] {
                return LinkLastSaid() == "No games listed: no Avahi daemon runs here   type an address : ";
            })) << LinkLastSaid();
        }
        // Typed at once, as before: the address is the line's.
        t.g->Keys("127.0.0.1");
        ASSERT_TRUE(t.StepUntil([] { return LinkLastSaid() == "Partner's address : 127.0.0.1"; })) << LinkLastSaid();
        t.g->Keys("\r" + t.partner->Code() + "\r");
        ASSERT_TRUE(t.StepUntil([] { return LinkGameOn() && GameState.StatusText == kPlacePrompt; }));
    }
}

TEST(LocalGames, AHostAnnouncesItsGameWhileItWaits) {
    Listed t;
    t.g->ExtKey(Scan::F9);
    t.g->Key('1');
    ASSERT_TRUE(t.StepUntil([&] { return LinkSession() && !LinkSession()->Code().empty() && !t.net.announced.empty(); }));
    ASSERT_EQ(t.net.announced.size(), 1u);
    // The player's name, the size, the port; never the code.
    const std::string& a = t.net.announced[0];
    EXPECT_TRUE(a.size() > 9 && a.compare(a.size() - 9, 9, " 10 28110") == 0) << a;
    EXPECT_EQ(a.find(LinkSession()->Code()), std::string::npos) << a;
    auto setup = t.Setup(link::Session::Role::Joiner);
    setup.code = LinkSession()->Code();
    t.partner = std::make_unique<link::Session>(*t.peerNet, *common::SodiumLinkCrypto(), setup);
    t.partner->Start(t.g->NowMs());
    ASSERT_TRUE(t.StepUntil([] { return LinkGameOn() && GameState.StatusText == kPlacePrompt; }));
    EXPECT_EQ(t.net.announced.back(), "-") << "no longer announced once the partner is in";
    // Esc in the wait takes the announcement back too.
    Listed u;
    u.g->ExtKey(Scan::F9);
    u.g->Key('1');
    ASSERT_TRUE(u.StepUntil([&] { return !u.net.announced.empty(); }));
    u.g->Key(kEsc);
    ASSERT_TRUE(u.StepUntil([&] { return u.net.announced.back() == "-"; }));
    EXPECT_FALSE(LinkSession());
}

}  // namespace
}  // namespace korvo::test
