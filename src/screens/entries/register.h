// SPDX-License-Identifier: GPL-3.0-or-later
// Registers the entry screen with the screen model.
#pragma once

namespace entries {
// frmEntry.
void registerScreens();
}
