// SPDX-License-Identifier: GPL-3.0-or-later
// Where the single-copy lock is kept, through the real start-up screen: in
// $XDG_RUNTIME_DIR when it is the user's own and private, otherwise in a
// folder under the user's state folder that the program makes private; and
// never in a place that another user has prepared (their folder, a link, a
// lock file of theirs, a folder above that they may change): the program then
// says so and ends.
//
// The other user is "nobody", played by a child process that drops to it and
// makes its names in a shared folder (mode 1777, as /tmp). That needs root,
// as CI runs the tests; run as anyone else, those cases are skipped.
#include "app_fixture.h"

#include "app/forms.h"
#include "app/single_copy.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <functional>
#include <optional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using app::Icon;
using app::ScreenId;

namespace {

constexpr uid_t Nobody = 65534;
const char* const Variables[] = {"XDG_RUNTIME_DIR", "XDG_STATE_HOME", "HOME"};

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

struct stat lstatOf(const QString& path)
{
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0)
        st.st_mode = 0;
    return st;
}

bool exists(const QString& path)
{
    return lstatOf(path).st_mode != 0;
}

// Runs `act` in a child process as "nobody" (no supplementary groups); true
// when it did all it was asked. Between fork and exit the child only makes
// system calls.
bool asNobody(const std::function<bool()>& act)
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::umask(0);  // the modes as asked
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(Nobody) == 0 && ::setuid(Nobody) == 0;
        ::_exit(dropped && ::geteuid() == Nobody && act() ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool makeFolder(const QString& path, mode_t mode)
{
    if (::mkdir(native(path).constData(), mode) != 0)
        return false;
    return ::chmod(native(path).constData(), mode) == 0;  // past the umask
}

} // namespace

class LockFolder : public app_tests::AppFixture {
protected:
    LockFolder()
    {
        for (const char* name : Variables)
            saved_.push_back(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        // Others may pass through the test's folder to the shared one.
        ::chmod(native(root_.path()).constData(), 0755);
        home_ = root_.filePath(QStringLiteral("home"));
        runtime_ = root_.filePath(QStringLiteral("runtime"));
        shared_ = root_.filePath(QStringLiteral("shared"));
        EXPECT_TRUE(makeFolder(home_, 0700));
        EXPECT_TRUE(makeFolder(runtime_, 0700));
        EXPECT_TRUE(makeFolder(shared_, 01777));
        qunsetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_STATE_HOME");
        qputenv("HOME", native(home_));
        app::setLockFilePath(QString());  // the usual folder, as the program finds it
    }
    ~LockFolder() override
    {
        app::releaseSingleCopyLock();
        for (std::size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i])
                qputenv(Variables[i], *saved_[i]);
            else
                qunsetenv(Variables[i]);
        }
    }

    QString stateFolder() const { return home_ + QStringLiteral("/.local/state/scrivlo"); }

    // The start-up screen takes the lock: no message, its timer running.
    void expectStarted()
    {
        const int ended = script.endProcessCalls();
        const std::size_t shown = script.messages().size();
        app::forms().show(ScreenId::Splash);
        settle();
        EXPECT_EQ(script.endProcessCalls(), ended);
        EXPECT_EQ(script.messages().size(), shown);
        ASSERT_TRUE(app::forms().isLoaded(ScreenId::Splash));
        EXPECT_TRUE(app::forms().get(ScreenId::Splash).window()->findChild<QTimer*>()->isActive());
        // Held: a second copy would be kept out.
        QLockFile other(app::lockFilePath());
        EXPECT_FALSE(other.tryLock(0));
    }

    // The start-up screen refuses the folder, naming it and the reason, and
    // the run ends.
    void expectRefused(const QString& folder, const QString& reason)
    {
        app::clearProcessEnded();  // a start again after the case before
        const int ended = script.endProcessCalls();
        const std::size_t shown = script.messages().size();
        script.expectMessageContaining(QStringLiteral("Scrivlo will not keep its lock file in the folder \"%1\": %2")
                                           .arg(folder, reason),
                                       QStringLiteral("Scrivlo"), Icon::Critical);
        app::forms().show(ScreenId::Splash);
        settle();
        EXPECT_EQ(script.endProcessCalls(), ended + 1);
        EXPECT_FALSE(app::forms().anyLoaded());
        ASSERT_EQ(script.messages().size(), shown + 1);
        const QString text = script.messages().back().text;
        EXPECT_TRUE(text.contains(QStringLiteral("Another user could then keep Scrivlo from starting."))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("one at a time"))) << text.toStdString();
    }

    static bool root() { return ::geteuid() == 0; }

    QTemporaryDir root_;
    QString home_, runtime_, shared_;
    std::vector<std::optional<QByteArray>> saved_;
};

