// The desktop's kept link record, tried from outside as another user would
// meet it (tests/link_record_owner.sh runs it under setpriv):
//   link_record_check DATA_DIR load         what a starting program finds
//                                           (and takes: it is cleared)
//   link_record_check DATA_DIR store TEXT   what a playing program keeps
//   link_record_check DATA_DIR hold TEXT    the same, running on until its
//                                           standard input closes
// Prints "record N bytes" or "refused: <what the player is told>" (never
// the record itself); exit code 0, or 1 when a store failed.
#include <cstdio>
#include <string>

#include "hosts/common/link_record.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: link_record_check DATA_DIR load | store TEXT\n", stderr);
        return 2;
    }
    korvo::common::LinkRecordFile file(std::string(argv[1]) + "/");
    const std::string what = argv[2];
    if (what == "store" && argc == 4) return file.Store(argv[3]) ? 0 : 1;
    if (what == "hold" && argc == 4) {
        if (!file.Store(argv[3])) return 1;
        std::puts("holding");
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
        return 0;
    }
    if (what != "load") return 2;
    std::string refused;
    const std::string record = file.Load(refused);
    if (!refused.empty())
        std::printf("refused: %s\n", refused.c_str());
    else
        std::printf("record %zu bytes\n", record.size());
    return file.Store("") ? 0 : 1;
}
