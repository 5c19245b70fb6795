/*
 * Turns a Message into bytes and back, and judges the names, codes, lines and fleets that travel
 * in it. Encode writes through Writer: the type byte, the two numbers of a numbered message, then
 * the fields of its kind. Decode reads the same order through Reader, so a change to a field in
 * one switch needs its match in the other. The bit layout of Fleet is shared by the Reveal
 * message, CommitmentInput and FleetLegal. No state is kept between calls.
 */
#include "link/protocol.h"

#include <algorithm>
#include <cstring>

namespace korvo::link {

namespace {

// Leaves out the terminating zero, which is not sent.
constexpr size_t kMagicLength = sizeof kMagic - 1;

class Writer {
public:
    void U8(uint8_t v) { out_ += char(v); }
    // High byte first, as Reader::U16 expects: 258 goes out as 1, 2.
    void U16(uint16_t v) {
        U8(uint8_t(v >> 8));
        U8(uint8_t(v));
    }
    void Bytes(const uint8_t* p, size_t n) { out_.append(reinterpret_cast<const char*>(p), n); }
    void Text(std::string_view s) { out_.append(s); }
    void Name(std::string_view s) {
        // The length has one byte, so callers cut the name to kMaxName first.
        U8(uint8_t(s.size()));
        Text(s);
    }
    std::string Take() { return std::move(out_); }

private:
    std::string out_;
};

// Reads fields off the front of a message it does not own. Each read checks what is left and
// returns false when the field is cut short, so Decode can chain reads with && and stop at the
// first failure.
class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}
    bool U8(uint8_t& v) {
        if (pos_ + 1 > in_.size()) return false;
        v = uint8_t(in_[pos_++]);
        return true;
    }
    bool U16(uint16_t& v) {
        uint8_t hi, lo;
        if (!U8(hi) || !U8(lo)) return false;
        v = uint16_t(hi << 8 | lo);
        return true;
    }
    bool Bytes(uint8_t* p, size_t n) {
        if (pos_ + n > in_.size()) return false;
        std::memcpy(p, in_.data() + pos_, n);
        pos_ += n;
        return true;
    }
    bool Text(std::string& s, size_t n) {
        if (pos_ + n > in_.size()) return false;
        s.assign(in_.data() + pos_, n);
        pos_ += n;
        return true;
    }
    bool Name(std::string& s) {
        uint8_t n;
        // The length is checked before the text is read, and the characters after it.
        return U8(n) && n <= kMaxName && Text(s, n) && NameAcceptable(s);
    }
    bool Magic() {
        std::string m;
        return Text(m, kMagicLength) && m == kMagic;
    }
    bool Done() const { return pos_ == in_.size(); }

private:
    std::string_view in_;
    size_t pos_ = 0;
};

// The bound is the largest board, not the one in play, whose size a single message doesn't tell.
bool SquareInRange(uint8_t column, uint8_t row) { return column >= 1 && column <= 20 && row >= 1 && row <= 20; }

}  // namespace

bool Fleet::At(int column, int row) const {
    if (column < 1 || row < 1 || column > size || row > size) return false;
    // Squares count from 0 along the rows, lowest bit first: on a board of 10, column 3, row 2 is
    // square 12, so byte 1, bit 4.
    const int i = (row - 1) * size + (column - 1);
    return bits[size_t(i / 8)] >> (i % 8) & 1;
}

void Fleet::Set(int column, int row) {
    if (column < 1 || row < 1 || column > size || row > size) return;
    const int i = (row - 1) * size + (column - 1);
    bits[size_t(i / 8)] = uint8_t(bits[size_t(i / 8)] | 1 << (i % 8));
}

int Fleet::Count() const {
    int n = 0;
    for (int r = 1; r <= size; ++r)
        for (int c = 1; c <= size; ++c) n += At(c, r);
    return n;
}

// Rests on the enum's values: a kind added from 16 up gets the two numbers in both Encode and
// Decode.
bool Numbered(Type type) { return uint8_t(type) >= uint8_t(Type::Commit); }

bool NameAcceptable(std::string_view name) {
    if (name.empty() || name.size() > kMaxName) return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return c >= 32 && c <= 126; });
}

