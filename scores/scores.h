// Score files: every game that ends is one line of a text file, appended
// and synced before the game goes on, so that no game is ever lost.
//
// The file (ScoresFileName, in the data folder: GameState.DataDir, else the
// settings folder) is tab-separated text, one game a line, after a first
// line "Korvo scores 1" and a line naming the columns:
//
//   end  size  opponent  result  shots  hits  opponent shots  opponent hits
//   seconds  player  [ending]
//
// end is the UTC time the game ended (2026-12-25T17:20:05Z); result is won,
// lost or abandoned. ending is there only for a link game that ended beyond
// that: "partner cheated", "cheat called", "link lost", "partner left" or
// "rules broken" (the columns line does not name it, as the first files
// had it). A later version of the file only adds columns at the
// end, so every version can read the columns it knows of any line and add
// its own lines to the file. Nothing is ever rewritten: a line that cannot
// be read is skipped, counted and left where it is.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvo {

extern const char ScoresFileName[];     // "Korvo-Scores.tsv"
extern const char ScoresFormatLine[];   // "Korvo scores 1"
constexpr int ScoresVersion = 1;
constexpr unsigned PlayerNameLength = 12;

enum class GameResult { Won, Lost, Abandoned };

struct ScoreRecord {
    std::string End;  // UTC, ISO 8601: "2026-12-25T17:20:05Z"
    int Size = 0;
    std::string Opponent;
    GameResult Result = GameResult::Abandoned;
    int Shots = 0, Hits = 0;                  // the player's
    int OpponentShots = 0, OpponentHits = 0;
    long Seconds = 0;
    std::string Player;
    std::string Ending;  // empty, or how a link game ended beyond Result
};

struct ScoreBook {
    std::vector<ScoreRecord> Games;  // in the file's order
    unsigned Damaged = 0;            // lines skipped
    int Version = 0;                 // of the file's first line; 0: none
    bool Readable = true;            // false: something else stands there
};

// ---- the file ----
std::string ScoresPath();
std::string FormatScoreLine(const ScoreRecord& r);
bool ParseScoreLine(const std::string& line, ScoreRecord& r);
ScoreBook ParseScores(const std::string& text);
ScoreBook ReadScores(const std::string& path);
// Appends the lines (after the heading, to a new file), each whole and
// synced; how many of them the file took, from the first on.
size_t AppendScoreLines(const std::string& path, const std::vector<std::string>& lines);

// What the game shows: the file's games and those of this run that the
// file could not take.
ScoreBook KnownScores();

// ---- the figures ----
struct SizeFigures {
    int Size = 0;
    int Played = 0, Won = 0;
    int BestWin = 0;        // fewest shots of a won game; 0: none won
    double MeanWinShots = 0;
    long Shots = 0, Hits = 0;
};
std::vector<SizeFigures> FiguresBySize(const ScoreBook& book, const std::string& opponent);
// The opponents the book knows, the given one first.
std::vector<std::string> OpponentsIn(const ScoreBook& book, const std::string& first);
// The lines of the tables, the same in the window and on a terminal.
std::string SizeTableHeading();
std::string SizeTableRow(const SizeFigures& s);
std::string LastGamesHeading();
std::string LastGamesRow(const ScoreRecord& r);
// Both tables for every opponent, as text for a terminal.
std::string ScoresReport(const ScoreBook& book);
// The report of the score file in the folder `dataDir`, with the player's
// name from the options in `settingsDir`, outside a game (korvo --scores).
std::string ScoresReportAt(const std::string& settingsDir, const std::string& dataDir);

// ---- names ----
// The player's name: the options file's "name", else the system's user
// name, kept to the characters the game's fonts have and 12 of them.
std::string PlayerName();
void SetPlayerName(const std::string& name);
std::string CleanName(const std::string& name);
// Who the player plays against: the name other code set, else the link
// partner's in link play, else the score name of this game's computer
// opponent (battle/opponents.h: "Original", "Strong", "Easy").
void SetOpponentName(const std::string& name);
std::string OpponentName();

// ---- hosts ----
// Called after every record that reached the file (the browser stores the
// file in its own storage then).
using ScoresStoredHook = void (*)(const std::string& path);
void SetScoresStoredHook(ScoresStoredHook hook);
// How many of the latest games the host keeps (0: all), for the window.
void SetScoresKept(unsigned games);
unsigned ScoresKept();

// ---- the game's calls ----
void ScoresGameBegins();
// After every turn, with both boards on the screen.
void ScoresTurnPlayed();
// Shots at board 1 (the player's own) or 2 (the opponent's) as its squares
// show them now.
int ShotsAt(int side);
// The game ended: decided, abandoned, or the program ends.
void ScoresGameEnds();
// After the winner's flashing: "New best at size 10: 31 shots !".
void ShowNewBest();
// The Scores window has been opened once: from then on the game speaks of
// new bests (the game the player has not asked about stays the original).
bool ScoresAskedFor();
void NoteScoresAskedFor();

// UTC seconds as "2026-12-25T17:20:05Z".
std::string IsoTime(int64_t utcSeconds);

}  // namespace korvo
