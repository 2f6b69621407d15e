// Window and control helpers of the user administration screens; see controls.h.
#include "screens/users/controls.h"

#include "app/forms.h"
#include "app/runtime.h"

#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

#include <limits>

namespace users {

// Both sizes are in twips and go through app::twipsToPixels, the same unit the make helpers below
// place their controls in.
void setUpFixedWindow(app::ScreenWindow& window, const QString& caption, int widthTwips, int heightTwips)
{
    window.setWindowTitle(caption);
    window.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint);
    window.setFixedSize(app::twipsToPixels(widthTwips), app::twipsToPixels(heightTwips));
    window.setFont(app::screenFont());
    // The palette is copied, its Window colour set to white, and put back; auto fill makes Qt
    // paint that colour behind the controls.
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::white);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
}

// Each make helper parents the new widget to parent, which owns and deletes it, and returns it for
// the caller to keep.
QLabel* makeLabel(QWidget& parent, const QString& name, const QString& caption, Twips at, Qt::Alignment alignment)
{
    auto* label = new QLabel(caption, &parent);
    label->setObjectName(name);
    label->setFont(app::screenFont());
    // Text always sits at the top of its rectangle; the caller's flags choose only the horizontal
    // placement in practice.
    label->setAlignment(alignment | Qt::AlignTop);
    app::placeTwips(label, at.left, at.top, at.width, at.height);
    return label;
}

QLineEdit* makeTextBox(QWidget& parent, const QString& name, Twips at, bool masked)
{
    auto* box = new QLineEdit(&parent);
    box->setObjectName(name);
    box->setFont(app::screenFont());
    // No length limit: the largest length a line edit allows.
    box->setMaxLength(std::numeric_limits<int>::max());
    if (masked) {
        box->setEchoMode(QLineEdit::Password);
        // Every character shows as an asterisk, whatever the style would use.
        box->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    }
    app::placeTwips(box, at.left, at.top, at.width, at.height);
    return box;
}

QPushButton* makeButton(QWidget& parent, const QString& name, const QString& caption, Twips at)
{
    auto* button = new QPushButton(caption, &parent);
    button->setObjectName(name);
    button->setFont(app::screenFont());
    // Off so that getting the focus never makes this button the one Enter presses.
    button->setAutoDefault(false);
    app::placeTwips(button, at.left, at.top, at.width, at.height);
    return button;
}

} // namespace users
