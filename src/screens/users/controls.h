// Building blocks shared by the user administration screens: the fixed-size
// white window, and labels, text boxes and push buttons placed in twips with
// the screens' font.
#pragma once

#include <QString>
#include <Qt>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace app { class ScreenWindow; }

namespace users {

// Caption, a client area of the given size that cannot be resized, no
// minimise or maximise button, white background, the screens' font.
void setUpFixedWindow(app::ScreenWindow& window, const QString& caption, int widthTwips, int heightTwips);

struct Twips {
    int left, top, width, height;
};

QLabel* makeLabel(QWidget& parent, const QString& name, const QString& caption, Twips at, Qt::Alignment alignment);
// A single-line box; a masked box shows every character as "*".
QLineEdit* makeTextBox(QWidget& parent, const QString& name, Twips at, bool masked);
// A push button that Enter presses only when it is made the default button.
QPushButton* makeButton(QWidget& parent, const QString& name, const QString& caption, Twips at);

} // namespace users