TEST_F(LockFolder, APrivateRuntimeFolderHoldsTheLock)
{
    qputenv("XDG_RUNTIME_DIR", native(runtime_));
    expectStarted();
    EXPECT_EQ(app::lockFolder(), runtime_);
    EXPECT_TRUE(QFileInfo(app::lockFilePath()).isFile());
    EXPECT_FALSE(exists(stateFolder()));
}

TEST_F(LockFolder, WithoutARuntimeFolderTheLockGoesToAPrivateStateFolder)
{
    const struct {
        const char* what;
        const char* stateHome;  // relative to the test's folder; nullptr: unset
        QString folder;
    } cases[] = {
        {"no XDG_STATE_HOME: ~/.local/state/scrivlo", nullptr, QStringLiteral("home/.local/state/scrivlo")},
        {"XDG_STATE_HOME", "home/state", QStringLiteral("home/state/scrivlo")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.stateHome)
            qputenv("XDG_STATE_HOME", native(root_.filePath(QString::fromLatin1(c.stateHome))));
        expectStarted();
        const QString folder = root_.filePath(c.folder);
        EXPECT_EQ(app::lockFolder(), folder);
        const struct stat st = lstatOf(folder);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_TRUE(QFileInfo(app::lockFilePath()).isFile());
        app::forms().destroyAll();
        app::releaseSingleCopyLock();
    }
}

TEST_F(LockFolder, AStateFolderOfTheUsersOwnOpenToOthersIsMadePrivate)
{
    ASSERT_TRUE(QDir().mkpath(stateFolder()));
    ASSERT_EQ(::chmod(native(stateFolder()).constData(), 0777), 0);
    expectStarted();
    EXPECT_EQ(lstatOf(stateFolder()).st_mode & 07777, 0700u);
}

