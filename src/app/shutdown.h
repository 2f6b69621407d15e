// SPDX-License-Identifier: GPL-3.0-or-later
// The shutdown routine.
#pragma once

namespace app {

// Unloads every screen (in the order of ScreenId: add user, log in, main
// menu, user options, entries, splash), closes the database and ends the process. Never returns in the
// program; in a test whose end-of-process service returns, it returns.
void CloseProgram();

} // namespace app
