// SPDX-License-Identifier: GPL-3.0-or-later
// Building blocks of every screen's window: the white window set up with its
// caption, client size in twips and the screens' font, and labels, text boxes
// and push buttons created with their name, font and place in twips.
#pragma once

#include "app/runtime.h"

#include <QFont>
#include <QLabel>
#include <QString>
#include <Qt>

#include <initializer_list>
#include <utility>

class QLineEdit;
class QPushButton;
class QWidget;

namespace app {

// A control's place in its window: left, top, width and height in twips.
struct Twips {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

void placeTwips(QWidget* control, Twips at);

enum class CloseButton { Shown, Hidden };

// A window whose client area has the given size and cannot be resized: a
// title bar with the caption and, when shown, a close button; no minimise,
// maximise or help button. White background with black text, whatever the
// desktop's palette, and the screens' font.
void setUpFixedWindow(QWidget& window, const QString& caption, int widthTwips, int heightTwips,
                      CloseButton close = CloseButton::Shown);

// A window that can be resized, minimised and maximised, opening with a client
// area of the given size. White background with black text, the screens' font.
void setUpSizableWindow(QWidget& window, const QString& caption, int widthTwips, int heightTwips);

// Names, places and sets the font of a label; makeLabel's common part.
void setUpLabel(QLabel& label, const QString& name, Twips at, Qt::Alignment alignment, const QFont& font);

// A label showing caption with the given alignment (horizontal and vertical).
// Label may be a class derived from QLabel with a (caption, parent) constructor.
template <class Label = QLabel>
Label* makeLabel(QWidget& parent, const QString& name, const QString& caption, Twips at, Qt::Alignment alignment,
                 const QFont& font = screenFont())
{
    auto* label = new Label(caption, &parent);
    setUpLabel(*label, name, at, alignment, font);
    return label;
}

enum class Echo { Shown, Masked };

// A single-line box with no length limit. A masked box shows every character
// as "*" at once, whatever the style or the platform would do.
QLineEdit* makeTextBox(QWidget& parent, const QString& name, Twips at, Echo echo = Echo::Shown);

// Puts text into a single-line box with the cursor at its start, so that the
// box shows the beginning of a text longer than itself (as setting a box's
// text did on the classic desktop; QLineEdit::setText puts the cursor at the
// end). Every box that the program fills is filled through this.
void setBoxText(QLineEdit* box, const QString& text);

// A push button that Enter presses only when it is made the default button
// with setDefault(true).
// A caption wider than the button wraps onto further lines.
QPushButton* makeButton(QWidget& parent, const QString& name, const QString& caption, Twips at);
// Gives each control the accessible name of the label that describes it,
// with no change to what is drawn: the label becomes the control's buddy, so
// screen readers read the label's caption (and follow it when it changes); a
// list, whose accessible interface does not read buddies, is given the
// caption as its accessible name.
void describeControls(std::initializer_list<std::pair<QLabel*, QWidget*>> labelled);

// Whether the button's caption fits inside it, wrapped where it is too wide.
bool captionFits(const QPushButton& button);

} // namespace app
