// SPDX-License-Identifier: GPL-3.0-or-later
// Building blocks of every screen's window: the white window set up with its
// caption, client size in twips and the screens' font; labels, text boxes
// and push buttons created with their name, font and place in twips; and the
// layout table from which a screen makes all its controls at once.
#pragma once

#include "app/runtime.h"
#include "app/twips.h"

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <Qt>

#include <functional>
#include <initializer_list>
#include <span>
#include <type_traits>
#include <utility>

class QPlainTextEdit;
class QTextDocument;
class QWidget;

namespace app {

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
// A one-line label whose text the font draws wider than the label's box
// grows away from the side it is aligned to (a right-aligned label to the
// left), so that no letter is cut off. The boxes were made to fit their
// texts; a system whose font draws a pixel or two wider (Windows) would
// otherwise cut the first letter of a right-aligned label.
void keepTextWhole(QLabel& label);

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

// Makes a multi-line box that wraps at word boundaries stay quick with a
// word of thousands of characters (a long pasted line without spaces). Qt
// lays out such a word by first looking for a word boundary on every line
// and only then breaking it anywhere, which costs time in the square of the
// word's length on every key press: half a million characters took seconds
// a key. While the box holds a word longer than kLongWord characters it
// breaks every line anywhere at the box's edge, as that word's lines break
// anyway; without one it wraps at word boundaries as before. Only the
// drawing changes, never the text.
inline constexpr int kLongWord = 2000;
void wrapLongWordsQuickly(QPlainTextEdit& box);
// The same for a filled document that is printed or written as PDF, whose
// layout has the same cost: when it holds a long word, every line breaks
// anywhere at the page's edge.
void wrapLongWordsQuickly(QTextDocument& document);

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

// One control of a screen's layout table: its object name (the program's own
// name for it), its caption, its place in twips, and what applies to its
// kind. The kind itself is the type of the member the control fills (see
// ControlRow): a label, a text box, a push button, or any other widget.
struct ControlDesign {
    const char* name = "";
    const char* caption = "";
    Twips at;
    // A label's alignment, horizontal and vertical.
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    // A text box's echo.
    Echo echo = Echo::Shown;
    // The size of the screens' font, in points.
    double points = 8.25;
    // For a label: the name of the control it describes (see describeControls).
    const char* buddy = nullptr;
    // Whether the control is enabled at the design state.
    bool enabled = true;
    // A push button that Enter presses (see makeButton).
    bool isDefault = false;

    constexpr ControlDesign describing(const char* control) const { return with(&ControlDesign::buddy, control); }
    constexpr ControlDesign disabled() const { return with(&ControlDesign::enabled, false); }
    constexpr ControlDesign asDefault() const { return with(&ControlDesign::isDefault, true); }
    constexpr ControlDesign inPoints(double size) const { return with(&ControlDesign::points, size); }

private:
    template <class T> constexpr ControlDesign with(T ControlDesign::*field, T value) const
    {
        ControlDesign changed = *this;
        changed.*field = value;
        return changed;
    }
};

constexpr ControlDesign label(const char* name, const char* caption, Twips at, Qt::Alignment alignment)
{
    return ControlDesign{name, caption, at, alignment};
}
constexpr ControlDesign textBox(const char* name, Twips at, Echo echo = Echo::Shown)
{
    return ControlDesign{name, "", at, Qt::AlignLeft | Qt::AlignVCenter, echo};
}
constexpr ControlDesign button(const char* name, const char* caption, Twips at)
{
    return ControlDesign{name, caption, at};
}
// Any other widget (a list, a picture): named, placed and in the screens' font.
constexpr ControlDesign control(const char* name, Twips at)
{
    return ControlDesign{name, "", at};
}

// Makes the control that design describes, of class W, in parent: a label (or a
// class derived from QLabel with a (caption, parent) constructor), a text
// box, a push button, or else any widget with a (parent) constructor.
template <class W> W* makeControl(QWidget& parent, const ControlDesign& design)
{
    const QString name = QString::fromLatin1(design.name);
    const QString caption = QString::fromUtf8(design.caption);
    const QFont font = screenFont(design.points);
    W* made;
    if constexpr (std::is_base_of_v<QLabel, W>) {
        made = makeLabel<W>(parent, name, caption, design.at, design.alignment, font);
    } else if constexpr (std::is_same_v<W, QLineEdit>) {
        made = makeTextBox(parent, name, design.at, design.echo);
    } else if constexpr (std::is_same_v<W, QPushButton>) {
        made = makeButton(parent, name, caption, design.at);
        made->setDefault(design.isDefault);
    } else {
        made = new W(&parent);
        made->setObjectName(name);
        made->setFont(font);
        placeTwips(made, design.at);
    }
    made->setEnabled(design.enabled);
    return made;
}

// One row of a screen's layout table: a member of the screen's controls (a
// struct of pointers to them, as a Qt Ui object is) and the control it holds.
template <class Controls> class ControlRow {
public:
    template <class W>
    ControlRow(W* Controls::*member, ControlDesign design)
        : design_(design),
          make_([member](QWidget& parent, Controls& controls, const ControlDesign& s) -> QWidget* {
              controls.*member = makeControl<W>(parent, s);
              return controls.*member;
          })
    {
    }
    QWidget* make(QWidget& parent, Controls& controls) const { return make_(parent, controls, design_); }
    const ControlDesign& design() const { return design_; }

private:
    ControlDesign design_;
    std::function<QWidget*(QWidget&, Controls&, const ControlDesign&)> make_;
};

// Gives each label of the table the control it describes (describeControls).
void describeFromTable(QWidget& parent, std::span<const ControlDesign* const> designs);

// Makes every control of the table in parent, in the table's order (which is
// then their tab order), and fills the members of controls.
template <class Controls, size_t N>
void buildControls(QWidget& parent, Controls& controls, const ControlRow<Controls> (&table)[N])
{
    const ControlDesign* designs[N];
    for (size_t i = 0; i < N; ++i) {
        table[i].make(parent, controls);
        designs[i] = &table[i].design();
    }
    describeFromTable(parent, designs);
}

} // namespace app
