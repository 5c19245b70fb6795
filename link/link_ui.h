// Between the two halves of link play's game side (menu/link_play.cpp and
// battle/link_shots.cpp): the link's notes, read where the game polls.
#pragma once
#include <string>

#include "link/session.h"

namespace korvo {

// The next note of the link, reading the network first; false when none waits.
bool TakeLinkNote(link::Note& note);
// The link, or null.
link::Session* LinkSession();
std::string LinkPartnerName();
// The last line the link's dialogs and notices showed (tests read it).
const std::string& LinkLastSaid();

}  // namespace korvo
