// SPDX-License-Identifier: GPL-3.0-or-later
// The screen model, in one place for every screen.
//
// Each screen is an object created on first use (raising Form_Initialize
// once) and kept for the rest of the run. Its window comes and goes: loading
// builds the window with every control at its design state and raises
// Form_Load; showing makes it visible; the activation (Form_Activate) runs
// after the handler that showed the screen has returned; hiding keeps the
// window and its contents; unloading destroys the window and its controls.
// Forms holds the objects and performs these steps, so that the screen flow
// reads as a table of show, hide and unload calls.
#pragma once

#include <QDialog>
#include <QMargins>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>

namespace app {

// Every screen of the program. A new screen takes an id here and one line in
// the registry (screens/registry.cpp) that says how it is made. The ids are
// listed in the order in which the end of a run unloads the screens.
enum class ScreenId { AddUser, Login, Main, UserOptions, Entry, Splash };

// What the screen model tells its observer about a screen.
enum class ScreenEvent { Initialize, Load, Activate, Unload };
// "Initialize", "Load"...: the event's own name, for messages and test records.
const char* eventName(ScreenEvent event);

// How the screen that hands over to another one leaves: unloaded; hidden with
// its contents kept; or unloaded only once the other one stands visible.
enum class Leave { Unload, Hide, UnloadOnceShown };

class ScreenWindow;

class Screen : public QObject {
    Q_OBJECT
public:
    explicit Screen(ScreenId id);
    ~Screen() override;

    ScreenId id() const { return id_; }
    bool isLoaded() const { return !window_.isNull(); }
    bool isVisible() const;
    // The loaded window, or null when the screen is unloaded.
    ScreenWindow* window() const { return window_.data(); }

    // Events, raised by Forms (and by the window for resizing).
    virtual void Form_Initialize() {}
    virtual void Form_Load() {}
    virtual void Form_Activate() {}
    virtual void Form_Resize() {}
    // Closing through the window frame: return false to keep the screen.
    virtual bool Form_QueryUnload() { return true; }
    // The frame around the window has a new size. On a desktop the window
    // manager adds the frame after the window is shown, so the first layout
    // may have been made without it.
    virtual void frameChanged() {}

protected:
    // Creates the controls of a freshly made window at their design state.
    virtual void buildWindow(ScreenWindow& window) = 0;
    // Called just before the window is destroyed; drop pointers to controls.
    virtual void releaseControls() {}

private:
    friend class Forms;
    ScreenId id_;
    QPointer<ScreenWindow> window_;
};

// The window of a loaded screen. Enter presses the push button that has the
// focus, or else the default button; Escape does nothing; closing through the
// frame asks the screen model.
class ScreenWindow : public QDialog {
    Q_OBJECT
public:
    explicit ScreenWindow(Screen& screen);
    Screen& screen() const { return screen_; }
    void reject() override {}

    // Centres the window, frame included, on the screen; and once more when
    // the frame becomes known, with the window's real outer size.
    void centreOnScreen();
    // The width and height that the frame adds to the client area, as last
    // read from the window system (see window_frame.h).
    QSize frameSize() const { return QSize(frame_.left() + frame_.right(), frame_.top() + frame_.bottom()); }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Reads the frame; tells the screen when it has changed, and centres the
    // window again when asked to.
    void checkFrame();
    QPoint centredClientPosition() const;
    void moveToCentre();
    void confirmCentreLater();

    static constexpr int kCentreCheckMs = 250;
    static constexpr int kMaxCentringTries = 4;
    Screen& screen_;
    QMargins frame_;
    // Centred once the frame is known, until the window stands centred.
    bool centring_ = false;
    int centringTries_ = 0;
};

class Forms {
public:
    using Factory = std::function<std::unique_ptr<Screen>()>;

    // Makes id known, made by factory from now on (a later call replaces it).
    void registerScreen(ScreenId id, Factory factory);
    bool isRegistered(ScreenId id) const { return factories_.count(id) != 0; }

    // The screen object, created on first use; the screen must be registered.
    Screen& get(ScreenId id);
    template <class T> T& get(ScreenId id) { return static_cast<T&>(get(id)); }
    bool exists(ScreenId id) const { return objects_.count(id) != 0; }

    void load(ScreenId id);
    // Loads the screen if needed and makes it visible; its activation runs
    // once the current handler has returned.
    void show(ScreenId id);
    void hide(ScreenId id);
    void unload(ScreenId id);
    // Unloads every loaded screen, in the order of ScreenId.
    void unloadAll();
    // The one way from screen to screen: shows next, then lets current go as
    // `how` says, unless the run has ended meanwhile (loading next may give
    // up and end it). Returns whether current has gone.
    bool moveTo(ScreenId next, ScreenId current, Leave how = Leave::Unload);
    bool isLoaded(ScreenId id) const;
    bool anyLoaded() const;

    // Runs a pending activation now instead of from the event loop.
    void activatePending();

    // Called when the last loaded window has been closed through its frame.
    void setLastWindowClosed(std::function<void()> handler) { lastWindowClosed_ = std::move(handler); }
    // Tests watch the screen events through this.
    void setObserver(std::function<void(ScreenId, ScreenEvent)> observer) { observer_ = std::move(observer); }

    // Destroys every window and screen object; for tests.
    void destroyAll();

    void frameClose(ScreenId id);
    void notify(ScreenId id, ScreenEvent event) const { if (observer_) observer_(id, event); }

private:
    std::map<ScreenId, Factory> factories_;
    std::map<ScreenId, std::unique_ptr<Screen>> objects_;
    std::function<void()> lastWindowClosed_;
    std::function<void(ScreenId, ScreenEvent)> observer_;
    int activationTicket_ = 0;
    bool activationPending_ = false;
    ScreenId pendingScreen_ = ScreenId::Splash;
};

Forms& forms();

// Ends the process through the services and remembers that it has ended, so
// that nothing further runs when a test's replacement returns.
void endProcess(int exitCode);
bool processEnded();
void clearProcessEnded();

} // namespace app
