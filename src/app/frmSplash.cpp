// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up screen; see frmSplash.h.
#include "app/frmSplash.h"

#include "app/controls.h"
#include "app/runtime.h"
#include "app/services.h"
#include "app/single_copy.h"

#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

struct frmSplash::Controls {
    QLabel* imgSplash = nullptr;
    // Disabled until the load has passed the single-copy test.
    QTimer* tmrSplash = nullptr;
};

namespace {

// The client area in twips: 400 x 250 pixels.
constexpr int kWidthTwips = 6000;
constexpr int kHeightTwips = 3750;
constexpr int kSplashMilliseconds = 4000;

using C = frmSplash::Controls;
const app::ControlRow<C> kLayout[] = {
    {&C::imgSplash, app::control("imgSplash", {0, 0, kWidthTwips, kHeightTwips})},
};

} // namespace

frmSplash::frmSplash() : Screen(app::ScreenId::Splash) {}
frmSplash::~frmSplash() = default;

QString frmSplash::picturePath()
{
    return QStringLiteral(":/pictures/splash.png");
}

void frmSplash::buildWindow(app::ScreenWindow& w)
{
    // No caption and no title bar; the picture draws its own thin border.
    w.setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    w.setFixedSize(app::twipsToPixels(kWidthTwips), app::twipsToPixels(kHeightTwips));
    ui_ = std::make_unique<Controls>();
    app::buildControls(w, *ui_, kLayout);
    ui_->imgSplash->setPixmap(QPixmap(picturePath()));
    ui_->imgSplash->setScaledContents(true);

    QTimer* timer = ui_->tmrSplash = new QTimer(&w);
    timer->setObjectName(QStringLiteral("tmrSplash"));
    timer->setInterval(kSplashMilliseconds);
    timer->setSingleShot(true);
    // Four seconds to the millisecond: a coarse timer may fire up to 5 %
    // early or late.
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, &frmSplash::tmrSplash_Timer);
}

void frmSplash::releaseControls()
{
    if (ui_)
        ui_->tmrSplash->stop();
    ui_.reset();
}

void frmSplash::Form_Load()
{
    const app::LockResult lock = app::takeSingleCopyLock();
    if (lock != app::LockResult::Taken) {
        if (lock == app::LockResult::AnotherCopy)
            app::messageBox(QStringLiteral("You can only open this program one at a time.") + app::kCrlf + app::kCrlf +
                                QStringLiteral("The program will now close."),
                            QStringLiteral("Scrivlo"), app::Buttons::OK, app::Icon::Critical);
        else if (lock == app::LockResult::NotSafe)
            app::messageBox(QStringLiteral("Scrivlo will not keep its lock file in the folder \"%1\": %2")
                                    .arg(QDir::toNativeSeparators(app::lockFolder()), app::lockProblem()) +
                                QStringLiteral(" Another user could then keep Scrivlo from starting.") + app::kCrlf +
                                app::kCrlf +
                                QStringLiteral("Please make that folder, and the folders above it, yours and closed to "
                                               "other users, or set XDG_RUNTIME_DIR to a folder of your own with mode "
                                               "700. Then start Scrivlo again. The program will now close."),
                            QStringLiteral("Scrivlo"), app::Buttons::OK, app::Icon::Critical);
        else
            app::messageBox(QStringLiteral("Scrivlo cannot create its lock file in the folder \"%1\", so it cannot make "
                                           "sure that only one copy runs at a time.")
                                    .arg(QDir::toNativeSeparators(app::lockFolder())) +
                                app::kCrlf + app::kCrlf +
                                QStringLiteral("Please let your user write in that folder (or set XDG_RUNTIME_DIR to a "
                                               "folder you can write), then start Scrivlo again. The program will now close."),
                            QStringLiteral("Scrivlo"), app::Buttons::OK, app::Icon::Critical);
        app::forms().unload(app::ScreenId::Splash);
        // Nothing else is loaded and no timer runs, so the run ends here
        // rather than leaving an event loop with no window.
        app::endProcess(0);
        return;
    }
    // Above every other window until the timer fires. The window is not shown
    // yet, so changing its flags here does not hide it.
    window()->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    ui_->tmrSplash->start();
}

void frmSplash::tmrSplash_Timer()
{
    app::guarded([this] {
        if (!isLoaded())
            return;
        ui_->tmrSplash->stop();
        // Let other windows above it again before it goes. Changing the flags
        // of a visible window hides it, which is harmless: it is unloaded next.
        window()->setWindowFlag(Qt::WindowStaysOnTopHint, false);
        app::forms().unload(app::ScreenId::Splash);
        app::forms().show(app::ScreenId::Login);
    });
}
