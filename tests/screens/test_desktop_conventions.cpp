// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quenwick Software
//
// The screens on desktops other than the test's: every text box, the date
// picker and the user list carry the accessible name of the label that
// describes them, read through QAccessible as a screen reader reads it; and
// on a dark palette the screens keep black text on their white background.
// SCRIVLO_DARK_PICTURES=<folder> keeps the dark-palette pictures there.
#include "app/shared.h"
#include "screen_fixture.h"
#include "screens/registry.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPixmap>

#include <memory>

using app::ScreenId;

namespace {

// Each test starts with every screen registered, one user in the database and that user signed in,
// so any screen can be shown without going through the log-in screen.
class DesktopConventions : public testing_support::ScreenFixture {
protected:
    DesktopConventions()
    {
        screens::registerAll();
        db.addUser(QStringLiteral("Anna"), QStringLiteral("river"));
        // The screens read the shared database, so it is opened here before any of them is shown.
        app::shared().SharedDatabase = db.open();
        app::shared().CurrentUser = QStringLiteral("Anna");
    }

    // Shows a screen, lets pending events run, and returns its window.
    QWidget* show(ScreenId id)
    {
        app::forms().show(id);
        settle();
        return app::forms().get(id).window();
    }
};

// A control and the label that should name it, both given by object name on one screen.
struct Named {
    ScreenId screen;
    const char* control;
    const char* label;
};

// Every row is checked against the accessible name its control reports; two screens use Label1 or
// Label2 as the describing label.
const Named namedControls[] = {
    {ScreenId::Login, "txtUsername", "lblUsername"},
    {ScreenId::Login, "txtPassword", "lblPassword"},
    {ScreenId::AddUser, "txtUsername", "lblUsername"},
    {ScreenId::AddUser, "txtPassword", "lblPassword"},
    {ScreenId::AddUser, "txtPassword2", "Label2"},
    {ScreenId::UserOptions, "lstUsers", "Label1"},
    {ScreenId::UserOptions, "txtCurrentPassword", "lblCurrentPassword"},
    {ScreenId::UserOptions, "txtNewPassword", "lblNewPassword"},
    {ScreenId::UserOptions, "txtRetypePassword", "lblRetypePassword"},
    {ScreenId::Entry, "dtpDate", "lblDate"},
    {ScreenId::Entry, "txtSubject", "lblSubject"},
    {ScreenId::Entry, "txtEntry", "lblEntry"},
};

TEST_F(DesktopConventions, EveryBoxTheDatePickerAndTheUserListAreNamedByTheirLabel)
{
    for (const Named& n : namedControls) {
        QWidget* window = show(n.screen);
        ASSERT_NE(window, nullptr);
        QWidget* control = window->findChild<QWidget*>(QLatin1String(n.control));
        auto* label = window->findChild<QLabel*>(QLatin1String(n.label));
        ASSERT_NE(control, nullptr) << n.control;
        ASSERT_NE(label, nullptr) << n.label;
        // The name is read through QAccessible as assistive tools read it, not from the widget's
        // own properties.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(accessible, nullptr) << n.control;
        // The screen's number is printed with a failure so the row can be found.
        EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), label->text().toStdString())
            << n.control << " on screen " << static_cast<int>(n.screen);
        // What is drawn stays the label's caption.
        EXPECT_FALSE(label->text().contains(QLatin1Char('&'))) << n.label;
    }
}

TEST_F(DesktopConventions, TheEntryScreensNamesFollowItsCaptions)
{
    QWidget* window = show(ScreenId::Entry);
    ASSERT_NE(window, nullptr);
    auto* label = window->findChild<QLabel*>(QStringLiteral("lblSubject"));
    QWidget* box = window->findChild<QWidget*>(QStringLiteral("txtSubject"));
    ASSERT_TRUE(label && box);
    // Changing the label's text after the screen is shown must change the box's accessible name
    // too, so the name follows the label rather than being copied once.
    label->setText(QStringLiteral("2) Subject"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(box)->text(QAccessible::Name), QStringLiteral("2) Subject"));
}

// Pixels that stand out dark on white (a disabled label's grey counts).
int darkPixels(const QImage& image)
{
    // A pixel counts when its qGray value, on a 0 to 255 scale, is below 150.
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 150)
                ++count;
    return count;
}

TEST_F(DesktopConventions, OnADarkPaletteTheLabelsStayBlackOnWhite)
{
    // The test changes the application-wide palette, so the original is saved first.
    const QPalette original = QApplication::palette();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(240, 240, 240));
    dark.setColor(QPalette::Base, QColor(20, 20, 20));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(50, 50, 50));
    dark.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    QApplication::setPalette(dark);
    // The destructor puts the original palette back even when an ASSERT leaves the test early.
    struct Restore {
        QPalette p;
        ~Restore() { QApplication::setPalette(p); }
    } restore{original};

    // When the variable is set, each screen's rendered picture is saved in that folder as
    // dark-<screen>.png.
    const QString keep = qEnvironmentVariable("SCRIVLO_DARK_PICTURES");
    const std::pair<ScreenId, const char*> screens[] = {{ScreenId::Login, "login"},
                                                        {ScreenId::Main, "main"},
                                                        {ScreenId::Entry, "entry"},
                                                        {ScreenId::AddUser, "adduser"},
                                                        {ScreenId::UserOptions, "useroptions"}};
    for (const auto& [id, name] : screens) {
        QWidget* window = show(id);
        ASSERT_NE(window, nullptr) << name;
        // grab renders the window into an image, so the colours checked are the ones actually
        // painted.
        const QImage picture = window->grab().toImage();
        if (!keep.isEmpty())
            picture.save(QDir(keep).filePath(QStringLiteral("dark-%1.png").arg(QLatin1String(name))));
        int labels = 0;
        for (QLabel* label : window->findChildren<QLabel*>()) {
            // Hidden labels and labels without text are skipped, since they draw nothing to check.
            if (!label->isVisible() || label->text().isEmpty())
                continue;
            ++labels;
            // Enabled labels must use pure black text; disabled ones only need a colour with
            // lightness below 150.
            if (label->isEnabled())
                EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::black))
                    << name << " " << label->objectName().toStdString();
            else
                EXPECT_LT(label->palette().color(QPalette::Disabled, QPalette::WindowText).lightness(), 150)
                    << name << " " << label->objectName().toStdString();
            // The label's top-left corner is mapped into window coordinates so the matching part
            // of the picture can be cut out.
            const QRect area(label->mapTo(window, QPoint(0, 0)), label->size());
            const QImage drawn = picture.copy(area);
            // The background around the text is white, and the text itself is drawn dark.
            EXPECT_EQ(QColor(drawn.pixel(0, 0)), QColor(Qt::white)) << name << " " << label->objectName().toStdString();
            // More than 10 dark pixels inside the label's area shows that the caption was drawn in
            // a dark colour.
            EXPECT_GT(darkPixels(drawn), 10) << name << " " << label->objectName().toStdString()
                                             << ": the caption is not drawn dark on the white background";
        }
        // Each screen must have at least one visible label with text, so a screen cannot pass by
        // having nothing to check.
        EXPECT_GT(labels, 0) << name;
    }
}

} // namespace
