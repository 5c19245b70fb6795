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
// Where the game takes its time: the partner's line shown in the status
// line, or put away again (after 8 s, or at the player's next key).
void LinkHeard();
// The last line the link's dialogs and notices showed (tests read it).
const std::string& LinkLastSaid();
// A notice the other half put in the status line: kept as the last said.
void NoteLinkSaid(const std::string& text);

// What the screen showed of a game brought back after a reload, beyond
// the shots: the target cursor, and our misses whose cross it had worn.
struct LinkRestoredView {
    uint8_t cursorColumn = 1, cursorRow = 1;
    bool worn[21][21] = {};
};
// Once, in the game a reload brought back: its view.
bool TakeLinkRestoredView(LinkRestoredView& view);
// Whether a kept record (as Host::KeptRecord gives it) reads back as a
// whole, sound link game (tests try it damaged in every way).
bool KeptLinkRecordSound(const std::string& record);

}  // namespace korvo
