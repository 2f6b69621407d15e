// SPDX-License-Identifier: GPL-3.0-or-later
// Small runtime services shared by the screens: proper case, the screens'
// font, positions in twips, checking that text fits the ANSI code page, and
// reporting a failed database operation.
#pragma once

#include "app/services.h"

#include <QFont>
#include <QString>
#include <functional>

class QWidget;

namespace store { class StoreError; }

namespace app {

// The first letter of every word in upper case, every other letter in lower
// case. A word starts at the beginning and after a space, tab, line feed,
// vertical tab, form feed, carriage return or NUL; letter case follows the
// ANSI code page.
QString properCase(const QString& text);

// Tahoma at the given size where installed (the program loads the copy that
// ships with Debian's fonts-wine when the system has it), otherwise the
// system's sans-serif at the same size.
QFont screenFont(double pointSize = 8.25, bool bold = false);
void loadScreenFonts();

// 15 twips to a pixel.
int twipsToPixels(int twips);
// Places a control by its left, top, width and height in twips.
void placeTwips(QWidget* control, int left, int top, int width, int height);

// True when every character of text can be stored; otherwise shows a message
// that names the character and the box, and returns false.
bool checkAnsi(const QString& text, const QString& boxName, const QString& title);

// Shows a clear message for a failed database operation; the screen stays as it is.
void reportStoreError(const store::StoreError& error, const QString& title = QStringLiteral("Database Error"));

// Runs a handler, turning a database failure into a message instead of a crash.
void guarded(const std::function<void()>& handler);

} // namespace app
