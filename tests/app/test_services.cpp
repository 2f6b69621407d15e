// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the replaceable services: today's date is one of them, replaced
// by a test's script and put back with the others when the script ends; the
// real progress dialog keeps every other window from taking input.
#include "app/services.h"
#include "scripted_services.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QWindow>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <memory>

TEST(Services, TodayIsTheScriptsDateWhileTheScriptLastsAndTheRealOneAfter)
{
    const QDate scripted(1999, 12, 31);
    ASSERT_NE(QDate::currentDate(), scripted);
    {
        testing_support::ScriptedServices script;
        EXPECT_EQ(app::services().today(), QDate::currentDate()) << "the real date until a test sets one";
        script.setToday(scripted);
        EXPECT_EQ(app::services().today(), scripted);
    }
    EXPECT_EQ(app::services().today(), QDate::currentDate());
}

// A long piece of work (an export, encrypting) shows the real progress
// dialog and lets its events run between slices. Clicks on any other window
// meanwhile are refused: Return to Menu or Log Off must not close the
// journal under the work. The dialog is opened with no window active, as
// happens right after a file dialog closes.
TEST(Services, WhileTheProgressDialogIsShownNoOtherWindowTakesAClick)
{
    QWidget other;
    auto* button = new QPushButton(QStringLiteral("Log Off"), &other);
    button->setGeometry(10, 10, 100, 30);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    const auto clickButton = [&] {
        QTest::mouseClick(other.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
        QApplication::processEvents();
    };
    clickButton();
    ASSERT_EQ(clicks, 1) << "a click reaches the window before the work starts";

    QApplication::setActiveWindow(nullptr);
    {
        std::unique_ptr<app::Progress> progress =
            app::services().progressDialog(QStringLiteral("Exporting 10 entries…"), QStringLiteral("Export"), 10);
        QProgressDialog* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<QProgressDialog*>(w))
                dialog = found;
        ASSERT_NE(dialog, nullptr);
        dialog->show(); // as after its first 400 ms
        progress->setValue(1);
        clickButton();
        progress->setValue(2);
        EXPECT_EQ(clicks, 1) << "a click reached another window while the work went on";
    }
    clickButton();
    EXPECT_EQ(clicks, 2) << "the window takes clicks again once the work is done";
}
