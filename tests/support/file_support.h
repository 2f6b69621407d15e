// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers for tests that look at files from outside: their modes, the
// names in a folder, symbolic links, and the umask and environment variables a
// test sets for its own scope. Modes and the umask are there where files have
// Unix modes.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <string>

#if SCRIVLO_TESTS_POSIX
#include <sys/stat.h>
#endif

namespace testing_support {

#if SCRIVLO_TESTS_POSIX
// The permission bits of a file (without following a link), or ~0 when
// nothing is there.
inline mode_t modeOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return mode_t(~0u);
    return st.st_mode & 07777;
}

#endif

// The names in a folder, hidden ones too, in order.
inline QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Makes a symbolic link at link that leads to target (a file or a folder).
// Returns why it could not, or nothing. Windows lets a user make one only
// with the right to (an administrator, or the developer mode), and Wine
// reports success without making it: the link is looked for afterwards.
QString makeSymbolicLink(const QString& target, const QString& link);

// Makes the link, or ends the test: failed where links can always be made
// (Linux), skipped with the reason where the system may refuse them.
#if SCRIVLO_TESTS_POSIX
#define SCRIVLO_LINK_OR_SKIP(target, link)                                                  \
    ASSERT_EQ(testing_support::makeSymbolicLink(target, link).toStdString(), std::string())
#else
#define SCRIVLO_LINK_OR_SKIP(target, link)                                                  \
    do {                                                                                    \
        const QString linkRefused_ = testing_support::makeSymbolicLink(target, link);       \
        if (!linkRefused_.isEmpty())                                                        \
            GTEST_SKIP() << linkRefused_.toStdString();                                     \
    } while (false)
#endif

#if SCRIVLO_TESTS_POSIX
// Sets the umask for the scope of the object.
class Umask {
public:
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t old_;
};
#endif

// An environment variable set for the scope of the object, and then put
// back as it was (or removed).
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), former_(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedVariable()
    {
        if (had_)
            qputenv(name_, former_);
        else
            qunsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    bool had_;
    QByteArray former_;
};

} // namespace testing_support
