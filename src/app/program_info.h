// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quenwick Software
//
// What the program says about itself: its version (CMake's project version,
// the one place it is set), --help and --version, and the icon and desktop
// entry name that every window carries.
#pragma once

#include <QString>
#include <optional>

namespace app {

// The version, as CMake's project(VERSION ...) sets it.
QString programVersion();

// The texts printed by --help and --version.
QString helpText();
QString versionText();

// When the arguments ask for --help/-h or --version/-v: prints the text to
// standard output and returns the exit code (0); the program then ends
// without creating its windows. Otherwise nothing is printed and the result
// is empty. Needs no QApplication.
std::optional<int> answerInformationOptions(int argc, const char* const* argv);

// Sets the program's icon (every window shows it; taskbars read it from
// _NET_WM_ICON) and the desktop entry's name, scrivlo.desktop.
void setUpProgramIdentity();

} // namespace app
