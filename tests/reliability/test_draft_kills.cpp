// SPDX-License-Identifier: GPL-3.0-or-later
// Drafts against kills: the worker types into the real entry screen, in add
// mode and in edit mode, with and without an earlier draft, and is killed
// with SIGKILL once the draft of its typing is kept; the next start offers
// the text exactly as typed (characters of Windows-1252 beyond ASCII and line
// breaks included) and Accept stores it.
#include "crypto/scramble.h"
#include "screens/entries/drafts.h"
#include "screens/entries/journal.h"
#include "store/database.h"
#include "temp_database.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/stat.h>

using testing_support::TempDatabase;

namespace {

// Runs the drafts worker end to end: each case starts it in add or edit mode, polls the draft
// store until the typed text is kept, kills it with SIGKILL, optionally resumes and kills it
// again, then runs it with accept and checks the stored entry. The fixture shares one temporary
// database and one scratch directory. Its state subdirectory is passed to every worker as
// XDG_STATE_HOME, so the test and the worker read the same drafts.
const QDate Day{2026, 12, 5};
const QString User = QStringLiteral("Ana O'Neil");

class DraftKills : public ::testing::Test {
protected:
    DraftKills()
    {
        // The user must exist before any worker starts, since every worker is given this user and
        // password-protected account.
        db.addUser(User, QStringLiteral("secret"));
        state = scratch.path() + QStringLiteral("/state");
    }

    QString writeText(const QString& name, const QString& text)
    {
        // Each call truncates and rewrites the file, so a later start replaces the previous
        // subject.txt and body.txt; the text is written as UTF-8.
        const QString path = scratch.path() + u'/' + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
        return path;
    }

    void start(QProcess& worker, const QString& command, const QString& subject = {}, const QString& body = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_STATE_HOME"), state);
        worker.setProcessEnvironment(env);
        // Forwarding stderr keeps worker diagnostics visible while stdout stays captured for the
        // "offer" check.
        worker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Argument order is database path, user, ISO day, command, then the subject and body file
        // paths for every command not starting with "accept".
        QStringList args{db.path(), User, Day.toString(Qt::ISODate), command};
        if (!command.startsWith(QLatin1String("accept")))
            args << writeText(QStringLiteral("subject.txt"), subject) << writeText(QStringLiteral("body.txt"), body);
        worker.start(QStringLiteral(DRAFTS_WORKER), args);
        ASSERT_TRUE(worker.waitForStarted(10000));
    }

    std::vector<drafts::Draft> draftsNow()
    {
        // A fresh store is built on each poll, so each call reads what is on disk now, under the
        // same scrivlo directory the worker uses.
        const drafts::DraftStore store(state + QStringLiteral("/scrivlo"), drafts::databaseIdentity(*db.open()), User);
        return store.list(nullptr).drafts;
    }

    // Types, waits until the draft holds exactly the expected text (the
    // draft delay has passed), kills the worker with SIGKILL. Returns what
    // the worker printed.
    QString typeAndKill(const QString& command, const QString& subject, const QString& body,
                        const QString& expectedSubject, const QString& expectedBody)
    {
        QProcess worker;
        start(worker, command, subject, body);
        bool kept = false;
        // A generous bound, not a measurement: the draft comes about two
        // seconds after the typing.
        for (int i = 0; i < 3000 && !kept && worker.state() == QProcess::Running; ++i) {
            const auto now = draftsNow();
            // Only exactly one draft matching both fields counts, so a draft saved midway through
            // the typing does not end the wait.
            kept = now.size() == 1 && now[0].subject == expectedSubject && now[0].body == expectedBody;
            if (!kept)
                QThread::msleep(20);
        }
        EXPECT_TRUE(kept) << "no draft of the typed text";
        ::kill(pid_t(worker.processId()), SIGKILL);
        EXPECT_TRUE(worker.waitForFinished(10000));
        EXPECT_EQ(worker.exitStatus(), QProcess::CrashExit);
        return QString::fromUtf8(worker.readAllStandardOutput());
    }

    QString storedField(const char* field)
    {
        // Entries are keyed by the day as a midnight timestamp; applying ScrambleText with
        // entries::kScrambleKey turns the stored field back into plain text for comparison.
        return ScrambleText(db.scalar(QStringLiteral("SELECT %1 FROM Entry WHERE Username = ?1 AND \"Date\" = ?2")
                                          .arg(QLatin1String(field)),
                                      {User, Day.toString(QStringLiteral("yyyy-MM-dd 00:00:00"))})
                                .toString(),
                            entries::kScrambleKey);
    }

    TempDatabase db;
    QTemporaryDir scratch;
    QString state;
};

TEST_F(DraftKills, TextTypedBeforeAKillComesBackAsTypedAndIsStoredOnAccept)
{
    const QString subject1 = QStringLiteral("Caf\u00e9 at \u201cNo\u00ebl\u2019s\u201d \u2013 \u20ac4");
    const QString body1 = QStringLiteral("First line \u00e6\u00f8\u00e5 \u00df\n\nThird line, \u0153uvre\u2026");
    const QString subject2 = QStringLiteral(" and more \u00ff");
    const QString body2 = QStringLiteral("\nAdded after the kill \u00a9");
    struct Case {
        const char* name;
        bool editing;
        bool earlierDraft;
    };
    for (const Case& c : {Case{"add mode", false, false}, Case{"edit mode", true, false},
                          Case{"add mode, then again over the draft", false, true},
                          Case{"edit mode, then again over the draft", true, true}}) {
        SCOPED_TRACE(c.name);
        // Clearing entries keeps each case independent, which the final count of exactly one entry
        // relies on.
        db.exec(QStringLiteral("DELETE FROM Entry"));
        if (c.editing)
            db.addEntry(User, Day, QStringLiteral("Stored"), QStringLiteral("Stored body"));

        QString out = typeAndKill(QLatin1String(c.editing ? "edit" : "add"), subject1, body1, subject1, body1);
        // On the first run no draft exists yet, so the worker must not announce an offer.
        EXPECT_FALSE(out.contains(QLatin1String("offer"))) << "a draft was offered before any was kept";
        QString subject = subject1;
        QString body = body1;
        if (c.earlierDraft) {
            subject += subject2;
            body += body2;
            out = typeAndKill(QStringLiteral("resume"), subject2, body2, subject, body);
            // The offer line must name the day and the mode of the first run, so an edit draft
            // comes back as edit.
            EXPECT_TRUE(out.contains(QStringLiteral("offer %1 %2").arg(Day.toString(Qt::ISODate), QLatin1String(c.editing ? "edit" : "add"))))
                << out.toStdString();
        }

        QProcess worker;
        start(worker, QStringLiteral("accept"));
        ASSERT_TRUE(worker.waitForFinished(60000));
        EXPECT_EQ(worker.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(worker.exitCode(), 0);
        EXPECT_EQ(storedField("Subject"), subject);
        // The body is compared after storedLineBreaks because the entry keeps line breaks in its
        // stored form, not as typed.
        EXPECT_EQ(storedField("Entry"), entries::storedLineBreaks(body));
        // Accept must consume the draft and, in edit mode, replace the stored entry rather than
        // add one.
        EXPECT_TRUE(draftsNow().empty());
        EXPECT_EQ(db.count(QStringLiteral("Entry")), 1);

        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(state + QStringLiteral("/scrivlo")).constData(), &st), 0);
        // The drafts directory must be readable only by its owner.
        EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
}

} // namespace
