// The score file: its lines, reading it back whatever it holds, and
// appending a game to it.
#include <algorithm>
#include <string_view>
#include <system_error>

#include "core/game_state.h"
#include "platform/files.h"
#include "scores/scores.h"

namespace korvo {

const char ScoresFileName[] = "Korvo-Scores.tsv";
const char ScoresFormatLine[] = "Korvo scores 1";

namespace {

const char kColumnsLine[] =
    "end\tsize\topponent\tresult\tshots\thits\topponent shots\topponent hits\tseconds\tplayer";
constexpr int kFields = 10;
// Read beyond the first ten: the ending (a later version may add more).
constexpr int kReadFields = 11;
constexpr size_t kMaxEnding = 24;

const char* ResultWord(GameResult r) {
    switch (r) {
    case GameResult::Won: return "won";
    case GameResult::Lost: return "lost";
    default: return "abandoned";
    }
}

// A whole number of at most nine digits, nothing else.
bool Number(std::string_view s, long& out) {
    if (s.empty() || s.size() > 9) return false;
    long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

bool IsoTimeShape(std::string_view s) {
    static const char shape[] = "dddd-dd-ddTdd:dd:ddZ";
    if (s.size() != sizeof shape - 1) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (shape[i] == 'd' ? (s[i] < '0' || s[i] > '9') : s[i] != shape[i]) return false;
    }
    return true;
}

// "Korvo scores N": the version N, else 0.
int FormatVersion(std::string_view line) {
    constexpr std::string_view head = "Korvo scores ";
    long v = 0;
    if (line.substr(0, head.size()) != head || !Number(line.substr(head.size()), v) || v < 1) return 0;
    return int(v);
}

// The first `most` fields of a line, split at tabs; the number of fields.
size_t Split(std::string_view line, std::string_view* fields, size_t most) {
    size_t n = 0, from = 0;
    for (;;) {
        const size_t tab = line.find('\t', from);
        if (n < most) fields[n] = line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from);
        ++n;
        if (tab == std::string_view::npos) return n;
        from = tab + 1;
    }
}

}  // namespace

std::string ScoresPath() {
    const std::string& dir = !GameState.DataDir.empty()       ? GameState.DataDir
                             : !GameState.SettingsDir.empty() ? GameState.SettingsDir
                                                              : GameState.ProgramDir;
    return dir + ScoresFileName;
}

std::string FormatScoreLine(const ScoreRecord& r) {
    std::string line = r.End;
    for (const std::string& f :
         {std::to_string(r.Size), r.Opponent, std::string(ResultWord(r.Result)), std::to_string(r.Shots),
          std::to_string(r.Hits), std::to_string(r.OpponentShots), std::to_string(r.OpponentHits),
          std::to_string(r.Seconds), r.Player})
        line += "\t" + f;
    // Only such games have the column: every other line stays as it was.
    if (!r.Ending.empty()) line += "\t" + r.Ending;
    return line;
}

bool ParseScoreLine(const std::string& line, ScoreRecord& r) {
    std::string_view f[kReadFields];
    // A later version adds columns at the end; fewer is a damaged line.
    const size_t fields = Split(line, f, kReadFields);
    if (fields < kFields) return false;
    long size, shots, hits, oshots, ohits, secs;
    if (!IsoTimeShape(f[0]) || !Number(f[1], size) || size < 5 || size > 20 || f[2].empty()) return false;
    if (!Number(f[4], shots) || !Number(f[5], hits) || !Number(f[6], oshots) || !Number(f[7], ohits) ||
        !Number(f[8], secs))
        return false;
    const long squares = size * size;
    if (hits > shots || shots > squares || ohits > oshots || oshots > squares) return false;
    if (f[3] == "won") r.Result = GameResult::Won;
    else if (f[3] == "lost") r.Result = GameResult::Lost;
    else if (f[3] == "abandoned") r.Result = GameResult::Abandoned;
    else return false;
    r.End = f[0];
    r.Size = int(size);
    r.Opponent = f[2];
    r.Shots = int(shots);
    r.Hits = int(hits);
    r.OpponentShots = int(oshots);
    r.OpponentHits = int(ohits);
    r.Seconds = secs;
    r.Player = f[9];
    r.Ending.clear();
    // Kept to what the fonts draw and the window has room for.
    if (fields > kFields)
        for (char c : f[10])
            if (c >= 32 && c <= 126 && r.Ending.size() < kMaxEnding) r.Ending += c;
    return true;
}

