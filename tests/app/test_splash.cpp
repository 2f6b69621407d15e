// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the start-up screen: its picture and window, the four-second timer
// (fired here directly), the hand-over to the log-in screen, and the refusal
// to run beside another copy, played by a lock that the test takes itself.
#include "app_fixture.h"

#include "app/frmSplash.h"
#include "app/shared.h"
#include "app/single_copy.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLockFile>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTimer>

#include <memory>

#if !SCRIVLO_TESTS_POSIX
#include <windows.h>
#endif

using namespace app_tests;
using app::ScreenId;

namespace {

const QString secondCopyMessage =
    QStringLiteral("You can only open this program one at a time.\r\n\r\nThe program will now close.");

// The bytes of a file as they are on disk; empty when it cannot be read.
QByteArray fileContent(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class SplashTest : public AppFixture {
protected:
    QTimer* timer() { return app::forms().get(ScreenId::Splash).window()->findChild<QTimer*>(QStringLiteral("tmrSplash")); }

    // The timer's tick, delivered as the event loop would deliver it after 4 s.
    void tick(QTimer* t) { ASSERT_TRUE(QMetaObject::invokeMethod(t, "timeout")); }
};

TEST_F(SplashTest, ShowsTheProgramsPictureWithoutTitleBarCentredAndOnTop)
{
    app::forms().show(ScreenId::Splash);
    settle();
    app::ScreenWindow* w = app::forms().get(ScreenId::Splash).window();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->size(), QSize(400, 250));
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    const Qt::WindowFlags f = w->windowFlags();
    EXPECT_EQ(f & Qt::WindowType_Mask, Qt::SplashScreen);
    EXPECT_TRUE(f & Qt::FramelessWindowHint);
    EXPECT_TRUE(f & Qt::WindowStaysOnTopHint);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((w->frameGeometry().center() - area.center()).manhattanLength(), 2);

    auto* picture = w->findChild<QLabel*>(QStringLiteral("imgSplash"));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->geometry(), QRect(0, 0, 400, 250));
    const QPixmap shown = picture->pixmap();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), QSize(400, 250));
    EXPECT_EQ(shown.toImage(), QPixmap(frmSplash::picturePath()).toImage());
}

TEST_F(SplashTest, LoadStartsTheFourSecondTimerAndTouchesNoDatabase)
{
    app::forms().show(ScreenId::Splash);
    settle();
    QTimer* t = timer();
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->isActive());
    EXPECT_TRUE(t->isSingleShot());
    EXPECT_EQ(t->interval(), 4000);
    EXPECT_EQ(t->timerType(), Qt::PreciseTimer);
    EXPECT_FALSE(app::forms().exists(ScreenId::Login));
    EXPECT_FALSE(app::shared().SharedDatabase);
    // This run now holds the single-copy lock.
    QLockFile other(app::lockFilePath());
    EXPECT_FALSE(other.tryLock(0));
}

TEST_F(SplashTest, TickReleasesTheTopPlaceUnloadsAndShowsTheLogIn)
{
    db.addUser(QStringLiteral("Alice"), QStringLiteral("secret"));
    app::forms().show(ScreenId::Splash);
    settle();
    bool onTopAtUnload = true;
    onEvent = [&onTopAtUnload](const QString& e) {
        if (e == QStringLiteral("Splash.Unload"))
            onTopAtUnload = app::forms().get(ScreenId::Splash).window()->windowFlags() & Qt::WindowStaysOnTopHint;
    };
    QPointer<QTimer> t = timer();
    takeEvents();
    tick(t);
    settle();
    EXPECT_FALSE(onTopAtUnload);
    EXPECT_EQ(takeEvents(), (QStringList{"Splash.Unload", "Login.Initialize", "Login.Load", "Login.Activate"}));
    EXPECT_FALSE(app::forms().isLoaded(ScreenId::Splash));
    EXPECT_TRUE(app::forms().get(ScreenId::Login).isVisible());
    ASSERT_TRUE(app::shared().SharedDatabase);
    EXPECT_EQ(app::shared().SharedDatabase->path(), db.path());
    // The timer went with the window: there is no second tick.
    EXPECT_TRUE(t.isNull());
}

