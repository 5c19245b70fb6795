// One record for every game that ends, the player's name, the opponent's,
// and the tables made of the records.
#include <cstdarg>
#include <cstdio>
#include <utility>

#include "battle/battle.h"
#include "core/game_state.h"
#include "link/link_game.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/options.h"
#include "screen/screen.h"
#include "scores/scores.h"

namespace korvo {

// Shots at a board (1 the player's, 2 the opponent's), read from the squares as the game keeps them (the
// pointer is never in the screen's pixels, so it need not be hidden).
int ShotsAt(int side) {
    int shots = 0;
    for (int c = 1; c <= GameState.BoardSize; ++c)
        for (int r = 1; r <= GameState.BoardSize; ++r) {
            const int s = GetPixel(SquareCentreX(side, c), SquareCentreY(r));
            shots += s == HitColour || s == MissColour;
        }
    return shots;
}

namespace {

ScoresStoredHook storedHook = nullptr;
unsigned keptGames = 0;

// The fewest shots of a won game at this size against this opponent; 0: none.
int BestWin(const ScoreBook& book, int size, const std::string& opponent) {
    int best = 0;
    for (const ScoreRecord& r : book.Games)
        if (r.Result == GameResult::Won && r.Size == size && r.Opponent == opponent && (!best || r.Shots < best))
            best = r.Shots;
    return best;
}

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
    char buf[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

std::string Percent(long part, long whole) {
    return whole ? std::to_string((part * 100 + whole / 2) / whole) + "%" : std::string("-");
}

}  // namespace

std::string IsoTime(int64_t t) {
    // Days since 1970 to the civil date (proleptic Gregorian).
    int64_t days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
    const int64_t secs = t - days * 86400;
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = yoe + era * 400 + (m <= 2);
    return Printf("%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", (long long)y, (long long)m, (long long)d,
                  (long long)(secs / 3600), (long long)(secs / 60 % 60), (long long)(secs % 60));
}

// ---- names ----

std::string CleanName(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        // Both fonts draw 32..126; a tab would split the score line.
        if (c < 32 || c > 126 || (c == ' ' && out.empty())) continue;
        if (out.size() < PlayerNameLength) out += char(c);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string PlayerName() {
    std::string name = CleanName(GetOption("name"));
    if (name.empty()) name = CleanName(SystemUserName());
    return name.empty() ? "Player" : name;
}

void SetPlayerName(const std::string& name) {
    const std::string clean = CleanName(name);
    if (!clean.empty()) SetOption("name", clean);
}

void SetOpponentName(const std::string& name) { GameState.OpponentName = CleanName(name); }

std::string OpponentName() {
    if (!GameState.OpponentName.empty()) return GameState.OpponentName;
    if (LinkGameOn()) {
        const std::string partner = CleanName(CurrentOpponentName());
        if (!partner.empty()) return partner;
    }
    return OpponentOf(GameState.Opponent).ScoreName;
}

// ---- hosts ----

void SetScoresStoredHook(ScoresStoredHook hook) { storedHook = hook; }
void SetScoresKept(unsigned games) { keptGames = games; }
unsigned ScoresKept() { return keptGames; }

ScoreBook KnownScores() {
    ScoreBook book = ReadScores(ScoresPath());
    ScoreRecord r;
    for (const std::string& line : GameState.UnsavedScores)
        if (ParseScoreLine(line, r)) book.Games.push_back(r);
    return book;
}

bool ScoresAskedFor() { return GetOption("scores") == "asked"; }

void NoteScoresAskedFor() {
    if (!ScoresAskedFor()) SetOption("scores", "asked");
}

// ---- the game's calls ----

void ScoresGameBegins() {
    auto& g = GameState.ScoreGame;
    g.Open = true;
    g.StartUtc = UtcNow();
    // Known for sure once the first turn is played (a link opens after the
    // screen is built).
    g.Opponent.clear();
    g.Shots = g.OpponentShots = 0;
    g.NewBest = 0;
}

void ScoresTurnPlayed() {
    auto& g = GameState.ScoreGame;
    if (!g.Open) return;
    if (g.Opponent.empty()) g.Opponent = OpponentName();
    g.Shots = ShotsAt(2);
    g.OpponentShots = ShotsAt(1);
}

void ScoresGameEnds() {
    auto& g = GameState.ScoreGame;
    if (!g.Open) return;
    g.Open = false;
    // A game left before the first shot is no game.
    if (g.Shots == 0) return;
    ScoreRecord r;
    const int64_t now = UtcNow();
    r.End = IsoTime(now);
    r.Size = GameState.BoardSize;
    r.Opponent = g.Opponent;
    r.Result = GameState.PlayerHits == GameState.TotalShipCells     ? GameResult::Won
               : GameState.ComputerHits == GameState.TotalShipCells ? GameResult::Lost
                                                                    : GameResult::Abandoned;
    r.Shots = g.Shots;
    r.Hits = GameState.PlayerHits;
    r.OpponentShots = g.OpponentShots;
    r.OpponentHits = GameState.ComputerHits;
    r.Seconds = long(now > g.StartUtc ? now - g.StartUtc : 0);
    r.Player = PlayerName();
    r.Ending = LinkGameEnding();

    const std::string path = ScoresPath();
    // Only a player who has looked at the scores is told of a new best, so
    // only then is the file read for it.
    if (r.Result == GameResult::Won && ScoresAskedFor()) {
        const int best = BestWin(KnownScores(), r.Size, r.Opponent);
        if (best && r.Shots < best) g.NewBest = r.Shots;
    }
    // Games the file could not take before go with this one.
    GameState.UnsavedScores.push_back(FormatScoreLine(r));
    std::vector<std::string>& held = GameState.UnsavedScores;
    const size_t written = AppendScoreLines(path, held);
    held.erase(held.begin(), held.begin() + long(written));
    if (written && storedHook) storedHook(path);
}

void ShowNewBest() {
    auto& g = GameState.ScoreGame;
    const int shots = g.NewBest;
    g.NewBest = 0;
    if (!shots || !ScoresAskedFor()) return;
    // The bar is cleared once, as for the winner's first call.
    ++GameState.TotalShipCells;
    StatusLine(GameState.StatusText + " New best at size " + std::to_string(GameState.BoardSize) + ": " +
                   std::to_string(shots) + " shots !",
               0);
    --GameState.TotalShipCells;
}

// ---- the tables ----

std::string SizeTableHeading() { return "Size Played   Won Win rate Best win   Mean Accuracy"; }

std::string SizeTableRow(const SizeFigures& s) {
    const std::string best = s.BestWin ? std::to_string(s.BestWin) : "-";
    const std::string mean = s.Won ? Printf("%.1f", s.MeanWinShots) : "-";
    return Printf("%4d %6d %5d %8s %8s %6s %8s", s.Size, s.Played, s.Won, Percent(s.Won, s.Played).c_str(),
                  best.c_str(), mean.c_str(), Percent(s.Hits, s.Shots).c_str());
}

std::string LastGamesHeading() { return "Date (UTC)       Size  Opponent     Result    Shots"; }

std::string LastGamesRow(const ScoreRecord& r) {
    const char* result = r.Result == GameResult::Won ? "won" : r.Result == GameResult::Lost ? "lost" : "abandoned";
    // How a link game ended, where it says more, in the result's room (the
    // partner's name is beside it).
    for (const auto& [ending, shown] : {std::pair<const char*, const char*>{"partner cheated", "cheated"},
                                        {"cheat called", "accused"},
                                        {"link lost", "link lost"},
                                        {"partner left", "left"},
                                        {"rules broken", "broke off"}})
        if (r.Ending == ending) result = shown;
    const std::string date = r.End.substr(0, 10) + " " + r.End.substr(11, 5);
    return Printf("%-16s %4d  %-12.12s %-9s %5d", date.c_str(), r.Size, r.Opponent.c_str(), result, r.Shots);
}

std::string ScoresReport(const ScoreBook& book) {
    const size_t n = book.Games.size();
    std::string out = "Korvo scores of " + PlayerName() + ": " + std::to_string(n) + (n == 1 ? " game\n" : " games\n");
    if (!book.Readable) out += "The score file cannot be read.\n";
    if (book.Damaged) out += std::to_string(book.Damaged) + " damaged lines skipped.\n";
    if (book.Version > ScoresVersion) out += "The file is of a newer version; shown as far as it can be read.\n";
    for (const std::string& opponent : OpponentsIn(book, OpponentName())) {
        const std::vector<SizeFigures> rows = FiguresBySize(book, opponent);
        if (rows.empty()) continue;
        out += "\nAgainst " + opponent + "\n" + SizeTableHeading() + "\n";
        for (const SizeFigures& s : rows) out += SizeTableRow(s) + "\n";
    }
    if (!book.Games.empty()) {
        out += "\nLast games\n" + LastGamesHeading() + "\n";
        const size_t n = book.Games.size(), from = n > 20 ? n - 20 : 0;
        for (size_t i = n; i-- > from;) out += LastGamesRow(book.Games[i]) + "\n";
    }
    return out;
}

}  // namespace korvo

namespace korvo {

std::string ScoresReportAt(const std::string& settingsDir, const std::string& dataDir) {
    GameState.DataDir = dataDir;
    SetOptionsDir(settingsDir);
    return ScoresReport(ReadScores(ScoresPath()));
}

}  // namespace korvo
