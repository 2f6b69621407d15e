// SPDX-License-Identifier: GPL-3.0-or-later
// Registration of frmSplash, frmLogin and frmMain; see register.h.
#include "screens/signin/register.h"

#include "app/forms.h"
#include "app/frmSplash.h"
#include "screens/signin/frmLogin.h"
#include "screens/signin/frmMain.h"

#include <QtGlobal>

#include <memory>

// The pictures are compiled into this static library; their registration must
// be pulled in explicitly, or the linker may leave it out.
static void loadPictures()
{
    Q_INIT_RESOURCE(scrivlo);
}

namespace signin {

void registerScreens()
{
    loadPictures();
    app::forms().registerScreen(app::ScreenId::Splash, [] { return std::make_unique<frmSplash>(); });
    app::forms().registerScreen(app::ScreenId::Login, [] { return std::make_unique<frmLogin>(); });
    app::forms().registerScreen(app::ScreenId::Main, [] { return std::make_unique<frmMain>(); });
}

} // namespace signin
