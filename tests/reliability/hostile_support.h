// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the hostile-file and hostile-input tests: the closing
// line that counts the cases each binary tried, putting text into a box the
// way a user does (through the clipboard), a raw SQLite handle for building
// files that the program itself would never write, and a fixture that drives
// the real screens by their controls.
#pragma once

#include "app/forms.h"
#include "app/shared.h"
#include "screen_fixture.h"
#include "screens/entries/frmEntry.h"
#include "screens/registry.h"

#include <QApplication>
#include <QClipboard>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <stdexcept>
#include <string>

// Failures show a text as readable text, cut short when it is long.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.left(200).toStdString() << (text.size() > 200 ? "...\" (" : "\" (")
         << text.size() << " characters)";
}

namespace hostile {

// Counts the cases a binary actually exercised and prints one summary line
// after the last test, e.g. "Hostile input: 90 inputs tried, nothing lost.".
// "nothing lost" is printed only when every test passed.
class Tally : public ::testing::Environment {
public:
    Tally(const char* subject, const char* noun) : subject_(subject), noun_(noun) {}
    void add(int n = 1) { count_ += n; }
    int count() const { return count_; }
    void TearDown() override
    {
        const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
        if (run.Passed())
            std::printf("%s: %d %s tried, nothing lost.\n", subject_, count_, noun_);
        else
            std::printf("%s: %d %s tried, %d tests failed.\n", subject_, count_, noun_, run.failed_test_count());
        std::fflush(stdout);
    }

private:
    const char* subject_;
    const char* noun_;
    int count_ = 0;
};

// Puts text into a box as a user pasting it would: through the clipboard and
// the box's own paste, which replaces what the box held.
inline void paste(QLineEdit* box, const QString& text)
{
    ASSERT_NE(box, nullptr);
    box->clear();
    QApplication::clipboard()->setText(text);
    box->paste();
    QApplication::clipboard()->clear();
}

inline void paste(QPlainTextEdit* box, const QString& text)
{
    ASSERT_NE(box, nullptr);
    box->clear();
    QApplication::clipboard()->setText(text);
    box->paste();
    QApplication::clipboard()->clear();
}

// A database file reached through SQLite alone, without the program's store:
// for files that break the program's own rules (no unique index, Null and
// binary values, missing tables).
class RawFile {
public:
    explicit RawFile(const QString& path)
    {
        // SQLite takes file names in UTF-8 on every system.
        if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path.toStdString());
        // The schema's collation, so that its indexes can be built; ASCII
        // folding is enough for the rows these tests write.
        sqlite3_create_collation(db_, "ANSI_NOCASE", SQLITE_UTF8, nullptr,
                                 [](void*, int n1, const void* a, int n2, const void* b) {
                                     const int r = sqlite3_strnicmp(static_cast<const char*>(a),
                                                                    static_cast<const char*>(b), std::min(n1, n2));
                                     return r != 0 ? r : (n1 - n2);
                                 });
    }
    ~RawFile() { sqlite3_close_v2(db_); }
    RawFile(const RawFile&) = delete;
    RawFile& operator=(const RawFile&) = delete;

    void exec(const QString& sql)
    {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
            const std::string message = err ? err : "?";
            sqlite3_free(err);
            throw std::runtime_error("raw SQL failed: " + message);
        }
    }

    // Closing will leave the write-ahead log as it is, as a tool that
    // stopped before moving the log into the file would.
    void leaveWalBehind() { sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr); }

private:
    sqlite3* db_ = nullptr;
};

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Every screen registered, "today" fixed, and the controls of the loaded
// screens reached by name and worked as a user works them.
class ScreenTest : public testing_support::ScreenFixture {
protected:
    explicit ScreenTest(const QDate& today)
    {
        screens::registerAll();
        script.setToday(today);
    }

    template <class T> T* at(app::ScreenId id, const char* name) { return control<T>(id, QString::fromLatin1(name)); }

    void click(app::ScreenId id, const char* name)
    {
        QPushButton* b = at<QPushButton>(id, name);
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isEnabled()) << name;
        b->click();
        settle();
    }

    bool showing(app::ScreenId id) { return app::forms().isLoaded(id) && app::forms().get(id).isVisible(); }

    void showLogin()
    {
        app::forms().show(app::ScreenId::Login);
        settle();
    }

    void typeSignIn(const QString& name, const QString& password)
    {
        paste(at<QLineEdit>(app::ScreenId::Login, "txtUsername"), name);
        paste(at<QLineEdit>(app::ScreenId::Login, "txtPassword"), password);
        click(app::ScreenId::Login, "cmdLogin");
    }

    void signIn(const QString& name, const QString& password)
    {
        typeSignIn(name, password);
        ASSERT_TRUE(showing(app::ScreenId::Main)) << "not signed in as " << name.left(40).toStdString();
    }

    void refusedSignIn(const QString& name, const QString& password)
    {
        script.expectMessage(QStringLiteral("Incorrect Password"), QStringLiteral("Login Error"), app::Icon::Exclamation);
        typeSignIn(name, password);
        EXPECT_TRUE(showing(app::ScreenId::Login));
        EXPECT_FALSE(app::forms().isLoaded(app::ScreenId::Main));
    }

    QString menuCount()
    {
        auto* label = at<QLabel>(app::ScreenId::Main, "lblEntry");
        return label ? label->text() : QString();
    }

    QLineEdit* subjectBox() { return at<QLineEdit>(app::ScreenId::Entry, "txtSubject"); }
    QPlainTextEdit* bodyBox() { return at<QPlainTextEdit>(app::ScreenId::Entry, "txtEntry"); }
    void pick(const QDate& date) { at<QDateEdit>(app::ScreenId::Entry, "dtpDate")->setDate(date); }
    QString shownSubject() { return subjectBox()->text(); }
    QString shownBody() { return bodyBox()->toPlainText(); }

    QStringList listedUsers()
    {
        QStringList names;
        auto* list = at<QListWidget>(app::ScreenId::UserOptions, "lstUsers");
        for (int i = 0; list && i < list->count(); ++i)
            names << list->item(i)->text();
        return names;
    }
    void selectUser(int row) { at<QListWidget>(app::ScreenId::UserOptions, "lstUsers")->setCurrentRow(row); }

    // A field of the user's entry for the date, read straight from the file.
    QVariant storedEntryField(const char* field, const QString& user, const QDate& date)
    {
        return db.scalar(QStringLiteral("SELECT \"%1\" FROM Entry WHERE Username = ?1 AND \"Date\" = ?2").arg(QLatin1String(field)),
                         {user, date.toString(QStringLiteral("yyyy-MM-dd 00:00:00"))});
    }
};

} // namespace hostile
