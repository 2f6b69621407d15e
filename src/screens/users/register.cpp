// SPDX-License-Identifier: GPL-3.0-or-later
// Registers the user administration screens; see register.h.
#include "screens/users/register.h"

#include "app/forms.h"
#include "screens/users/frmAddUser.h"
#include "screens/users/frmUserOptions.h"

#include <memory>

namespace users {

void registerScreens()
{
    app::forms().registerScreen(app::ScreenId::AddUser, [] { return std::make_unique<frmAddUser>(); });
    app::forms().registerScreen(app::ScreenId::UserOptions, [] { return std::make_unique<frmUserOptions>(); });
}

} // namespace users
