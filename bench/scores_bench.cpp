// Reading the score file of a long-played game: 100,000 games, from the
// disk to the window's figures.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "scores/scores.h"

using namespace korvo;

namespace {

// Writes the games to a temporary file through the game's own line formatter and hands back its
// path. The stream closes on return, so the data is flushed before anyone reads it.
std::string HundredThousandGames() {
    const std::string path = (std::filesystem::temp_directory_path() / "korvo-bench-scores.tsv").string();
    std::ofstream out(path, std::ios::binary);
    out << ScoresFormatLine << "\n";
    const char* opponents[] = {"Original", "Strong", "Partner"};
    for (int i = 0; i < 100000; ++i) {
        ScoreRecord r;
        r.End = IsoTime(1767268800 + int64_t(i) * 600);
        r.Size = 5 + i % 16;
        r.Opponent = opponents[i % 3];
        // The test for 4 comes first: game 28 divides by both 4 and 7 and counts as lost, while
        // game 7 is abandoned.
        r.Result = i % 4 == 0 ? GameResult::Lost : i % 7 == 0 ? GameResult::Abandoned : GameResult::Won;
        r.Shots = r.Size * r.Size / 2;
        r.Hits = r.Size;
        r.OpponentShots = r.Shots - 1;
        r.OpponentHits = r.Size - 1;
        r.Seconds = 100 + i % 500;
        r.Player = "Player";
        out << FormatScoreLine(r) << "\n";
    }
    return path;
}

void BM_ReadScores100k(benchmark::State& state) {
    const std::string path = HundredThousandGames();
    for (auto _ : state) {
        const ScoreBook book = ReadScores(path);
        benchmark::DoNotOptimize(FiguresBySize(book, "Original"));
        // Checked on each pass, so a reader that drops lines fails the run rather than looking
        // fast.
        if (book.Games.size() != 100000) state.SkipWithError("not every game was read");
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_ReadScores100k)->Unit(benchmark::kMillisecond);

}  // namespace
