// SPDX-License-Identifier: GPL-3.0-or-later
// The list of the program's screens; see registry.h.
#include "screens/registry.h"

#include "app/frmSplash.h"
#include "screens/entries/frmEntry.h"
#include "screens/signin/frmLogin.h"
#include "screens/signin/frmMain.h"
#include "screens/users/frmAddUser.h"
#include "screens/users/frmUserOptions.h"

#include <QtGlobal>

#include <memory>

// The pictures are compiled into a static library; their registration must
// be pulled in explicitly, or the linker may leave it out.
static void loadPictures()
{
    Q_INIT_RESOURCE(scrivlo);
}

namespace screens {

namespace {

struct ScreenMaker {
    app::ScreenId id;
    app::Forms::Factory make;
};

template <class Screen> app::Forms::Factory made()
{
    return [] { return std::make_unique<Screen>(); };
}

const ScreenMaker kScreens[] = {
    {app::ScreenId::Splash, made<frmSplash>()},
    {app::ScreenId::Login, made<frmLogin>()},
    {app::ScreenId::Main, made<frmMain>()},
    {app::ScreenId::Entry, made<frmEntry>()},
    {app::ScreenId::UserOptions, made<frmUserOptions>()},
    {app::ScreenId::AddUser, made<frmAddUser>()},
};

} // namespace

void registerScreen(app::ScreenId id)
{
    for (const ScreenMaker& s : kScreens) {
        if (s.id == id) {
            app::forms().registerScreen(id, s.make);
            return;
        }
    }
    Q_ASSERT_X(false, "screens::registerScreen", "a screen id without a screen in the list");
}

void registerAll()
{
    loadPictures();
    for (const ScreenMaker& s : kScreens)
        app::forms().registerScreen(s.id, s.make);
}

} // namespace screens