std::string CleanName(std::string_view name) {
    std::string out;
    // Unprintable characters are dropped before the length is counted. With the fallback name for
    // an empty result, what comes out passes NameAcceptable.
    for (char c : name)
        if (c >= 32 && c <= 126 && out.size() < kMaxName) out += c;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out.empty() ? "Partner" : out;
}

bool CodeAcceptable(std::string_view code) {
    if (code.size() != kCodeLength) return false;
    // strchr also finds the terminating zero, so a zero character must be ruled out first.
    return std::all_of(code.begin(), code.end(), [](char c) { return c && std::strchr(kCodeAlphabet, c); });
}

bool SayAcceptable(std::string_view text) {
    if (text.empty() || text.size() > kMaxSay) return false;
    if (text.find_first_not_of(' ') == std::string_view::npos) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 32 && c <= 126; });
}

std::string ReadJoinCode(std::string_view typed) {
    // The alphabet leaves out every character that has a look-alike; those
    // are the ones a person copying a code writes instead.
    static const char kFrom[] = "0OQ1IL2Z5S8B6G";
    // Pairs with kFrom by position, so both strings must keep the same length and order. "o8-s4"
    // is read as "D334".
    static const char kTo[] = "DDDTTT773333CC";
    std::string code;
    for (char c : typed) {
        if (c == ' ' || c == '-') continue;
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        // Comes after the change to upper case, because kFrom holds capitals only; the test of c
        // keeps a zero from matching the string's end.
        if (const char* at = c ? std::strchr(kFrom, c) : nullptr) c = kTo[at - kFrom];
        code += c;
    }
    return code;
}

std::string CodeRule() {
    std::string letters, digits;
    for (const char* p = kCodeAlphabet; *p; ++p) (*p >= '0' && *p <= '9' ? digits : letters) += *p;
    return "a code is " + std::to_string(kCodeLength) + " of " + letters + " " + digits;
}

// Cuts text that is too long but checks no values: a game number of 0 or a short code is written
// as it is, and Decode refuses it at the other end.
std::string Encode(const Message& m) {
    Writer w;
    w.U8(uint8_t(m.type));
    if (Numbered(m.type)) {
        w.U16(m.seq);
        w.U16(m.ack);
    }
    switch (m.type) {
    case Type::Hello:
        w.Text(kMagic);
        w.U8(m.version);
        w.Text(m.code.substr(0, kCodeLength));
        w.Name(m.name.substr(0, kMaxName));
        break;
    case Type::Welcome:
        w.U8(m.version);
        w.Bytes(m.token.data(), m.token.size());
        w.U8(m.size);
        w.Name(m.name.substr(0, kMaxName));
        break;
    case Type::Refuse:
    case Type::Bye:
        w.U8(m.reason);
        break;
    case Type::Resume:
        w.Text(kMagic);
        w.U8(m.version);
        w.Bytes(m.token.data(), m.token.size());
        w.U16(m.ack);
        // The byte is left out when the flag is false, and Restarted reads its absence as false. A
        // 0 sent here would be refused.
        if (m.restarted) w.U8(1);
        break;
    case Type::Resumed:
        w.U16(m.ack);
        if (m.restarted) w.U8(1);
        break;
    case Type::Heartbeat:
        w.U16(m.ack);
        break;
    case Type::Commit:
        w.U16(m.game);
        w.Bytes(m.hash.data(), m.hash.size());
        break;
    case Type::Shot:
        w.U16(m.game);
        w.U8(m.column);
        w.U8(m.row);
        break;
    case Type::Answer:
        w.U16(m.game);
        w.U8(m.column);
        w.U8(m.row);
        w.U8(m.hit ? 1 : 0);
        break;
    case Type::NewGame:
        w.U16(m.game);
        break;
    case Type::NewGameAnswer:
        w.U16(m.game);
        w.U8(m.hit ? 1 : 0);
        break;
    case Type::Reveal:
        w.U16(m.game);
        w.Bytes(m.salt.data(), m.salt.size());
        w.U8(m.fleet.size);
        // The number of bytes follows from the size just written: 13 for a board of 10, 50 for a
        // board of 20.
        w.Bytes(m.fleet.bits.data(), m.fleet.Bytes());
        break;
    case Type::Say:
        w.U8(uint8_t(std::min(m.text.size(), kMaxSay)));
        w.Text(std::string_view(m.text).substr(0, kMaxSay));
        break;
    }
    return w.Take();
}

