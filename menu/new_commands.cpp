// F7, F8 and F9: the original only clicked for these keys. Each command is
// filled in by its own file as it is built.
#include "menu/menu.h"

namespace korvo {

void OpponentCommand() {}
void ScoresCommand() {}

}  // namespace korvo
