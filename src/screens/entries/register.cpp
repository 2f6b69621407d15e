// SPDX-License-Identifier: GPL-3.0-or-later
// Registers the entry screen; see register.h.
#include "screens/entries/register.h"

#include "app/forms.h"
#include "screens/entries/frmEntry.h"

#include <memory>

namespace entries {

void registerScreens()
{
    app::forms().registerScreen(app::ScreenId::Entry, [] { return std::make_unique<frmEntry>(); });
}

} // namespace entries
