// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quenwick Software
//
// Backing up while the program runs, as the README says:
//   scrivlo-admin backup FILE COPY
// takes a consistent copy even while the program holds the file open and is
// part-way through saving; the copy, private to its owner, opens in Scrivlo
// (through the log-in screen's own load) with every row that was saved, and
// without the change that was not.
#include "app_fixture.h"

#include "app/shared.h"
#include "store/database.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <set>
#if SCRIVLO_TESTS_POSIX
#include <sys/stat.h>
#endif
#include <tuple>

using namespace app_tests;
using app::ScreenId;

namespace {

using Row = std::tuple<QString, QString, QString, QString>;

// Every row of Users and Entry, read through the program's own store.
std::set<Row> rowsOf(store::Database& db)
{
    std::set<Row> rows;
    auto users = db.openRecordset(QStringLiteral("Users"));
    for (; !users->eof(); users->moveNext())
        rows.insert({QStringLiteral("user"), users->field(QStringLiteral("Username")).toString(),
                     users->field(QStringLiteral("Password")).toString(), QString()});
    auto entries = db.openRecordset(QStringLiteral("Entry"));
    for (; !entries->eof(); entries->moveNext())
        rows.insert({entries->field(QStringLiteral("Username")).toString(),
                     entries->field(QStringLiteral("Date")).toString(),
                     entries->field(QStringLiteral("Subject")).toString(),
                     entries->field(QStringLiteral("Entry")).toString()});
    return rows;
}

class Backup : public AppFixture {};

TEST_F(Backup, TheBackupCommandTakesAPrivateCopyThatOpensInScrivloWithEveryRow)
{
    for (int u = 0; u < 5; ++u) {
        const QString user = QStringLiteral("User %1").arg(u);
        db.addUser(user, QStringLiteral("pw%1").arg(u));
        for (int d = 0; d < 40; ++d)
            db.addEntry(user, QDate(2026, 1, 1).addDays(d), QStringLiteral("Subject %1/%2").arg(u).arg(d),
                        QStringLiteral("Line one of %1\r\nline two, with 'quotes' and émile").arg(d));
    }

    // The program runs: the file is open and a change is being saved, not
    // yet complete, while the copy is taken.
    auto running = store::Database::open(db.path());
    const std::set<Row> saved = rowsOf(*running);
    ASSERT_EQ(saved.size(), 5u + 5u * 40u);
    QTemporaryDir backupFolder;
    const QString copy = QDir(backupFolder.path()).filePath(QStringLiteral("scrivlo-backup.mdb"));
    {
        store::Transaction saving(*running);
        auto entries = running->openRecordset(QStringLiteral("Entry"));
        entries->addNew();
        entries->setField(QStringLiteral("Username"), QStringLiteral("User 0"));
        entries->setField(QStringLiteral("Date"), QDate(2030, 1, 1));
        entries->setField(QStringLiteral("Subject"), QStringLiteral("unsaved"));
        entries->setField(QStringLiteral("Entry"), QStringLiteral("unsaved"));
        entries->update();

        QProcess backup;
#if SCRIVLO_TESTS_POSIX
        backup.setChildProcessModifier([] { ::umask(022); });
#endif
        backup.start(QStringLiteral(SCRIVLO_ADMIN), {QStringLiteral("backup"), db.path(), copy});
        ASSERT_TRUE(backup.waitForFinished(60000));
        EXPECT_EQ(backup.exitCode(), 0) << backup.readAllStandardError().toStdString();
        // Not committed: the destructor undoes the change.
    }
    ASSERT_TRUE(QFile::exists(copy));
#if SCRIVLO_TESTS_POSIX
    EXPECT_EQ(QFile::permissions(copy), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                            QFileDevice::WriteUser);
#endif

    // The copy, named in the settings beside the program, opens through the
    // log-in screen's load with nothing asked.
    QTemporaryDir programFolder;
    {
        QFile conf(QDir(programFolder.path()).filePath(QStringLiteral("scrivlo.conf")));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("[database]\nfile=" + copy.toUtf8() + "\n");
    }
    script.setProgramFolder(programFolder.path());
    app::forms().show(ScreenId::Login);
    settle();
    EXPECT_TRUE(script.messages().empty());
    ASSERT_TRUE(app::shared().SharedDatabase);
    EXPECT_EQ(app::shared().SharedDatabase->path(), copy);
    EXPECT_EQ(app::shared().SharedDatabase->integrityCheck(), QStringLiteral("ok"));
    EXPECT_EQ(rowsOf(*app::shared().SharedDatabase), saved);
}

} // namespace
