// The player's files on Windows (run under Wine by tests/win32/wine_files.sh):
// the settings' and options' replace, the old file kept aside, records
// appended, and what is never written over, in a folder whose name has
// letters outside the ANSI code page.
//
//   korvo_files_check.exe FOLDER    (FOLDER: an empty folder, UTF-8)
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/files.h"
#include "platform/options.h"

namespace {

int failures = 0;

void Check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
    if (!ok) ++failures;
}

std::string Read(const std::string& path) {
    const korvo::FileRead r = korvo::ReadPlayerFile(path, 1 << 20, false);
    return r.state == korvo::FileRead::Found ? r.bytes : "<" + std::to_string(int(r.state)) + ">";
}

bool Exists(const std::string& path) {
    return GetFileAttributesW(korvo::FilePath(path).wstring().c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Our temporary files left in `dir`.
int Temporaries(const std::string& dir) {
    WIN32_FIND_DATAW found;
    HANDLE f = FindFirstFileW(korvo::FilePath(dir + "*.tmp").wstring().c_str(), &found);
    if (f == INVALID_HANDLE_VALUE) return 0;
    int n = 0;
    do ++n;
    while (FindNextFileW(f, &found));
    FindClose(f);
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvo_files_check FOLDER\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "\\Slo\xc5\xbek\xc3\xa1 \xe2\x80\x94 hr\xc3\xa1\xc4\x8d\\";
    using korvo::FileRead;

    // A file made in folders that are not there yet, then replaced.
    const std::string cfg = dir + "Korvo.Cfg";
    Check(korvo::ReadPlayerFile(cfg, 2, true).state == FileRead::Missing, "a missing file is Missing");
    Check(korvo::ReplacePlayerFile(cfg, std::string("\x0c\x01", 2)), "a new file in a new folder");
    Check(Read(cfg) == std::string("\x0c\x01", 2), "it holds the bytes");
    Check(korvo::ReplacePlayerFile(cfg, std::string("\x07\x00", 2)), "replaced");
    Check(Read(cfg) == std::string("\x07\x00", 2), "it holds the new bytes");
    Check(Temporaries(dir) == 0, "no temporary file left");

    // Kept aside: the old file under its new name, a taken name passed over.
    const std::string opt = dir + "Korvo.Opt";
    korvo::ReplacePlayerFile(opt, "junk\n");
    korvo::ReplacePlayerFile(dir + "Korvo.Opt.bad", "older\n");
    Check(korvo::ReplacePlayerFile(opt, "a=1\n", "Korvo.Opt.bad"), "replaced, the old file kept aside");
    Check(Read(opt) == "a=1\n", "the new file in its place");
    Check(Read(dir + "Korvo.Opt.bad") == "older\n", "the taken name untouched");
    Check(Read(dir + "Korvo.Opt.bad-2") == "junk\n", "the old file kept as Korvo.Opt.bad-2");

    // Read-only: read, never written over.
    const std::string ro = dir + "read-only";
    korvo::ReplacePlayerFile(ro, "mine\n");
    SetFileAttributesW(korvo::FilePath(ro).wstring().c_str(), FILE_ATTRIBUTE_READONLY);
    Check(korvo::ReadPlayerFile(ro, 16, true).state == FileRead::Unusable, "read-only: not for reading and writing");
    Check(Read(ro) == "mine\n", "read-only: read");
    Check(!korvo::ReplacePlayerFile(ro, "x"), "read-only: not replaced");
    Check(!korvo::AppendRecord(ro, "x"), "read-only: nothing appended");
    Check(Read(ro) == "mine\n", "read-only: as it was");

    // A folder in a file's place.
    const std::string folder = dir + "folder";
    CreateDirectoryW(korvo::FilePath(folder).wstring().c_str(), nullptr);
    Check(korvo::ReadPlayerFile(folder, 16, false).state == FileRead::Unusable, "a folder is Unusable");
    Check(!korvo::ReplacePlayerFile(folder, "x"), "a folder is not replaced");
    Check(!korvo::AppendRecord(folder, "x"), "nothing appended to a folder");

    // Records.
    const std::string scores = dir + "data\\scores";
    Check(korvo::AppendRecord(scores, "1 Anna 20"), "a record in a new file in a new folder");
    Check(korvo::AppendRecord(scores, "2 Boris 7"), "a second record");
    Check(!korvo::AppendRecord(scores, "3\n4"), "a record with a line end refused");
    Check(Read(scores) == "1 Anna 20\n2 Boris 7\n", "the records, whole and in order");
    korvo::ReplacePlayerFile(scores, "1 Anna 20\n2 Bo");
    Check(korvo::AppendRecord(scores, "3 Cyril 9") && Read(scores) == "1 Anna 20\n2 Bo\n3 Cyril 9\n",
          "after a record cut short, the next on a line of its own");

    // The options store on these files.
    korvo::SetOptionsDir(dir);
    Check(korvo::GetOption("a") == "1", "the options read");
    Check(korvo::SetOption("name", "Anna") && Read(opt) == "a=1\nname=Anna\n", "an option written, the others kept");
    korvo::SetOptionsDir(dir);
    Check(korvo::GetOption("name") == "Anna", "and read by the next run");

    Check(!Exists(dir + "Korvo.Cfg.new.tmp") && Temporaries(dir) == 0, "no temporary file left at the end");
    return failures == 0 ? 0 : 1;
}
