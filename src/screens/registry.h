// SPDX-License-Identifier: GPL-3.0-or-later
// The one list of the program's screens: for each screen id, the screen that
// the screen model makes for it.
#pragma once

#include "app/forms.h"

namespace screens {

// Registers every screen, and loads the pictures that the screens show.
void registerAll();
// Registers the program's own screen for id only (a test puts stand-ins in
// the others' place).
void registerScreen(app::ScreenId id);

} // namespace screens
