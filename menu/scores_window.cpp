// The Scores window (F8): the games of the score file in the Info window's
// manner. Page 1 the figures by board size against one opponent, page 2 the
// last games. The screen under it is saved and put back exactly.
#include <cstdio>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "input/input.h"
#include "menu/menu.h"
#include "menu/prompt.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "screen/screen.h"
#include "scores/scores.h"

namespace korvo {

namespace {

constexpr int kLineLength = 53;
constexpr int kFooterY = 300;

struct View {
    ScoreBook book;
    std::vector<std::string> opponents;
    size_t opponent = 0;
    int page = 1;
};

// Body lines are padded to 53 characters, so they start where the Info
// window's do.
std::string Padded(std::string text) {
    text.resize(kLineLength, ' ');
    return text;
}

void Line(int y, int colour, const std::string& text) {
    SetColor(colour);
    OutTextXY(320, y, Padded(text));
}

// A label's dark grey copy, one pixel up and to the left.
void Label(int y, const std::string& text, size_t at, size_t length) {
    std::string copy(kLineLength, ' ');
    copy.replace(at, length, text.substr(at, length));
    SetColor(8);
    OutTextXY(319, y - 1, copy);
}

void LabelledLine(int y, const std::string& text, const std::vector<std::string>& labels) {
    const std::string line = Padded(text);
    Line(y, 15, line);
    for (const std::string& l : labels) {
        const size_t at = line.find(l);
        if (at != std::string::npos) Label(y, line, at, l.size());
    }
}

void Notes(const View& v, int y) {
    std::string note;
    if (!v.book.Readable) note = "The score file cannot be read.";
    else if (v.book.Version > ScoresVersion) note = "A newer version's file: shown as far as it is read.";
    else if (v.book.Damaged) note = std::to_string(v.book.Damaged) + " damaged lines skipped, kept in the file.";
    if (!note.empty()) Line(y, 15, note);
    if (ScoresKept()) Line(y + 10, 15, "This page keeps the last " + std::to_string(ScoresKept()) + " games.");
}

void DrawPage(const View& v) {
    ClearInfoText();
    if (v.page == 1) {
        const std::string& opponent = v.opponents[v.opponent];
        char head[80];
        std::snprintf(head, sizeof head, "Player: %-12s         Opponent: %s", PlayerName().c_str(), opponent.c_str());
        LabelledLine(80, head, {"Player:", "Opponent:"});
        const std::vector<SizeFigures> rows = FiguresBySize(v.book, opponent);
        if (rows.empty()) {
            Line(110, 15, "No games against " + opponent + " yet.");
        } else {
            LabelledLine(100, SizeTableHeading(), {SizeTableHeading()});
            int y = 110;
            for (const SizeFigures& s : rows) {
                Line(y, 15, SizeTableRow(s));
                y += 10;
            }
        }
        Notes(v, 280);
        Line(kFooterY, 0, " Pg 1/2  <- -> Page  O Opponent  N Name  Esc Close");
    } else {
        LabelledLine(80, "Last games of all opponents, the latest first", {"Last games"});
        const std::vector<ScoreRecord>& games = v.book.Games;
        if (games.empty()) {
            Line(110, 15, "No games yet.");
        } else {
            LabelledLine(100, LastGamesHeading(), {LastGamesHeading()});
            int y = 110;
            for (size_t i = games.size(); i-- > 0 && y <= 260; y += 10) Line(y, 15, LastGamesRow(games[i]));
        }
        Notes(v, 280);
        Line(kFooterY, 0, " Pg 2/2  <- -> Page  O Opponent  N Name  Esc Close");
    }
}

void DrawWindow(const View& v) {
    DrawInfoFrame();
    SetTextJustify(CenterText, CenterText);
    SetTextStyle(DefaultFont, HorizDir, 1);
    SetColor(15);
    OutTextXY(320, 60, "Scores");
    DrawPage(v);
    // The rest of the game draws its text from the left and top.
    SetTextJustify(LeftText, TopText);
}

// What the fonts draw, no blank in front.
bool NameCharacter(char c, const std::string& sofar) { return c >= 32 && c <= 126 && (c != ' ' || !sofar.empty()); }

// The player's name in the status line, as the size is asked for. The
// status line is put back as it was.
void AskPlayerName() {
    std::vector<uint8_t> status(ImageSize(0, 296, GetMaxX(), GetMaxY()));
    GetImage(0, 296, GetMaxX(), GetMaxY(), status.data());
    std::string input;
    if (AskLine("Enter Your Name : ", PlayerNameLength, input, NameCharacter)) SetPlayerName(input);
    HidePointer();
    PutImage(0, 296, status.data(), CopyPut);
    ShowPointer();
    Beep(100, 10);
}

void ShowScores() {
    NoteScoresAskedFor();
    HidePointer();
    SaveUnderInfo();

    View v;
    v.book = KnownScores();
    v.opponents = OpponentsIn(v.book, OpponentName());
    DrawWindow(v);
    Beep(100, 10);
    ShowPointer();

    const TKeyFlags& keys = GameState.KeyFlags;
    for (;;) {
        ClearKeyFlags();
        bool redraw = false;
        if (PollKey()) {
            const uint8_t c = GameState.LastKey;
            if (keys.Enter || keys.Esc) break;
            if (keys.Left || keys.Right) {
                v.page = 3 - v.page;
                redraw = true;
            } else if (keys.Printable && (c == 'o' || c == 'O')) {
                v.opponent = (v.opponent + 1) % v.opponents.size();
                v.page = 1;
                redraw = true;
            } else if (keys.Printable && (c == 'n' || c == 'N')) {
                HidePointer();
                PutBackUnderInfo();
                ShowPointer();
                AskPlayerName();
                HidePointer();
                DrawWindow(v);
                ShowPointer();
            }
        } else if (const uint16_t buttons = MousePress(); buttons != 0) {
            while (MousePress() != 0) {
            }
            // A left click on the footer turns the page; any other closes.
            const int x = GameState.PressX, y = GameState.PressY;
            if (!(buttons & 1) || x < InfoLeft + 3 || x > InfoRight - 3 || y < kFooterY - 5 || y > kFooterY + 4) break;
            v.page = 3 - v.page;
            redraw = true;
        }
        if (redraw) {
            HidePointer();
            SetTextJustify(CenterText, CenterText);
            SetTextStyle(DefaultFont, HorizDir, 1);
            DrawPage(v);
            SetTextJustify(LeftText, TopText);
            ShowPointer();
        }
    }

    HidePointer();
    PutBackUnderInfo();
    ShowPointer();
    ReleaseInfoImage();
    ClearKeyFlags();
    Beep(100, 10);
}

}  // namespace

void ScoresCommand() {
    Beep(300, 20);
    ShowScores();
}

}  // namespace korvo
