// Korvo in a web page.
#include <emscripten.h>

#include <cstdlib>

#include "hosts/common/korvo_main.h"
#include "hosts/web/web_host.h"
#include "hosts/web/web_link.h"

namespace {

// Link play's code is a second module (korvo.deferred.wasm) that the page
// fetches and compiles only when the game first wants it: a page that
// never links never downloads it. 1: it is ready.
// clang-format off
EM_ASYNC_JS(int, korvo_page_load_link, (), { return await Module.korvoPage.loadLink(); });
// The program has ended: this instance waits for ever, its stack handed
// back to the page, which starts a fresh instance to play again.
EM_ASYNC_JS(void, korvo_page_stop, (), { await new Promise(function() {}); });
// clang-format on

bool LoadLink() {
    if (!korvo_page_load_link()) return false;
    korvo::SetLinkNetwork(&korvo::web::PageLinkNetwork());
    korvo::SetLinkCrypto(&korvo::web::PageLinkCrypto());
    return true;
}

korvo::web::WebHost& Host() {
    static korvo::web::WebHost host;
    return host;
}

void Finish(int code) {
    korvo::web::WatchLinkAddress(false);
    Host().FinishSound();
    Host().StoreSettingsWhenChanged();
    EM_ASM({ Module.korvoPage.ended($0); }, code);
}

// Built without exceptions, the program ends here, inside Halt.
[[noreturn]] void Ended(int code) {
    Finish(code);
    korvo_page_stop();
    std::abort();
}

}  // namespace

int main() {
    // One run of the program per page instance; the page starts a fresh
    // instance to play again.
    korvo::web::WebHost::LoadStoredSettings();
    korvo::web::WebHost::LoadStoredScores();
    korvo::common::HostServices services;
    // One folder for the settings, the options and the data; the page keeps
    // the settings file in the browser's storage.
    const std::string dir = korvo::web::WebHost::ProgramDir();
    services.programPath = dir + "korvo";
    services.folders = [&dir](std::string& settingsDir, std::string& dataDir) { settingsDir = dataDir = dir; };
    services.network = [](const korvo::LinkWake&) -> korvo::LinkNetwork* {
        korvo::SetLinkLoader(LoadLink);
        return nullptr;
    };
    // Opened from a partner's link (the code after '#'): the first game
    // joins; a code pasted into the address later joins then.
    if (const korvo::LinkStart start = korvo::web::LinkStartInAddress(); start.mode == korvo::LinkStart::Join)
        services.link = start;
    services.scoresStored = korvo::web::WebHost::StoreScores;
    services.scoresKept = korvo::web::WebHost::kKeptGames;
    services.ended = Ended;
    services.run = [](const std::function<int()>& game) {
        korvo::web::WatchLinkAddress(true);
        return game();
    };
    services.finish = Finish;
    // The page has no command line.
    return korvo::common::KorvoMain(Host(), services, 0, nullptr);
}
