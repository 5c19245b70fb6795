/*
 * Shared ground for the game tests: scratch folders, raw file access, a started headless game, and
 * screen positions worked out from board size. A Game pairs a temporary folder with a host whose
 * directory is that folder, so its files stay apart from other tests'. The position helpers build
 * on one another, from cell pitch to grid edge to cell centre.
 */
#include "tests/support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/console.h"
#include "platform/graph.h"
#include "screen/screen.h"
#include "testsupport/player.h"

namespace korvo::test {

namespace fs = std::filesystem;

namespace {

// Every test runs with an ownership fault of a heap block stopping it.
class StrictBlocksEverywhere : public testing::Environment {
public:
    void SetUp() override { StrictBlocks(true); }
};

// The framework takes ownership of the environment, so nothing here deletes it. Static
// initialisation registers it before the tests run.
const testing::Environment* const kStrictBlocks = testing::AddGlobalTestEnvironment(new StrictBlocksEverywhere);

}  // namespace

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "korvo-test-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) std::abort();
    path = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // Undo anything a test made read-only so the folder can go.
    for (auto& e : fs::recursive_directory_iterator(path, ec))
        fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    // The iterator yields only what lies inside the folder, so the folder itself needs its own
    // call.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
}

// A missing file reads as an empty vector, just like an empty one.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

static Headless::Options InDir(Headless::Options o, const std::string& dir) {
    o.dir = dir;
    return o;
}

Game::Game(int size, bool sound, Headless::Options options) {
    // Written before the host starts: size 12 with sound on gives the bytes 12, 1.
    WriteBytes(dir.File("Korvo.Cfg"), {uint8_t(size), uint8_t(sound ? 1 : 0)});
    host = std::make_unique<Headless>(InDir(options, dir.path));
    host->Start();
}

// Starts in an empty folder, with no settings file.
Game::Game(std::nullptr_t, Headless::Options options) {
    host = std::make_unique<Headless>(InDir(options, dir.path));
    host->Start();
}

// The geometry oracle (see support.h): deliberately not screen/'s functions.
int CellPitch(int size) { return size <= 10 ? 20 : size <= 15 ? 14 : 10; }

int GridLeft(int side, int size) { return (side == 1 ? 160 : 480) - size * CellPitch(size) / 2; }
int GridTop(int size) { return 170 - size * CellPitch(size) / 2; }

// Columns count from 1: on side 1 at size 10, column 1 is centred at 60 + 20 - 10 = 70.
int CentreX(int side, int column, int size) {
    const int c = CellPitch(size);
    return GridLeft(side, size) + column * c - c / 2;
}

int CentreY(int row, int size) {
    const int c = CellPitch(size);
    return GridTop(size) + row * c - c / 2;
}

void PlaceFleetByKeys(Headless& h) { PlaceFleet(h); }

// Draws the text through StatusLine as a reference and compares the bar pixel by pixel, then puts
// the old picture and ship count back so the running game is undisturbed.
bool BarShows(Headless& h, const std::string& text) {
    std::vector<uint8_t> shown;
    for (int y = 300; y <= 330; ++y)
        for (int x = 2; x <= 637; ++x) shown.push_back(uint8_t(h.Pixel(x, y)));
    std::vector<uint8_t> saved(ImageSize(2, 300, 637, 330));
    GetImage(2, 300, 637, 330, saved.data());
    const uint8_t total = GameState.TotalShipCells;
    GameState.TotalShipCells = 0;
    StatusLine(text, 0);
    GameState.TotalShipCells = total;
    std::vector<uint8_t> reference;
    for (int y = 300; y <= 330; ++y)
        for (int x = 2; x <= 637; ++x) reference.push_back(uint8_t(h.Pixel(x, y)));
    PutImage(2, 300, saved.data(), CopyPut);
    return shown == reference;
}

}  // namespace korvo::test
