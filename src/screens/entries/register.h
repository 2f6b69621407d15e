// Registers the entry screen with the screen model.
#pragma once

namespace entries {
// frmEntry.
void registerScreens();
}
