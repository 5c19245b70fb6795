// Files named by UTF-8 paths, on every system, and the player's own files
// (the settings, the options, the scores) kept safe on disk.
//
// Windows' narrow file calls (fopen, and std::filesystem::path made from a
// std::string) read a name in the ANSI code page, so a folder with letters
// outside it (a user name with accents) could not be found; these go
// through the wide calls there.
//
// A player's file is only ever a regular file. A link of the player's own
// (or the system's) is read through and its target written; a link to
// nothing, a folder, a FIFO or a device in the file's place is left alone,
// and so is a file without write permission (it is read-only, as the DOS
// attribute was, even for a user whom the system would let write it).
// Nothing here blocks, reports anything or stops the game: every failure
// is an answer.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>

namespace korvo {

// The path named by `utf8`.
std::filesystem::path FilePath(const std::string& utf8);

struct FileRead {
    enum State {
        Missing,   // nothing of that name (a folder on the way may be missing too)
        Found,     // a regular file: `bytes` holds its start
        Unusable,  // something else, or a file that could not be opened as asked
    } state = Missing;
    std::string bytes;
    bool whole = true;  // the file holds no more than `bytes`
};

// Reads at most `limit` bytes from the start of the player's file at
// `path`. With `writable`, a file counts only when it could also be written
// (a read-only file is then Unusable).
FileRead ReadPlayerFile(const std::string& path, size_t limit, bool writable);

// Puts `bytes` in place of the player's file at `path`, never leaving a
// half-written file: a temporary file beside it (the old file's owner and
// mode, or those of a new file), written and synced, is renamed over it and
// the folder synced. Where no temporary file can be made (a folder the
// player may not write, a file of another owner) but the file itself may be
// written, it is rewritten in place; a failed rewrite puts the old bytes
// back. Missing folders are made, private to the user. Temporary files that
// an ended run left behind are removed.
//
// With `keepOldAs` (a file name, no folder), the old file is not lost but
// stays under that name beside it ("<name>-2", "-3"... when that is taken); where that cannot be,
// nothing is written.
//
// With `secret`, a new file is readable by the user alone (on Windows the
// user's own folders are private already).
//
// True when the file now holds `bytes`; false leaves the old file as it was.
bool ReplacePlayerFile(const std::string& path, const std::string& bytes, const std::string& keepOldAs = {},
                       bool secret = false);

// Adds `line` and a line end to the end of the player's file at `path` in
// one write, so that records of other processes appending at the same time
// are never interleaved with it, and syncs it. A file that ends without a
// line end (a write cut short) first gets one. The file and its folders are
// made when missing. False, and nothing written, when `line` holds a line
// end or the file cannot take it.
bool AppendRecord(const std::string& path, const std::string& line);

}  // namespace korvo
