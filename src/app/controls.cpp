// Window set-up and control builders of the screens; see controls.h.
#include "app/controls.h"

#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

#include <limits>

namespace app {

namespace {

void setUpWindow(QWidget& window, const QString& caption, Qt::WindowFlags flags)
{
    window.setWindowTitle(caption);
    window.setWindowFlags(flags);
    window.setFont(screenFont());
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::white);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
}

} // namespace

void placeTwips(QWidget* control, Twips at)
{
    placeTwips(control, at.left, at.top, at.width, at.height);
}

void setUpFixedWindow(QWidget& window, const QString& caption, int widthTwips, int heightTwips, CloseButton close)
{
    Qt::WindowFlags flags =
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint;
    if (close == CloseButton::Shown)
        flags |= Qt::WindowCloseButtonHint;
    setUpWindow(window, caption, flags);
    window.setFixedSize(twipsToPixels(widthTwips), twipsToPixels(heightTwips));
}

void setUpSizableWindow(QWidget& window, const QString& caption, int widthTwips, int heightTwips)
{
    setUpWindow(window, caption,
                Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                    Qt::WindowCloseButtonHint);
    window.resize(twipsToPixels(widthTwips), twipsToPixels(heightTwips));
}

void setUpLabel(QLabel& label, const QString& name, Twips at, Qt::Alignment alignment, const QFont& font)
{
    label.setObjectName(name);
    label.setFont(font);
    label.setAlignment(alignment);
    placeTwips(&label, at);
}

QLineEdit* makeTextBox(QWidget& parent, const QString& name, Twips at, Echo echo)
{
    auto* box = new QLineEdit(&parent);
    box->setObjectName(name);
    box->setFont(screenFont());
    // No length limit (a line box otherwise stops at 32,767 characters): a
    // name, password or subject as long as one screen stored must fit the
    // boxes of the others.
    box->setMaxLength(std::numeric_limits<int>::max());
    if (echo == Echo::Masked) {
        box->setEchoMode(QLineEdit::Password);
        // An asterisk for every character, and the last one typed is not
        // shown for a moment first, on every style and platform.
        box->setStyleSheet(
            QStringLiteral("QLineEdit { lineedit-password-character: 42; lineedit-password-mask-delay: 0; }"));
    }
    placeTwips(box, at);
    return box;
}

QPushButton* makeButton(QWidget& parent, const QString& name, const QString& caption, Twips at)
{
    auto* button = new QPushButton(caption, &parent);
    button->setObjectName(name);
    button->setFont(screenFont());
    button->setAutoDefault(false);
    placeTwips(button, at);
    return button;
}

} // namespace app