namespace {
// Resume and Resumed may end in a 1: the sender's program was started
// again and came back from its record.
bool Restarted(Reader& r, Message& m) {
    if (r.Done()) return true;
    uint8_t flag = 0;
    m.restarted = r.U8(flag) && flag == 1;
    return m.restarted;
}
}  // namespace

bool Decode(std::string_view bytes, Message& out) {
    if (bytes.empty() || bytes.size() > kMaxMessage) return false;
    Reader r(bytes);
    Message m;
    uint8_t type;
    // Can't fail, since empty input was turned away above.
    r.U8(type);
    // May hold a value that names no kind; the switch's default refuses it.
    m.type = Type(type);
    // Numbers start at 1, so a message numbered 0 is malformed.
    if (Numbered(m.type) && !(r.U16(m.seq) && r.U16(m.ack) && m.seq != 0)) return false;
    bool ok = false;
    switch (m.type) {
    case Type::Hello:
        ok = r.Magic() && r.U8(m.version) && r.Text(m.code, kCodeLength) && r.Name(m.name);
        break;
    case Type::Welcome:
        ok = r.U8(m.version) && r.Bytes(m.token.data(), m.token.size()) && r.U8(m.size) && m.size >= 5 &&
             m.size <= 20 && r.Name(m.name);
        break;
    case Type::Refuse:
        ok = r.U8(m.reason) && m.reason >= WrongCode && m.reason <= WrongToken;
        break;
    case Type::Bye:
        ok = r.U8(m.reason) && m.reason >= Leaving && m.reason <= Cheated;
        break;
    case Type::Resume:
        ok = r.Magic() && r.U8(m.version) && r.Bytes(m.token.data(), m.token.size()) && r.U16(m.ack) &&
             Restarted(r, m);
        break;
    case Type::Resumed:
        ok = r.U16(m.ack) && Restarted(r, m);
        break;
    case Type::Heartbeat:
        ok = r.U16(m.ack);
        break;
    case Type::Commit:
        ok = r.U16(m.game) && m.game != 0 && r.Bytes(m.hash.data(), m.hash.size());
        break;
    case Type::Shot:
        ok = r.U16(m.game) && m.game != 0 && r.U8(m.column) && r.U8(m.row) && SquareInRange(m.column, m.row);
        break;
    case Type::Answer: {
        // Starts outside 0..1, so a byte that was never read can't pass for an answer.
        uint8_t hit = 2;
        ok = r.U16(m.game) && m.game != 0 && r.U8(m.column) && r.U8(m.row) && SquareInRange(m.column, m.row) &&
             r.U8(hit) && hit <= 1;
        m.hit = hit == 1;
        break;
    }
    case Type::NewGame:
        ok = r.U16(m.game) && m.game != 0;
        break;
    case Type::NewGameAnswer: {
        uint8_t yes = 2;
        ok = r.U16(m.game) && m.game != 0 && r.U8(yes) && yes <= 1;
        m.hit = yes == 1;
        break;
    }
    case Type::Reveal:
        // The size must be checked before the bits are read, because Fleet::Bytes() computes from
        // it how much is copied into an array of 50.
        ok = r.U16(m.game) && m.game != 0 && r.Bytes(m.salt.data(), m.salt.size()) && r.U8(m.fleet.size) &&
             m.fleet.size >= 5 && m.fleet.size <= 20 && r.Bytes(m.fleet.bits.data(), m.fleet.Bytes());
        if (ok) {
            // The bits beyond the board's squares must be clear.
            const size_t squares = size_t(m.fleet.size) * m.fleet.size;
            // A board of 5 has 25 squares in 4 bytes, so bits 25 to 31 are tested. At never looks
            // at them, yet CommitmentInput includes them, so one layout could otherwise have
            // several hashes.
            for (size_t i = squares; i < m.fleet.Bytes() * 8; ++i)
                if (m.fleet.bits[i / 8] >> (i % 8) & 1) ok = false;
        }
        break;
    case Type::Say: {
        uint8_t n = 0;
        ok = r.U8(n) && r.Text(m.text, n) && SayAcceptable(m.text);
        break;
    }
    default:
        return false;
    }
    // Bytes left over make the message malformed. `out` is written only after this, so a refused
    // message leaves it as it was.
    if (!ok || !r.Done()) return false;
    out = std::move(m);
    return true;
}

