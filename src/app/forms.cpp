// SPDX-License-Identifier: GPL-3.0-or-later
// The screen model; see forms.h.
#include "app/forms.h"

#include "app/services.h"
#include "app/window_frame.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace app {

namespace {
bool ended = false;
}

const char* eventName(ScreenEvent event)
{
    switch (event) {
    case ScreenEvent::Initialize: return "Initialize";
    case ScreenEvent::Load: return "Load";
    case ScreenEvent::Activate: return "Activate";
    case ScreenEvent::Unload: return "Unload";
    }
    return "?";
}

void endProcess(int exitCode)
{
    ended = true;
    services().endProcess(exitCode);
}

bool processEnded()
{
    return ended;
}

void clearProcessEnded()
{
    ended = false;
}

Screen::Screen(ScreenId id) : id_(id) {}

Screen::~Screen()
{
    delete window_.data();
}

bool Screen::isVisible() const
{
    return window_ && window_->isVisible();
}

ScreenWindow::ScreenWindow(Screen& screen) : QDialog(nullptr), screen_(screen)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setModal(false);
    watchWindowFrames();
}

bool ScreenWindow::event(QEvent* event)
{
    if (event->type() == frameChangeEventType()) {
        checkFrame();
        return true;
    }
    const bool handled = QDialog::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowActivate:
        checkFrame();
        break;
    default:
        break;
    }
    return handled;
}

void ScreenWindow::checkFrame()
{
    if (!isVisible() || isMinimized())
        return;
    const QMargins frame = windowFrame(*this);
    if (frame == frame_)
        return;
    frame_ = frame;
    screen_.frameChanged();
    if (centring_ && !frame.isNull()) {
        centringTries_ = 0;
        moveToCentre();
        confirmCentreLater();
    }
}

void ScreenWindow::centreOnScreen()
{
    centring_ = true;
    moveToCentre();
}

QPoint ScreenWindow::centredClientPosition() const
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return geometry().topLeft();
    QRect outer(QPoint(), size().grownBy(frame_));
    outer.moveCenter(screen->availableGeometry().center());
    return outer.topLeft() + QPoint(frame_.left(), frame_.top());
}

void ScreenWindow::moveToCentre()
{
    // The client area is placed, not the frame: Qt places a frame by the
    // frame it knows of, which may not be the one read here.
    setGeometry(QRect(centredClientPosition(), size()));
}

// A window manager busy framing a new window may still put it where it was
// first shown after it has been asked to move it. So where the window system
// can say where the window stands, the position is read back a moment after
// the centring, and asked for again a few times if it is not the one asked.
void ScreenWindow::confirmCentreLater()
{
    QTimer::singleShot(kCentreCheckMs, this, [this] {
        if (!centring_ || !isVisible() || isMinimized())
            return;
        const std::optional<QPoint> at = clientPosition(*this);
        if (!at || *at == centredClientPosition() || ++centringTries_ > kMaxCentringTries) {
            centring_ = false;
            return;
        }
        moveToCentre();
        confirmCentreLater();
    });
}

void ScreenWindow::closeEvent(QCloseEvent* event)
{
    // The screen model decides; the window itself never closes on its own.
    event->ignore();
    forms().frameClose(screen_.id());
}

void ScreenWindow::keyPressEvent(QKeyEvent* event)
{
    // Enter on a push button presses that button, as on the classic desktop;
    // elsewhere the dialog presses its default button, if it has one.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled()) {
            button->click();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void ScreenWindow::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    screen_.Form_Resize();
}

void ScreenWindow::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        screen_.Form_Resize();
}

Forms& forms()
{
    static Forms f;
    return f;
}

void Forms::registerScreen(ScreenId id, Factory factory)
{
    factories_[id] = std::move(factory);
}

Screen& Forms::get(ScreenId id)
{
    auto it = objects_.find(id);
    if (it != objects_.end())
        return *it->second;
    auto f = factories_.find(id);
    Q_ASSERT_X(f != factories_.end(), "Forms::get", "screen used before it was registered");
    Screen& s = *objects_.emplace(id, f->second()).first->second;
    notify(id, ScreenEvent::Initialize);
    s.Form_Initialize();
    return s;
}