TEST_F(SplashTest, SecondCopySaysSoAndEndsWithNothingOpened)
{
    QLockFile runningCopy(app::lockFilePath());
    ASSERT_TRUE(runningCopy.tryLock(0));
    const QByteArray lockAsWritten = fileContent(app::lockFilePath());
    ASSERT_FALSE(lockAsWritten.isEmpty());
    script.expectMessage(secondCopyMessage, QStringLiteral("Scrivlo"), app::Icon::Critical);
    app::forms().show(ScreenId::Splash);
    settle();
    EXPECT_EQ(script.endProcessCalls(), 1);
    EXPECT_EQ(script.lastExitCode(), 0);
    EXPECT_EQ(takeEvents(), (QStringList{"Splash.Initialize", "Splash.Load", "Splash.Unload"}));
    EXPECT_FALSE(app::forms().anyLoaded());
    EXPECT_FALSE(app::forms().exists(ScreenId::Login));
    EXPECT_FALSE(app::shared().SharedDatabase);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible()) << w->windowTitle().toStdString();
    // The running copy keeps its lock: the file on disk is still the one it
    // wrote, and it still keeps every other start out.
    EXPECT_EQ(fileContent(app::lockFilePath()), lockAsWritten);
    QLockFile third(app::lockFilePath());
    third.setStaleLockTime(0);
    EXPECT_FALSE(third.tryLock(0));
}

// Leaves a lock file exactly as a running copy writes it, but naming the
// process pid.
static void leaveLockNaming(qint64 pid)
{
    QByteArray content;
    {
        QLockFile model(app::lockFilePath());
        ASSERT_TRUE(model.tryLock(0));
        QFile f(app::lockFilePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        content = f.readAll();
    }
    const qsizetype firstLine = content.indexOf('\n');
    ASSERT_GT(firstLine, 0);
    QFile f(app::lockFilePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::number(pid) + content.mid(firstLine));
}

TEST_F(SplashTest, LockLeftByACrashedCopyDoesNotBlockTheStart)
{
    // A lock file exactly as a copy writes it, naming a process that has ended.
    QProcess ended;
#if SCRIVLO_TESTS_POSIX
    ended.start(QStringLiteral("true"));
#else
    ended.start(QStringLiteral("cmd.exe"), {QStringLiteral("/c"), QStringLiteral("exit")});
#endif
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 deadPid = ended.processId();
#if !SCRIVLO_TESTS_POSIX
    // Windows (and Wine, at once) gives an ended process's number to the
    // next process or thread, unless a handle to the ended process is open:
    // this one keeps the number dead for the whole test.
    const HANDLE keepNumber = ::OpenProcess(SYNCHRONIZE, FALSE, DWORD(deadPid));
    ASSERT_NE(keepNumber, nullptr);
    const std::unique_ptr<void, decltype(&::CloseHandle)> closeLater(keepNumber, &::CloseHandle);
#endif
    ASSERT_TRUE(ended.waitForFinished());
    leaveLockNaming(deadPid);
    app::forms().show(ScreenId::Splash);
    settle();
    ASSERT_TRUE(app::forms().isLoaded(ScreenId::Splash));
    EXPECT_TRUE(timer()->isActive());
    EXPECT_EQ(script.endProcessCalls(), 0);
}

TEST_F(SplashTest, LockNamingThisVeryProcessIsLeftFromAnEarlierRunAndDoesNotBlockTheStart)
{
    // A process number is given out again once its process has ended: under
    // Wine at once, so a copy that was killed left a lock naming the number
    // that the next copy gets. No other live copy can have this process's
    // number.
    leaveLockNaming(QCoreApplication::applicationPid());
    app::forms().show(ScreenId::Splash);
    settle();
    ASSERT_TRUE(app::forms().isLoaded(ScreenId::Splash));
    EXPECT_TRUE(timer()->isActive());
    EXPECT_EQ(script.endProcessCalls(), 0);
    QLockFile other(app::lockFilePath());
    EXPECT_FALSE(other.tryLock(0));
}
