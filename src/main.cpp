// SPDX-License-Identifier: GPL-3.0-or-later
// Scrivlo: starts the application, registers the screens and shows the splash
// screen, which hands over to the log-in screen.
#include "app/forms.h"
#include "app/program_info.h"
#include "app/runtime.h"
#include "app/shutdown.h"
#include "screens/registry.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // --help and --version answer before any window or the splash exists.
    if (const auto code = app::answerInformationOptions(argc, argv))
        return *code;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Scrivlo"));
    app::setUpProgramIdentity();
    // Screens are hidden and shown as the user moves between them; the run
    // ends through CloseProgram, not when no window happens to be visible.
    QApplication::setQuitOnLastWindowClosed(false);
    app::loadScreenFonts();
    screens::registerAll();
    app::forms().setLastWindowClosed([] { app::CloseProgram(); });
    app::forms().show(app::ScreenId::Splash);
    const int code = QApplication::exec();
    // The event loop ended without CloseProgram (the desktop session ending,
    // for instance): close the screens and the database all the same.
    app::CloseProgram();
    return code;
}
