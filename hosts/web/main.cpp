// Korvo in a web page.
#include <emscripten.h>

#include "hosts/common/korvo_main.h"
#include "hosts/web/web_host.h"
#include "hosts/web/web_link.h"

int main() {
    // One run of the program per page instance; the page starts a fresh
    // instance to play again.
    static korvo::web::WebHost host;
    korvo::web::WebHost::LoadStoredSettings();
    korvo::web::WebHost::LoadStoredScores();
    korvo::common::HostServices services;
    // One folder for the settings, the options and the data; the page keeps
    // the settings file in the browser's storage.
    const std::string dir = korvo::web::WebHost::ProgramDir();
    services.programPath = dir + "korvo";
    services.folders = [&dir](std::string& settingsDir, std::string& dataDir) { settingsDir = dataDir = dir; };
    services.network = [](const korvo::LinkWake&) { return &korvo::web::PageLinkNetwork(); };
    services.crypto = &korvo::web::PageLinkCrypto();
    // Opened from a partner's link (the code after '#'): the first game
    // joins; a code pasted into the address later joins then.
    if (const korvo::LinkStart start = korvo::web::LinkStartInAddress(); start.mode == korvo::LinkStart::Join)
        services.link = start;
    services.run = [](const std::function<int()>& game) {
        korvo::web::WatchLinkAddress(true);
        const int code = game();
        korvo::web::WatchLinkAddress(false);
        return code;
    };
    services.scoresStored = korvo::web::WebHost::StoreScores;
    services.scoresKept = korvo::web::WebHost::kKeptGames;
    services.finish = [](int code) {
        host.FinishSound();
        host.StoreSettingsWhenChanged();
        EM_ASM({ Module.korvoPage.ended($0); }, code);
    };
    // The page has no command line.
    return korvo::common::KorvoMain(host, services, 0, nullptr);
}
