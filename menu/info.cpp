// The Info window: two pages of help text over the middle of the screen.
// The screen under it is saved and put back exactly, because the screen is
// where the boards are kept.
#include "core/game_state.h"
#include "input/input.h"
#include "menu/menu.h"
#include "platform/console.h"
#include "platform/graph.h"

namespace korvo {

namespace {

// One row of text with its own position and colour, so that a label's shadow or the black foot
// line is just another row of the table.
struct InfoLine {
    // x and y are the middle of the text, not its top left, because ShowInfo sets centred
    // justification both ways. A row of 53 letters, 8 pixels each, is 424 wide and runs from about
    // 108 to 532 round x 320.
    int x, y, colour;
    const char* text;
};

// Body lines are 52 or 53 characters, padded with blanks, centred on x 320.
// A label is emphasised by a dark grey copy one pixel up and to the left.
const InfoLine InfoPage1[] = {
    {320, 60, 15, "Info"},
    {320, 80, 15, "Edition: a faithful rebuild of the DOS game Korvo for"},
    {319, 79, 8, "Edition:                                             "},
    {320, 90, 15, "modern machines. It plays as it did on an EGA PC, the"},
    {320, 100, 15, "same screen, keys, mouse, sounds and computer player,"},
    {320, 110, 15, "now in a window on the desktop systems of today.     "},
    {320, 120, 15, "  This edition  is free  software. It  is distributed"},
    {320, 130, 15, "together with its source code, so you can see how it"},
    {320, 140, 15, "works and build it yourself.                         "},
    {320, 150, 15, "  If you find a problem, please report it through the"},
    {320, 160, 15, "issue tracker of the project. Say what you did, what "},
    {320, 170, 15, "you expected and what happened instead.              "},
    {320, 180, 15, "  The help below is kept as the original had it; the"},
    {320, 190, 15, "keys of the game are F3 Sound, F4 Info and F5 Exit. "},
    {320, 210, 15, "About game: The object of this game is to destroy all"},
    {319, 209, 8, "About game:                                          "},
    {320, 220, 15, "enemy  ships on the  defined  part of ocean. You  can"},
    {320, 230, 15, "destroy them  by  typing the  co-ordinates, where you"},
    {320, 240, 15, "want to shoot a missile, or clicking the mouse button"},
    {320, 250, 15, "on the selected square.                              "},
    {320, 260, 15, "  In the beginning of game you have to place  all the"},
    {320, 270, 15, "defined  ships on your  plan. You can  use the kursor"},
    {320, 280, 15, "keys to move, the F key to flip, and  space to rotate"},
    {320, 290, 15, "ship, or you can use your mouse and Place button.    "},
    {320, 300, 0, " Pg 1/2                <Press Enter or mouse button> "},
};

// No "Info" title here: ClearInfoText leaves the title band alone, so page 1's stays up. The F3
// and F4 entries are part of the kept help text; the keys in force are those named on page 1.
const InfoLine InfoPage2[] = {
    {320, 80, 15, "  The ships  can't touch one  another - their  parts"},
    {320, 90, 15, "can't lie on the  same square or on the  surrounding"},
    {320, 100, 15, "squares.                                             "},
    {320, 110, 15, "  You  can  whenever in  game  use  menu  options  by"},
    {320, 120, 15, "pressing the  F10  or  F1 - F4 function keys , or  by"},
    {320, 130, 15, "clicking the  mouse button on  the choosen item  from"},
    {320, 140, 15, "menu :                                               "},
    {320, 150, 15, "  New - F1 - Starts new game with actual size of plan"},
    {320, 160, 15, " Size - F2 - You can change the size by typing number"},
    {320, 170, 15, "        from 5 to 20 , or by ESC to cancel.  Then the"},
    {320, 180, 15, "        new size will be  written to config file, and"},
    {320, 190, 15, "        new game will be started.                    "},
    {320, 200, 15, " Info - F3 - Shows info you are reading              "},
    {320, 210, 15, " Exit - F4 - Quits the Korvo                         "},
    {320, 230, 15, "System requirements: PC XT/AT ,256 kB RAM            "},
    {319, 229, 8, "System requirements:                                 "},
    {320, 240, 15, "                     EGA or higher graphic card      "},
    {320, 250, 15, "                     also supports: mouse            "},
    {320, 260, 15, "  New versions may  contain: Playing  by serial link,"},
    {320, 270, 15, "score files, better computer's playing              "},
    {320, 280, 15, "  Thanks to the author of the original game, and to  "},
    {320, 290, 15, "everyone who still plays it.                         "},
    {320, 300, 0, " Pg 2/2               <Press Enter or mouse button> "},
};

// The array comes by reference so that N is taken from the table: rows can be added without a
// count to change. Font and justification must be set by the caller.
template <size_t N>
void DrawInfoPage(const InfoLine (&page)[N]) {
    // Table order is drawing order: a label's grey copy follows its white row and is drawn over
    // it.
    for (const InfoLine& line : page) {
        SetColor(line.colour);
        OutTextXY(line.x, line.y, line.text);
    }
}

}  // namespace

// A size of 0 means no image is held, so a second call does nothing. ExitProgram relies on this,
// as it may run with the window open or closed.
void ReleaseInfoImage() {
    if (GameState.InfoImageSize == 0) return;
    FreeMem(GameState.InfoImage, GameState.InfoImageSize);
    GameState.InfoImage = nullptr;
    GameState.InfoImageSize = 0;
}

// Call it with the pointer hidden and no image held: the old address is overwritten, not freed.
void SaveUnderInfo() {
    const unsigned size = ImageSize(InfoLeft, InfoTop, InfoRight, InfoBottom);
    GameState.InfoImage = GetMem(size);
    GameState.InfoImageSize = size;
    GetImage(InfoLeft, InfoTop, InfoRight, InfoBottom, GameState.InfoImage);
}

// The saved image carries its own width and height, so the top left corner is enough. The memory
// stays held until ReleaseInfoImage.
void PutBackUnderInfo() { PutImage(InfoLeft, InfoTop, GameState.InfoImage, CopyPut); }

// Painted from the back forwards: body, title band over it, edge lines last.
void DrawInfoFrame() {
    SetFillStyle(SolidFill, 7);
    Bar(InfoLeft, InfoTop, InfoRight, InfoBottom);
    // The title band.
    SetFillStyle(SolidFill, 1);
    Bar(InfoLeft, InfoTop, InfoRight, InfoTop + 17);
    // Black, light grey and black lines round the edge.
    SetColor(7);
    // The body is this grey already, so the line shows only where it crosses the title band.
    Rectangle(InfoLeft + 1, InfoTop + 1, InfoRight - 1, InfoBottom - 1);
    SetColor(0);
    Rectangle(InfoLeft, InfoTop, InfoRight, InfoBottom);
    Rectangle(InfoLeft + 2, InfoTop + 2, InfoRight - 2, InfoBottom - 2);
}

// Starts below the title band, which ends at InfoTop + 17, and keeps 3 pixels clear of the sides
// and bottom, the width of the edge lines.
void ClearInfoText() {
    SetFillStyle(SolidFill, 7);
    Bar(InfoLeft + 3, InfoTop + 21, InfoRight - 3, InfoBottom - 3);
}

void ShowInfo() {
    // Hidden before the save, or the pointer would be stored in the image and put back as part of
    // the board.
    HidePointer();
    SaveUnderInfo();

    DrawInfoFrame();

    SetTextJustify(CenterText, CenterText);
    SetTextStyle(DefaultFont, HorizDir, 1);
    DrawInfoPage(InfoPage1);
    Beep(100, 10);
    ShowPointer();
    WaitKeyOrClick();
    HidePointer();

    ClearInfoText();
    DrawInfoPage(InfoPage2);
    // The rest of the game draws its text from the left and top.
    SetTextJustify(LeftText, TopText);
    Beep(100, 10);
    ShowPointer();
    WaitKeyOrClick();
    HidePointer();

    // Put back while the pointer is hidden, and before the release, which frees the image.
    PutBackUnderInfo();
    ShowPointer();
    ReleaseInfoImage();
    // MenuKeys and KeyboardMenu go on testing the same flags after this returns: an Esc left set
    // here would also close the keyboard menu.
    ClearKeyFlags();
    Beep(100, 10);
}

}  // namespace korvo
