// Link play through a relay, in the parts that need no network: the relay's
// address as a player gives it, the command line that asks for it, and the
// browser edition's own SHA-256 against libsodium's.
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "hosts/common/command_line.h"
#include "hosts/web/sha256.h"
#include "link/relay_url.h"

namespace korvo {
namespace {

// Three independent tests with no shared state; each feeds written or generated inputs to a parser
// or a hash and compares the results. The first gives relay addresses straight to ParseRelayUrl
// and checks the parts it fills in. The second passes such an address through ParseCommandLine and
// expects it back as typed. In both tables a row that must be refused is checked for the refusal
// alone, so its other values are fillers. The hash test moves from fixed digests to libsodium as
// the reference.
TEST(RelayUrl, TheAddressesAPlayerGives) {
    struct Case {
        const char* text;
        bool ok;
        bool tls;
        const char* host;
        int port;
        const char* path;
    };
    const Case cases[] = {
        {"wss://korvo.example.org", true, true, "korvo.example.org", 443, "/relay"},
        {"ws://127.0.0.1:8000/relay", true, false, "127.0.0.1", 8000, "/relay"},
        {"https://korvo.example.org/", true, true, "korvo.example.org", 443, "/relay"},
        {"https://korvo.example.org/#ACDEF3", true, true, "korvo.example.org", 443, "/relay"},
        {"http://[::1]:8000", true, false, "::1", 8000, "/relay"},
        {"wss://example.org/games/relay", true, true, "example.org", 443, "/games/relay"},
        {"ftp://example.org", false, false, "", 0, ""},
        {"korvo.example.org", false, false, "", 0, ""},
        {"ws://", false, false, "", 0, ""},
        {"ws://host:0", false, false, "", 0, ""},
        {"ws://host:70000", false, false, "", 0, ""},
        {"ws://host:", false, false, "", 0, ""},
        {"ws://user@host", false, false, "", 0, ""},
        {"ws://ho st", false, false, "", 0, ""},
        {"ws://[::1", false, false, "", 0, ""},
    };
    for (const Case& c : cases) {
        RelayUrl u;
        ASSERT_EQ(ParseRelayUrl(c.text, u), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(u.tls, c.tls) << c.text;
        EXPECT_EQ(u.host, c.host) << c.text;
        EXPECT_EQ(u.port, c.port) << c.text;
        EXPECT_EQ(u.path, c.path) << c.text;
    }
}

TEST(RelayUrl, TheCommandLineHostsAndJoinsThroughARelay) {
    struct Case {
        std::vector<const char*> args;
        bool mistake;
        LinkStart::Mode mode;
        const char* address;
        const char* code;
        const char* relay;
        // Last and defaulted, so the rows that leave it out expect false.
        bool anyone = false;
    };
    const char* url = "wss://korvo.example.org";
    // Options may come in either order. With a relay, --join takes only a code, kept in the case
    // it was typed; without one it takes an address and a code. --open needs both --host and
    // --relay.
    const Case cases[] = {
        {{"korvo", "--host", "--relay", url}, false, LinkStart::Host, "", "", url},
        {{"korvo", "--relay", url, "--host"}, false, LinkStart::Host, "", "", url},
        {{"korvo", "--join", "acdef3", "--relay", url}, false, LinkStart::Join, "", "acdef3", url},
        {{"korvo", "--relay", url, "--join", "ACDEF3"}, false, LinkStart::Join, "", "ACDEF3", url},
        {{"korvo", "--join", "10.0.0.2:28110", "ACDEF3"}, false, LinkStart::Join, "10.0.0.2:28110", "ACDEF3", ""},
        {{"korvo", "--join", "ACDEF3"}, true, LinkStart::None, "", "", ""},
        {{"korvo", "--join", "10.0.0.2", "ACDEF3", "--relay", url}, true, LinkStart::None, "", "", ""},
        {{"korvo", "--relay", url}, true, LinkStart::None, "", "", ""},
        {{"korvo", "--host", "--relay", "korvo.example.org"}, true, LinkStart::None, "", "", ""},
        {{"korvo", "--host", "--relay"}, true, LinkStart::None, "", "", ""},
        // Games open to anyone.
        {{"korvo", "--host", "--relay", url, "--open"}, false, LinkStart::Host, "", "", url, true},
        {{"korvo", "--open", "--relay", url, "--host"}, false, LinkStart::Host, "", "", url, true},
        {{"korvo", "--join-anyone", "--relay", url}, false, LinkStart::Join, "", "", url, true},
        {{"korvo", "--host", "--open"}, true, LinkStart::None, "", "", ""},
        {{"korvo", "--open", "--relay", url}, true, LinkStart::None, "", "", ""},
        {{"korvo", "--join-anyone"}, true, LinkStart::None, "", "", ""},
        {{"korvo", "--join-anyone", "ACDEF3", "--relay", url}, true, LinkStart::None, "", "", ""},
        {{"korvo", "--join", "ACDEF3", "--join-anyone", "--relay", url}, true, LinkStart::None, "", "", ""},
    };
    for (const Case& c : cases) {
        // Unlike main's argv, this array has no null after its last entry, so the parser must go
        // by the count: in "korvo --host --relay" the missing value would lie past the end.
        const common::CommandLine cl = common::ParseCommandLine(int(c.args.size()), c.args.data());
        std::string what;
        for (const char* a : c.args) what += std::string(what.empty() ? "" : " ") + a;
        ASSERT_EQ(cl.action == common::CommandLine::Mistake, c.mistake) << what << ": " << cl.mistake;
        if (c.mistake) continue;
        EXPECT_EQ(cl.link.mode, c.mode) << what;
        EXPECT_EQ(cl.link.address, c.address) << what;
        EXPECT_EQ(cl.link.code, c.code) << what;
        EXPECT_EQ(cl.link.relay, c.relay) << what;
        EXPECT_EQ(cl.link.anyone, c.anyone) << what;
    }
}

std::string Hex(const std::array<uint8_t, 32>& d) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : d) {
        // High half first: 0xe3 gives digits[14] and then digits[3], "e3".
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

TEST(PageSha256, TheStandardsVectorsAndLibsodiumOnEveryLengthAroundTheBlocks) {
    EXPECT_EQ(Hex(web::Sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Hex(web::Sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes leave 8 in the block, too few for the padding's marker byte and 8-byte length, so a
    // second block is needed.
    EXPECT_EQ(Hex(web::Sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(Hex(web::Sha256(std::string(1000000, 'a'))),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // sodium_init returns 1 when the library was already initialised, which is fine here; only a
    // negative result is a failure.
    ASSERT_GE(sodium_init(), 0);
    // Every length up to well past two blocks (the padding's edges at 55,
    // 56, 63, 64 and 119, 120), bytes of every value.
    std::string data;
    for (int n = 0; n <= 300; ++n) {
        std::array<uint8_t, 32> want{};
        crypto_hash_sha256(want.data(), reinterpret_cast<const unsigned char*>(data.data()), data.size());
        ASSERT_EQ(Hex(web::Sha256(data)), Hex(want)) << "length " << n;
        // Appended after the comparison, so each pass hashes exactly n bytes, starting with none.
        // As 151 is odd, 256 passes in a row give every byte value once: 7, 158, 53 and so on.
        // Values above 127 are negative where char is signed.
        data += char((n * 151 + 7) & 0xff);
    }
}

}  // namespace
}  // namespace korvo