bool Forms::isLoaded(ScreenId id) const
{
    auto it = objects_.find(id);
    return it != objects_.end() && it->second->isLoaded();
}

bool Forms::anyLoaded() const
{
    for (const auto& [id, s] : objects_)
        if (s->isLoaded())
            return true;
    return false;
}

void Forms::load(ScreenId id)
{
    Screen& s = get(id);
    if (s.isLoaded())
        return;
    auto* w = new ScreenWindow(s);
    s.window_ = w;
    s.buildWindow(*w);
    notify(id, ScreenEvent::Load);
    s.Form_Load();
}

void Forms::show(ScreenId id)
{
    if (processEnded())
        return;
    Screen& s = get(id);
    const bool fresh = !s.isLoaded();
    load(id);
    if (processEnded() || !s.isLoaded())
        return;
    ScreenWindow* w = s.window();
    if (fresh)
        w->centreOnScreen();
    w->show();
    w->raise();
    w->activateWindow();
    // The activation runs after the handler that showed the screen returns;
    // only the last screen shown in that handler is activated.
    activationPending_ = true;
    pendingScreen_ = id;
    const int ticket = ++activationTicket_;
    QTimer::singleShot(0, [this, ticket]() {
        if (ticket == activationTicket_)
            activatePending();
    });
}

void Forms::activatePending()
{
    if (!activationPending_ || processEnded())
        return;
    activationPending_ = false;
    auto it = objects_.find(pendingScreen_);
    if (it == objects_.end() || !it->second->isVisible())
        return;
    notify(pendingScreen_, ScreenEvent::Activate);
    it->second->Form_Activate();
}

void Forms::hide(ScreenId id)
{
    auto it = objects_.find(id);
    if (it != objects_.end() && it->second->isLoaded())
        it->second->window()->hide();
}

void Forms::unload(ScreenId id)
{
    auto it = objects_.find(id);
    if (it == objects_.end() || !it->second->isLoaded())
        return;
    Screen& s = *it->second;
    notify(id, ScreenEvent::Unload);
    ScreenWindow* w = s.window();
    // Until it is destroyed the window takes no more input: a click queued
    // for one of its buttons, or delivered inside another event loop (a
    // drag of selected text runs one), would otherwise run a handler of a
    // screen whose controls are released.
    w->setEnabled(false);
    s.releaseControls();
    s.window_ = nullptr;
    w->hide();
    // The window may be destroyed from a handler of one of its own controls,
    // so it goes once that handler has returned.
    w->deleteLater();
    if (activationPending_ && pendingScreen_ == id)
        activationPending_ = false;
}

void Forms::unloadAll()
{
    // The objects are kept by id, so this is the order of ScreenId.
    for (const auto& [id, s] : objects_)
        unload(id);
}

bool Forms::moveTo(ScreenId next, ScreenId current, Leave how)
{
    show(next);
    if (processEnded())
        return false;
    switch (how) {
    case Leave::Hide:
        hide(current);
        return true;
    case Leave::UnloadOnceShown:
        if (!exists(next) || !get(next).isVisible())
            return false;
        break;
    case Leave::Unload:
        break;
    }
    unload(current);
    return true;
}

void Forms::frameClose(ScreenId id)
{
    auto it = objects_.find(id);
    if (it == objects_.end() || !it->second->isLoaded())
        return;
    if (!it->second->Form_QueryUnload())
        return;
    unload(id);
    if (!anyLoaded() && lastWindowClosed_)
        lastWindowClosed_();
}

void Forms::destroyAll()
{
    for (auto& [id, s] : objects_) {
        if (s->isLoaded()) {
            s->releaseControls();
            delete s->window();
        }
    }
    objects_.clear();
    activationPending_ = false;
    ++activationTicket_;
}

} // namespace app