// Both sides must build the same bytes for their hashes to agree, so the label, the order and the
// bit layout are all part of the protocol.
std::string CommitmentInput(const Fleet& fleet, const Salt& salt) {
    std::string s = "korvo-fleet-1";
    s += char(fleet.size);
    s.append(reinterpret_cast<const char*>(fleet.bits.data()), fleet.Bytes());
    s.append(reinterpret_cast<const char*>(salt.data()), salt.size());
    return s;
}

namespace {

// The shape moved so that its smallest column and row are 0, its squares in order.
Shape Normal(Shape s) {
    // Larger than any coordinate on a board of at most 20; the negative ones that turning makes
    // are moved back to 0 as well.
    int mc = 99, mr = 99;
    for (auto [c, r] : s) {
        mc = std::min(mc, c);
        mr = std::min(mr, r);
    }
    for (auto& [c, r] : s) {
        c -= mc;
        r -= mr;
    }
    std::sort(s.begin(), s.end());
    return s;
}

// The eight ways a player may lay a shape: four turns, each mirrored or not.
std::vector<Shape> Orientations(const Shape& shape) {
    std::vector<Shape> out;
    Shape s = shape;
    for (int turn = 0; turn < 4; ++turn) {
        // A quarter turn: (c, r) becomes (r, -c), so (2, 0) goes to (0, -2). exchange hands back
        // the old r while storing -c, which saves a temporary.
        for (auto& [c, r] : s) c = std::exchange(r, -c);
        out.push_back(Normal(s));
        Shape m = s;
        for (auto& [c, r] : m) c = -c;
        out.push_back(Normal(m));
    }
    return out;
}

}  // namespace

// Collects the squares into groups joined by side or corner, then pairs each group with an unused
// shape.
bool FleetLegal(const Fleet& fleet, const std::vector<Shape>& shapes) {
    const int n = fleet.size;
    if (n < 5 || n > 20) return false;
    // Ships touching even at a corner would make one group of squares
    // joined through corners too; every group must be one whole ship.
    bool seen[22][22] = {};
    std::vector<Shape> groups;
    for (int r = 1; r <= n; ++r)
        for (int c = 1; c <= n; ++c) {
            if (!fleet.At(c, r) || seen[c][r]) continue;
            Shape group;
            std::vector<std::pair<int, int>> todo{{c, r}};
            // Marked when queued, not when taken out, so a square with several neighbours in the
            // group is queued once.
            seen[c][r] = true;
            while (!todo.empty()) {
                auto [x, y] = todo.back();
                todo.pop_back();
                group.push_back({x, y});
                if (group.size() > 9) return false;
                for (int dx = -1; dx <= 1; ++dx)
                    for (int dy = -1; dy <= 1; ++dy) {
                        const int nx = x + dx, ny = y + dy;
                        // At is false beyond the board, and being asked first it keeps the indexes
                        // into `seen` within 1..n.
                        if (fleet.At(nx, ny) && !seen[nx][ny]) {
                            seen[nx][ny] = true;
                            todo.push_back({nx, ny});
                        }
                    }
            }
            // Normalised like the results of Orientations, so == compares squares wherever the
            // ship lies.
            groups.push_back(Normal(group));
            if (groups.size() > shapes.size()) return false;
        }
    if (groups.size() != shapes.size()) return false;
    // Each group is one of the fleet's shapes, each shape used once.
    std::vector<bool> used(shapes.size(), false);
    // Taking the first shape that fits is enough: two shapes that fit the same group are turns or
    // mirrors of each other, so either choice leaves the same ones over. As the counts are equal,
    // no shape is left unused when every group finds one.
    for (const Shape& g : groups) {
        bool found = false;
        for (size_t i = 0; i < shapes.size() && !found; ++i) {
            if (used[i]) continue;
            for (const Shape& o : Orientations(shapes[i]))
                if (o == g) {
                    used[i] = true;
                    found = true;
                    break;
                }
        }
        if (!found) return false;
    }
    return true;
}

}  // namespace korvo::link