ScoreBook ParseScores(const std::string& text) {
    ScoreBook book;
    book.Games.reserve(size_t(std::count(text.begin(), text.end(), '\n')) + 1);
    const std::string_view all(text);
    size_t from = 0;
    bool first = true;
    std::string line;
    ScoreRecord r;
    while (from < all.size()) {
        size_t end = all.find('\n', from);
        if (end == std::string_view::npos) end = all.size();
        std::string_view l = all.substr(from, end - from);
        from = end + 1;
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);  // saved by a spreadsheet
        if (first) {
            first = false;
            book.Version = FormatVersion(l);
            if (book.Version) continue;
        }
        // Blank lines, and the heading lines that two games starting the
        // file at once may both have written, are no games.
        if (l.empty() || FormatVersion(l) || l == kColumnsLine) continue;
        line.assign(l);
        if (ParseScoreLine(line, r)) book.Games.push_back(std::move(r));
        else ++book.Damaged;
    }
    return book;
}

ScoreBook ReadScores(const std::string& path) {
    // A file a thousand times longer than a lifetime of games is read as far
    // as that.
    const FileRead f = ReadPlayerFile(path, size_t(1) << 30, false);
    if (f.state == FileRead::Missing) return {};
    ScoreBook book = f.state == FileRead::Found ? ParseScores(f.bytes) : ScoreBook{};
    // A folder, a FIFO or a device in its place is never opened.
    if (f.state != FileRead::Found) book.Readable = false;
    return book;
}

size_t AppendScoreLines(const std::string& path, const std::vector<std::string>& lines) {
    const FileRead f = ReadPlayerFile(path, 1, false);
    if (f.state == FileRead::Unusable) return 0;
    // A new or empty file gets the heading first. Two games that start the
    // file at once may both write it: a heading line is no game to a reader.
    if (f.bytes.empty() && (!AppendRecord(path, ScoresFormatLine) || !AppendRecord(path, kColumnsLine))) return 0;
    size_t written = 0;
    while (written < lines.size() && AppendRecord(path, lines[written])) ++written;
    return written;
}

// ---- the figures ----

std::vector<SizeFigures> FiguresBySize(const ScoreBook& book, const std::string& opponent) {
    SizeFigures bySize[21];
    long winShots[21] = {};
    for (const ScoreRecord& r : book.Games) {
        if (r.Opponent != opponent || r.Size < 5 || r.Size > 20) continue;
        SizeFigures& s = bySize[r.Size];
        ++s.Played;
        s.Shots += r.Shots;
        s.Hits += r.Hits;
        if (r.Result == GameResult::Won) {
            ++s.Won;
            winShots[r.Size] += r.Shots;
            if (s.BestWin == 0 || r.Shots < s.BestWin) s.BestWin = r.Shots;
        }
    }
    std::vector<SizeFigures> rows;
    for (int size = 5; size <= 20; ++size) {
        SizeFigures s = bySize[size];
        if (!s.Played) continue;
        s.Size = size;
        if (s.Won) s.MeanWinShots = double(winShots[size]) / s.Won;
        rows.push_back(s);
    }
    return rows;
}

std::vector<std::string> OpponentsIn(const ScoreBook& book, const std::string& first) {
    std::vector<std::string> names{first};
    for (const ScoreRecord& r : book.Games)
        if (std::find(names.begin(), names.end(), r.Opponent) == names.end()) names.push_back(r.Opponent);
    return names;
}

}  // namespace korvo
