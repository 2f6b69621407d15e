// SPDX-License-Identifier: GPL-3.0-or-later
// Registers the start-up screen, the log-in screen and the main menu with the
// screen model.
#pragma once

namespace signin {
void registerScreens();
}
