// SPDX-License-Identifier: GPL-3.0-or-later
// Registers the screens of the user administration group with the screen model.
#pragma once

namespace users {
// frmAddUser and frmUserOptions.
void registerScreens();
}
