// SPDX-License-Identifier: GPL-3.0-or-later
// Window set-up and control builders of the screens; see controls.h.
#include "app/controls.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <limits>

namespace app {

namespace {

void setUpWindow(QWidget& window, const QString& caption, Qt::WindowFlags flags)
{
    window.setWindowTitle(caption);
    window.setWindowFlags(flags);
    window.setFont(screenFont());
    // The background and the text drawn on it are set together: on a dark
    // desktop palette a white background alone would hide the labels' light
    // text. Boxes, lists and buttons keep the palette's own matching pairs.
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Active, QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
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
    keepTextWhole(label);
}

void keepTextWhole(QLabel& label)
{
    const QString text = label.text();
    if (label.wordWrap() || text.isEmpty() || text.contains(u'\n') || label.textFormat() == Qt::RichText)
        return;
    const QFontMetrics metrics(label.font());
    // The advance, or the ink where a letter reaches past it (the bearings).
    const int needed = std::max(metrics.horizontalAdvance(text), metrics.boundingRect(text).width()) +
                       2 * label.margin() + std::max(label.indent(), 0);
    const int extra = needed - label.contentsRect().width();
    if (extra <= 0)
        return;
    QRect box = label.geometry();
    const Qt::Alignment side = label.alignment() & Qt::AlignHorizontal_Mask;
    if (side & Qt::AlignRight)
        box.setLeft(box.left() - extra);
    else if (side & Qt::AlignHCenter)
        box.adjust(-(extra / 2), 0, extra - extra / 2, 0);
    else
        box.setRight(box.right() + extra);
    label.setGeometry(box);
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

void setBoxText(QLineEdit* box, const QString& text)
{
    box->setText(text);
    box->setCursorPosition(0);
}

namespace {

// A push button whose caption, when it is wider than the button, wraps onto
// further lines, as the classic desktop's buttons do ("Return to Options" on
// the add-user screen's tall button). The caption itself stays as it is.
class WrappingButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        const QRect textArea = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
        if (fontMetrics().horizontalAdvance(text()) <= textArea.width()) {
            QPushButton::paintEvent(event);
            return;
        }
        QStylePainter painter(this);
        option.text.clear();
        painter.drawControl(QStyle::CE_PushButton, option);
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        painter.drawText(textArea, Qt::AlignCenter | Qt::TextWordWrap, text());
    }
};

} // namespace

void describeControls(std::initializer_list<std::pair<QLabel*, QWidget*>> labelled)
{
    for (const auto& [label, control] : labelled) {
        label->setBuddy(control);
        if (qobject_cast<QAbstractItemView*>(control))
            control->setAccessibleName(label->text());
    }
}

void describeFromTable(QWidget& parent, std::span<const ControlDesign* const> designs)
{
    for (const ControlDesign* design : designs) {
        if (!design->buddy)
            continue;
        auto* label = parent.findChild<QLabel*>(QString::fromLatin1(design->name), Qt::FindDirectChildrenOnly);
        auto* described = parent.findChild<QWidget*>(QString::fromLatin1(design->buddy), Qt::FindDirectChildrenOnly);
        Q_ASSERT_X(label && described, "describeFromTable", "a label describing a control not in its table");
        if (label && described)
            describeControls({{label, described}});
    }
}

bool captionFits(const QPushButton& button)
{
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    const QRect textArea = button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
    const QRect needed = button.fontMetrics().boundingRect(textArea, Qt::AlignCenter | Qt::TextWordWrap, button.text());
    return needed.width() <= textArea.width() && needed.height() <= textArea.height();
}

QPushButton* makeButton(QWidget& parent, const QString& name, const QString& caption, Twips at)
{
    auto* button = new WrappingButton(caption, &parent);
    button->setObjectName(name);
    button->setFont(screenFont());
    button->setAutoDefault(false);
    placeTwips(button, at);
    return button;
}

namespace {

bool holdsLongWord(const QTextDocument& document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.length() <= kLongWord)
            continue;
        int run = 0;
        for (const QChar c : block.text()) {
            run = c.isSpace() ? 0 : run + 1;
            if (run > kLongWord)
                return true;
        }
    }
    return false;
}

// The plain text layout, choosing the wrap mode before each change is laid
// out: a paste of a long word is laid out once, already in the quick mode.
class WrapChoosingLayout final : public QPlainTextDocumentLayout {
public:
    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override
    {
        QTextDocument& document = *this->document();
        QTextOption option = document.defaultTextOption();
        if (!choosing_ && option.wrapMode() != QTextOption::NoWrap) {
            const QTextOption::WrapMode wanted =
                holdsLongWord(document) ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
            if (option.wrapMode() != wanted) {
                option.setWrapMode(wanted);
                // Lays out the whole document again, through this function.
                choosing_ = true;
                document.setDefaultTextOption(option);
                choosing_ = false;
                return;
            }
        }
        QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
    }

private:
    bool choosing_ = false;
};

} // namespace

void wrapLongWordsQuickly(QPlainTextEdit& box)
{
    auto* document = new QTextDocument(&box);
    document->setDocumentLayout(new WrapChoosingLayout(document));
    document->setDefaultFont(box.font());
    box.setDocument(document);
}

void wrapLongWordsQuickly(QTextDocument& document)
{
    if (!holdsLongWord(document))
        return;
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAnywhere);
    document.setDefaultTextOption(option);
}

} // namespace app
