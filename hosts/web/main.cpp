// Korvo in a web page.
#include <emscripten.h>

#include "core/game.h"
#include "hosts/web/web_host.h"
#include "hosts/web/web_link.h"
#include "link/link_game.h"
#include "platform/console.h"
#include "scores/scores.h"

int main() {
    // One run of the program per page instance; the page starts a fresh
    // instance to play again.
    static korvo::web::WebHost host;
    korvo::web::WebHost::LoadStoredSettings();
    korvo::web::WebHost::LoadStoredScores();
    korvo::SetScoresStoredHook(korvo::web::WebHost::StoreScores);
    korvo::SetScoresKept(korvo::web::WebHost::kKeptGames);
    korvo::PlatformReset(&host);
    korvo::SetLinkNetwork(&korvo::web::PageLinkNetwork());
    korvo::SetLinkCrypto(&korvo::web::PageLinkCrypto());
    // Opened from a partner's link (the code after '#'): the first game
    // joins; a code pasted into the address later joins then.
    if (const korvo::LinkStart start = korvo::web::LinkStartInAddress(); start.mode == korvo::LinkStart::Join)
        korvo::SetLinkStart(start);
    korvo::web::WatchLinkAddress(true);
    // One folder for the settings, the options and the data; the page keeps
    // the settings file in the browser's storage.
    const std::string dir = korvo::web::WebHost::ProgramDir();
    const int code = korvo::RunKorvo(dir + "korvo", dir, dir);
    korvo::web::WatchLinkAddress(false);
    host.FinishSound();
    host.StoreSettingsWhenChanged();
    EM_ASM({ Module.korvoPage.ended($0); }, code);
    return code;
}
