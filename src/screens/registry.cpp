// SPDX-License-Identifier: GPL-3.0-or-later
// Registers every screen: the splash screen of the shell and the screens of
// the three groups.
#include "screens/registry.h"

#include "screens/entries/register.h"
#include "screens/signin/register.h"
#include "screens/users/register.h"

namespace screens {

void registerAll()
{
    signin::registerScreens();   // frmSplash, frmLogin, frmMain
    entries::registerScreens();  // frmEntry
    users::registerScreens();    // frmAddUser, frmUserOptions
}

} // namespace screens