// A runtime folder that is not the user's own and private is passed over for
// the state folder, and nothing is made in it.
TEST_F(LockFolder, ARuntimeFolderThatIsNotPrivateIsPassedOver)
{
    if (!root())
        GTEST_SKIP() << "needs root to act as another user";
    const QString others = shared_ + QStringLiteral("/nobody-runtime");
    const QString link = shared_ + QStringLiteral("/runtime-link");
    const QString open = root_.filePath(QStringLiteral("open-runtime"));
    const QString inOpen = root_.filePath(QStringLiteral("open-to-all/runtime"));
    ASSERT_TRUE(asNobody([&] { return ::mkdir(native(others).constData(), 0700) == 0; }));
    ASSERT_TRUE(asNobody([&] { return ::symlink(native(runtime_).constData(), native(link).constData()) == 0; }));
    ASSERT_TRUE(makeFolder(open, 0755));
    ASSERT_TRUE(makeFolder(root_.filePath(QStringLiteral("open-to-all")), 0777));
    ASSERT_TRUE(makeFolder(inOpen, 0700));
    const struct {
        const char* what;
        QString runtime;
    } cases[] = {
        {"another user's folder", others},
        {"a link another user made (to a private folder of this user's)", link},
        {"a folder of this user's that others may read", open},
        {"a folder that other users may write", shared_},
        {"a private folder in a folder that other users may change", inOpen},
        {"a relative path", QStringLiteral("runtime")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qputenv("XDG_RUNTIME_DIR", native(c.runtime));
        expectStarted();
        EXPECT_EQ(app::lockFolder(), stateFolder());
        EXPECT_FALSE(exists(runtime_ + QStringLiteral("/scrivlo-single-copy.lock")));
        EXPECT_FALSE(exists(others + QStringLiteral("/scrivlo-single-copy.lock")));
        EXPECT_FALSE(exists(open + QStringLiteral("/scrivlo-single-copy.lock")));
        EXPECT_FALSE(exists(shared_ + QStringLiteral("/scrivlo-single-copy.lock")));
        EXPECT_FALSE(exists(inOpen + QStringLiteral("/scrivlo-single-copy.lock")));
        app::forms().destroyAll();
        app::releaseSingleCopyLock();
    }
}

// What another user prepared where the state folder goes: the program does
// not use it, says why, and ends.
TEST_F(LockFolder, AStateFolderAnotherUserPreparedIsRefusedWithTheReason)
{
    if (!root())
        GTEST_SKIP() << "needs root to act as another user";
    const QString theirs = shared_ + QStringLiteral("/theirs");
    ASSERT_TRUE(asNobody([&] { return ::mkdir(native(theirs).constData(), 0777) == 0; }));
    const struct {
        const char* what;
        QString stateHome;  // empty: HOME instead (~/.local/state)
        QString home;
        std::function<bool()> prepare;  // run as nobody
        QString folder;
        QString reason;
    } cases[] = {
        {"the folder made first by another user", shared_ + QStringLiteral("/a"), QString(),
         [&] { return ::mkdir(native(shared_ + QStringLiteral("/a/scrivlo")).constData(), 0700) == 0; },
         shared_ + QStringLiteral("/a/scrivlo"), QStringLiteral("The folder belongs to another user.")},
        {"a link to another user's folder", shared_ + QStringLiteral("/b"), QString(),
         [&] { return ::symlink(native(theirs).constData(), native(shared_ + QStringLiteral("/b/scrivlo")).constData()) == 0; },
         shared_ + QStringLiteral("/b/scrivlo"), QStringLiteral("The folder is a symbolic link.")},
        {"a file of another user's in its place", shared_ + QStringLiteral("/c"), QString(),
         [&] {
             const int fd = ::open(native(shared_ + QStringLiteral("/c/scrivlo")).constData(), O_CREAT | O_EXCL | O_WRONLY, 0600);
             return fd >= 0 && ::close(fd) == 0;
         },
         shared_ + QStringLiteral("/c/scrivlo"), QStringLiteral("The folder belongs to another user.")},
        {"a home folder where another user made .local first", QString(), shared_ + QStringLiteral("/d"),
         [&] { return ::mkdir(native(shared_ + QStringLiteral("/d/.local")).constData(), 0777) == 0; },
         shared_ + QStringLiteral("/d/.local/state/scrivlo"),
         QStringLiteral("Other users may change the folder \"%1\" above it.").arg(shared_ + QStringLiteral("/d/.local"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder the state folder goes in: shared with others (1777).
        const QString parent = c.stateHome.isEmpty() ? c.home : c.stateHome;
        ASSERT_TRUE(makeFolder(parent, 01777));
        ASSERT_TRUE(asNobody(c.prepare));
        if (c.stateHome.isEmpty()) {
            qunsetenv("XDG_STATE_HOME");
            qputenv("HOME", native(c.home));
        } else {
            qputenv("XDG_STATE_HOME", native(c.stateHome));
        }
        expectRefused(c.folder, c.reason);
        EXPECT_FALSE(exists(c.folder + QStringLiteral("/scrivlo-single-copy.lock")));
        EXPECT_FALSE(exists(theirs + QStringLiteral("/scrivlo-single-copy.lock")));
        app::forms().destroyAll();
    }
}

// The user's own folder, once open to others, holds a lock file that another
// user put there: its mode is mended, but their lock file is not used.
TEST_F(LockFolder, ALockFileAnotherUserPutInTheFolderIsRefused)
{
    if (!root())
        GTEST_SKIP() << "needs root to act as another user";
    const QString lockFile = stateFolder() + QStringLiteral("/scrivlo-single-copy.lock");
    const struct {
        const char* what;
        std::function<bool()> prepare;  // run as nobody
        QString reason;
    } cases[] = {
        {"a lock file of theirs",
         [&] {
             const int fd = ::open(native(lockFile).constData(), O_CREAT | O_EXCL | O_WRONLY, 0644);
             return fd >= 0 && ::write(fd, "1\nscrivlo\n", 10) == 10 && ::close(fd) == 0;
         },
         QStringLiteral("The lock file in it belongs to another user.")},
        {"a link of theirs",
         [&] { return ::symlink("/proc/self/status", native(lockFile).constData()) == 0; },
         QStringLiteral("The lock file in it is a symbolic link.")},
    };
    // The other user may pass through the home folder (not write in it).
    ASSERT_EQ(::chmod(native(home_).constData(), 0711), 0);
    ASSERT_TRUE(QDir().mkpath(stateFolder()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(lockFile);
        ASSERT_EQ(::chmod(native(stateFolder()).constData(), 0777), 0);
        ASSERT_TRUE(asNobody(c.prepare));
        const struct stat before = lstatOf(lockFile);
        ASSERT_EQ(before.st_uid, Nobody);
        expectRefused(stateFolder(), c.reason);
        EXPECT_EQ(lstatOf(stateFolder()).st_mode & 07777, 0700u);
        const struct stat after = lstatOf(lockFile);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, Nobody);
        app::forms().destroyAll();
    }
}

// A state folder that cannot be made: the message that names the folder, as
// before.
TEST_F(LockFolder, AStateFolderThatCannotBeMadeIsReportedNamingIt)
{
    const QString file = root_.filePath(QStringLiteral("a-file"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    qputenv("HOME", native(file));
    script.expectMessageContaining(
        QStringLiteral("Scrivlo cannot create its lock file in the folder \"%1\"").arg(file + QStringLiteral("/.local/state/scrivlo")),
        QStringLiteral("Scrivlo"), Icon::Critical);
    app::forms().show(ScreenId::Splash);
    settle();
    EXPECT_EQ(script.endProcessCalls(), 1);
}
