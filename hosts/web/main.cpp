// Korvo in a web page.
#include <emscripten.h>

#include <cstdlib>

#include "core/game.h"
#include "hosts/web/web_host.h"
#include "hosts/web/web_link.h"
#include "link/crypto.h"
#include "link/link_game.h"
#include "link/transport.h"
#include "platform/console.h"
#include "scores/scores.h"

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
    korvo::SetScoresStoredHook(korvo::web::WebHost::StoreScores);
    korvo::SetScoresKept(korvo::web::WebHost::kKeptGames);
    korvo::PlatformReset(&Host());
    korvo::SetLinkLoader(LoadLink);
#ifndef __cpp_exceptions
    korvo::SetRunEndHook(Ended);
#endif
    // Opened from a partner's link (the code after '#'): the first game
    // joins; a code pasted into the address later joins then.
    if (const korvo::LinkStart start = korvo::web::LinkStartInAddress(); start.mode == korvo::LinkStart::Join)
        korvo::SetLinkStart(start);
    korvo::web::WatchLinkAddress(true);
    // One folder for the settings, the options and the data; the page keeps
    // the settings file in the browser's storage.
    const std::string dir = korvo::web::WebHost::ProgramDir();
    const int code = korvo::RunKorvo(dir + "korvo", dir, dir);
    Finish(code);
    return code;
}
