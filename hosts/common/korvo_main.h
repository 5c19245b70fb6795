// The one way into the program: a host's main makes its Host and what it
// supplies (HostServices), then calls KorvoMain, which does the rest in this
// order (docs/architecture.md, "Adding a host"):
//  1. reads the command line and answers help, version or a mistake
//     (through `tell`) without opening anything, and --list (`listGames`);
//  2. chooses the folders; answers --scores (through `tell`);
//  3. points the options file at the settings folder (the window's place
//     is kept there, so before the window opens);
//  4. `start`: the host's own start with the command line's choices and
//     the folders;
//  5. PlatformReset(&host); the link's network (made with `wake`), crypto
//     and the link asked for; Ctrl-C as the game's Ctrl-Break if asked;
//  6. the game, through `run` (on this thread unless the host says), until
//     it ends;
//  7. `finish`: the last cue played to its end, and whatever the host does
//     once the game is over; returns the game's exit code.
// A host file includes this header, platform/host.h and hosts/ headers,
// never a header of the game (tests/host_includes.py checks it).
#pragma once
#include <functional>
#include <string>

#include "link/crypto.h"
#include "link/link_start.h"
#include "link/transport.h"
#include "platform/host.h"

namespace korvo::common {

// What the command line chose for the host's own start, and the folders.
struct StartChoices {
    bool fullscreen = false;
    bool stateChosen = false;  // --fullscreen or --window given: it outranks the remembered state
    std::string settingsDir, dataDir;  // as `folders` chose them (a desktop keeps its link record there)
};

struct HostServices {
    // The program's name in the usage text.
    std::string program = "korvo";
    // The program's own file: the settings may live beside it.
    std::string programPath;
    // The settings folder (the options beside it) and the data folder, each
    // ending in the separator. Empty function: the desktop's choice
    // (hosts/common/folders.h) from programPath's folder. Called once, after
    // help and version are answered.
    std::function<void(std::string& settingsDir, std::string& dataDir)> folders;
    // Text for the player outside the game (help, version, a mistake on
    // standard error, the --scores and --list reports); `box` is the same
    // laid out for a message box's proportional font, when there is such a
    // form (else empty). False: it could not be written (exit code 1).
    // Empty function: `text` to standard output and error.
    std::function<bool(const std::string& text, bool mistake, const std::string& box)> tell;
    // korvo --list: looks for the link games hosted on this network and
    // puts them (or why it cannot look) into `text`; the exit code. Empty:
    // this edition cannot look, and --list plays.
    std::function<int(std::string& text)> listGames;
    // Any thread, never blocks: the game's present Idle (or the next one)
    // returns, so that the game polls. Several in a row may wake it once.
    LinkWake wake;
    // The network for link play, made once when the program plays, handed
    // `wake` for its threads; it must outlive the game. Null: the host set
    // link play up itself there (SetLinkLoader, link/transport.h: a module
    // loaded when the game first wants it), or there is none.
    std::function<LinkNetwork*(const LinkWake& wake)> network;
    // Secure random bytes and SHA-256 for link play; null: no link play.
    LinkCrypto* crypto = nullptr;
    // A link the host asks for by its own means (the page's address), taken
    // when the command line asks for none.
    LinkStart link;
    // Ctrl-C at the terminal is the game's Ctrl-Break (a program started
    // from a terminal).
    bool terminalBreak = false;
    // The host's own start once the command line is answered (apply the
    // choices; start a window thread).
    std::function<void(const StartChoices& choices)> start;
    // Runs `game` and returns its exit code. Empty: on this thread. A host
    // whose window owns the main thread runs it on a thread of its own and
    // pumps its window here until it ends.
    std::function<int(const std::function<int()>& game)> run;
    // After the game: let the last cue play to its end (SpeakerDevice's
    // ExitWaits), store what must be stored, say what must be said.
    std::function<void(int exitCode)> finish;
    // Told after every game is added to the score file, with its path (a
    // page that copies the file into the browser's storage); null: nothing.
    void (*scoresStored)(const std::string& path) = nullptr;
    // The score file keeps only the latest this many games; 0: all.
    unsigned scoresKept = 0;
    // Built without C++ exceptions (the page), the program's end cannot
    // unwind: the game calls this inside its Halt with the exit code, in
    // place of `finish`; it must not return.
    void (*ended)(int exitCode) = nullptr;
};

int KorvoMain(Host& host, const HostServices& services, int argc, const char* const* argv);

// What a host may ask of the game while it runs, from the game's thread (a
// page given a partner's code in its address while it plays): whether a
// game is under way that a new link would end, and the link to open (the
// game in play ends as F1 ends it, the next game opens this one).
bool LinkGameUnderway();
void AskLinkStart(const LinkStart& start);

// The names of the player's files in their folders, for a host that keeps
// them in a store of its own (a browser's).
std::string SettingsFileName();  // "Korvo.Cfg"
std::string ScoresFileName();    // "Korvo-Scores.tsv"

}  // namespace korvo::common
