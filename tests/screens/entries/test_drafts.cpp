// SPDX-License-Identifier: GPL-3.0-or-later
// Drafts of what is typed on the entry screen, driven offscreen on real
// database files: the timer that keeps the text once typing pauses, the
// session's save request, Accept and Cancel removing the draft, a left-over
// draft offered and restored into add or edit mode to the character (or
// discarded, or kept for later), never another user's or another database's,
// a damaged draft named and set aside, an encrypted user's drafts sealed
// with the journal key; and the draft file written whole whatever step a
// power cut stops it at.
#include "app/forms.h"
#include "app/shared.h"
#include "crypto/scramble.h"
#include "encrypted_user.h"
#include "entry_screen_fixture.h"
#include "screens/entries/drafts.h"
#include "screens/entries/frmEntry.h"
#include "screens/entries/journal.h"
#include "typing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSessionManager>
#include <QTimer>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

using app::Answer;
using app::Icon;
using app::ScreenId;

namespace {

const QDate Today = testing_support::kEntryScreenToday;
const QDate Earlier{2026, 11, 28};
// Characters of Windows-1252 beyond ASCII, quotes and line breaks
// (an empty line among them).
const QString OddSubject = QStringLiteral("Caf\u00e9 \u2013 \u201cquoted\u201d \u20ac5 it's");
const QString OddBody = QStringLiteral("First line \u00e6\u00f8\u00e5\n  Indented \u0153uvre\n\nLast line \u00ff");

class Drafts : public testing_support::EntryScreenFixture {
protected:
    Drafts()
    {
        db.addUser(QStringLiteral("anna"), QStringLiteral("secret"));
        db.addUser(QStringLiteral("bert"), QStringLiteral("secret"));
    }

    void openAs(const QString& user, std::shared_ptr<store::Database> database = {})
    {
        showMenu(database ? std::move(database) : db.open(), user);
        openFromMenu();
        // The question about left-over drafts comes once the screen is on view.
        settle();
    }
    // Back to the main menu with Return to Menu, the screen unloaded.
    void leave()
    {
        click("cmdReturn");
        settle();
        ASSERT_FALSE(app::forms().isLoaded(ScreenId::Entry));
    }
    // The program ends without Accept or Cancel (a kill after the draft was
    // kept): the screen and its boxes go, the draft stays.
    void endAbruptly()
    {
        app::forms().unloadAll();
        settle();
    }

    QTimer* draftTimer() { return app::forms().get(ScreenId::Entry).window()->findChild<QTimer*>(QStringLiteral("tmrDraft")); }
    // The draft timer is running, and runs out now.
    void pauseTyping()
    {
        QTimer* timer = draftTimer();
        ASSERT_NE(timer, nullptr);
        ASSERT_TRUE(timer->isActive()) << "typing did not start the draft timer";
        EXPECT_EQ(timer->interval(), frmEntry::kDraftDelayMs);
        screen().tmrDraft_Timer();
    }
    void typeIn(const QString& subjectText, const QString& bodyText)
    {
        testing_support::typeText(subject(), subjectText);
        testing_support::typeText(body(), bodyText);
    }

    drafts::DraftStore storeOf(const QString& user, const testing_support::TempDatabase& database)
    {
        return drafts::DraftStore(script.draftFolder(), drafts::databaseIdentity(*database.open()), user);
    }
    QStringList draftFiles() const
    {
        return QDir(script.draftFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    QString storedSubject(const QString& user, const QDate& date)
    {
        return ScrambleText(db.scalar(QStringLiteral("SELECT Subject FROM Entry WHERE Username = ?1 AND \"Date\" = ?2"),
                                      {user, date.toString(QStringLiteral("yyyy-MM-dd 00:00:00"))})
                                .toString(),
                            entries::kScrambleKey);
    }
    QString storedBody(const QString& user, const QDate& date)
    {
        return ScrambleText(db.scalar(QStringLiteral("SELECT Entry FROM Entry WHERE Username = ?1 AND \"Date\" = ?2"),
                                      {user, date.toString(QStringLiteral("yyyy-MM-dd 00:00:00"))})
                                .toString(),
                            entries::kScrambleKey);
    }
    // Answers the next question about drafts: restore the one of `date`.
    void restoreWhenAsked(const QDate& date)
    {
        script.expectDraftQuestion([date](const std::vector<app::DraftOffer>& offers) {
            app::DraftAnswer answer;
            for (std::size_t i = 0; i < offers.size(); ++i)
                if (offers[i].date == date)
                    answer.restore = int(i);
            EXPECT_TRUE(answer.restore.has_value()) << "no draft of " << date.toString().toStdString() << " offered";
            return answer;
        });
    }
    // Anna typed the odd texts on `date` (in add mode, or in edit mode over
    // a stored entry) and the program ended once the draft was kept.
    void leaveDraftOf(const QDate& date, bool editing)
    {
        // Drafts left before are kept for later (the unscripted answer).
        openAs(QStringLiteral("anna"));
        pick(date);
        click(editing ? "cmdEdit" : "cmdAdd");
        if (editing) {
            subject()->clear();
            body()->clear();
        }
        typeIn(OddSubject, OddBody);
        pauseTyping();
        endAbruptly();
    }
};

TEST_F(Drafts, TypingKeepsTheTextOnceTypingPausesAndNotBefore)
{
    openAs(QStringLiteral("anna"));
    EXPECT_FALSE(draftTimer()->isActive()) << "search mode keeps no draft";
    click("cmdAdd");
    QTest::keyClicks(subject(), QStringLiteral("Mor"));
    ASSERT_TRUE(draftTimer()->isActive());
    EXPECT_TRUE(draftFiles().isEmpty()) << "a draft was written before typing paused";
    QTest::keyClicks(subject(), QStringLiteral("ning"));
    pauseTyping();
    const QStringList files = draftFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_FALSE(draftTimer()->isActive());

    const QString path = script.draftFolder() + u'/' + files.first();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();  // Windows removes no file that is open
    EXPECT_FALSE(bytes.contains("Morning")) << "the draft holds the typed text in the clear";
    EXPECT_TRUE(bytes.contains("scrambled"));
#ifndef Q_OS_WIN
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(script.draftFolder()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
#endif
    const drafts::Listing listing = storeOf(QStringLiteral("anna"), db).list(nullptr);
    ASSERT_EQ(listing.drafts.size(), 1u);
    EXPECT_EQ(listing.drafts[0].subject, QStringLiteral("Morning"));
    EXPECT_EQ(listing.drafts[0].date, Today);
    EXPECT_FALSE(listing.drafts[0].editing);
    EXPECT_TRUE(listing.drafts[0].typedAt.isValid());
    // Back to what add mode began with: the draft goes.
    subject()->clear();
    pauseTyping();
    EXPECT_TRUE(draftFiles().isEmpty());
    click("cmdCancel");
}

TEST_F(Drafts, TheSessionsSaveRequestKeepsTheTextAtOnce)
{
    openAs(QStringLiteral("anna"));
    click("cmdAdd");
    typeIn(OddSubject, OddBody);
    auto* manager = qApp->findChild<QSessionManager*>();
    ASSERT_NE(manager, nullptr) << "the application has no session manager";
    emit qApp->commitDataRequest(*manager);
    EXPECT_FALSE(draftTimer()->isActive());
    const drafts::Listing listing = storeOf(QStringLiteral("anna"), db).list(nullptr);
    ASSERT_EQ(listing.drafts.size(), 1u);
    EXPECT_EQ(listing.drafts[0].subject, OddSubject);
    EXPECT_EQ(listing.drafts[0].body, OddBody);
    // Nothing was asked, and the screen is as it was: still typing.
    EXPECT_TRUE(script.messages().empty());
    EXPECT_TRUE(ctl<QPushButton>("cmdAccept")->isEnabled());
    click("cmdCancel");
}

TEST_F(Drafts, AcceptOnceStoredAndCancelRemoveTheDraftARefusedAcceptKeepsIt)
{
    db.addEntry(QStringLiteral("anna"), Earlier, QStringLiteral("Stored"), QStringLiteral("Stored body"));
    struct Case {
        const char* name;
        QDate date;
        const char* button;
        const char* ending;
    };
    for (const Case& c : {Case{"add, Cancel", Today, "cmdAdd", "cmdCancel"}, Case{"add, Accept", Today, "cmdAdd", "cmdAccept"},
                          Case{"edit, Accept", Earlier, "cmdEdit", "cmdAccept"},
                          Case{"edit, Cancel", Earlier, "cmdEdit", "cmdCancel"}}) {
        SCOPED_TRACE(c.name);
        openAs(QStringLiteral("anna"));
        pick(c.date);
        click(c.button);
        QTest::keyClicks(subject(), QStringLiteral(" more"));
        if (c.date == Today) {
            // A refused Accept stores nothing: the draft stays.
            pauseTyping();
            script.expectMessage(QStringLiteral("Please add both a Subject and an Entry."), QStringLiteral("Add Entry"),
                                 Icon::Exclamation);
            click("cmdAccept");
            EXPECT_EQ(draftFiles().size(), 1);
            QTest::keyClicks(body(), QStringLiteral("Body"));
        }
        pauseTyping();
        EXPECT_EQ(draftFiles().size(), 1);
        if (c.date == Today && QByteArray(c.ending) == "cmdAccept")
            script.expectMessage(QStringLiteral("New Entry Added!\r\n\r\nSubject:  more"), QStringLiteral("Add Entry Successful"),
                                 Icon::None);
        click(c.ending);
        EXPECT_TRUE(draftFiles().isEmpty());
        EXPECT_FALSE(ctl<QPushButton>("cmdAccept")->isEnabled());
        leave();
    }
    EXPECT_EQ(storedSubject(QStringLiteral("anna"), Earlier), QStringLiteral("Stored more"));
}

TEST_F(Drafts, ALeftOverDraftIsRestoredToTheCharacterAndStoredOnAccept)
{
    // In each case the draft was typed in one mode; what is stored on its
    // date when it is restored decides the mode it comes back in.
    struct Case {
        const char* name;
        bool typedEditing;
        bool storedAtRestore;
    };
    for (const Case& c : {Case{"typed and restored in add mode", false, false},
                          Case{"typed and restored in edit mode", true, true},
                          Case{"typed in add mode, stored meanwhile elsewhere: edit mode", false, true},
                          Case{"typed in edit mode, deleted meanwhile elsewhere: add mode", true, false}}) {
        SCOPED_TRACE(c.name);
        db.exec(QStringLiteral("DELETE FROM Entry"));
        if (c.typedEditing)
            db.addEntry(QStringLiteral("anna"), Earlier, QStringLiteral("Old"), QStringLiteral("Old body"));
        leaveDraftOf(Earlier, c.typedEditing);
        db.exec(QStringLiteral("DELETE FROM Entry"));
        if (c.storedAtRestore)
            db.addEntry(QStringLiteral("anna"), Earlier, QStringLiteral("Other"), QStringLiteral("Other body"));

        const std::size_t asked = script.draftQuestions().size();
        restoreWhenAsked(Earlier);
        openAs(QStringLiteral("anna"));
        ASSERT_EQ(script.draftQuestions().size(), asked + 1);
        const app::DraftOffer& offer = script.draftQuestions().back().front();
        EXPECT_EQ(offer.date, Earlier);
        EXPECT_EQ(offer.editing, c.typedEditing);
        EXPECT_EQ(offer.subject, OddSubject);
        EXPECT_TRUE(offer.typedAt.isValid());

        EXPECT_EQ(date()->date(), Earlier);
        EXPECT_FALSE(date()->isEnabled());
        EXPECT_EQ(screen().EntryAction, c.storedAtRestore ? entries::EntryAction::Edit : entries::EntryAction::Add);
        EXPECT_EQ(subject()->text(), OddSubject);
        EXPECT_EQ(body()->toPlainText(), OddBody);
        if (!c.storedAtRestore)
            script.expectMessage(QStringLiteral("New Entry Added!\r\n\r\nSubject: ") + OddSubject,
                                 QStringLiteral("Add Entry Successful"), Icon::None);
        click("cmdAccept");
        EXPECT_EQ(storedSubject(QStringLiteral("anna"), Earlier), OddSubject);
        EXPECT_EQ(storedBody(QStringLiteral("anna"), Earlier), entries::storedLineBreaks(OddBody));
        EXPECT_TRUE(draftFiles().isEmpty());
        leave();
        // Asked once only: with the draft stored, the next visit asks nothing.
        openAs(QStringLiteral("anna"));
        leave();
        EXPECT_EQ(script.draftQuestions().size(), asked + 1);
    }
}

TEST_F(Drafts, DiscardRemovesADraftLaterKeepsItForTheNextVisit)
{
    db.addEntry(QStringLiteral("anna"), Earlier, QStringLiteral("Old"), QStringLiteral("Old body"));
    leaveDraftOf(Earlier, true);
    leaveDraftOf(Today, false);

    // Later: nothing changes, both are offered again, dates in order.
    script.expectDraftQuestion([](const std::vector<app::DraftOffer>& offers) {
        EXPECT_EQ(offers.size(), 2u);
        return app::DraftAnswer{};
    });
    openAs(QStringLiteral("anna"));
    EXPECT_TRUE(ctl<QPushButton>("cmdAdd")->isEnabled()) << "search mode, as without drafts";
    EXPECT_EQ(subject()->text(), QString());
    // Add on the date of a draft kept for later, and Cancel at once: the
    // left-over draft is not the typing's own and stays.
    click("cmdAdd");
    click("cmdCancel");
    leave();

    script.expectDraftQuestion([](const std::vector<app::DraftOffer>& offers) {
        EXPECT_EQ(offers.size(), 2u);
        if (offers.size() == 2) {
            EXPECT_EQ(offers[0].date, Earlier);
            EXPECT_EQ(offers[1].date, Today);
        }
        return app::DraftAnswer{std::nullopt, {0}};
    });
    openAs(QStringLiteral("anna"));
    leave();
    const drafts::Listing left = storeOf(QStringLiteral("anna"), db).list(nullptr);
    ASSERT_EQ(left.drafts.size(), 1u);
    EXPECT_EQ(left.drafts[0].date, Today);
    EXPECT_EQ(storedSubject(QStringLiteral("anna"), Earlier), QStringLiteral("Old")) << "a discarded draft changed the entry";
}

TEST_F(Drafts, AnotherUsersOrAnotherDatabasesDraftIsNeverOffered)
{
    leaveDraftOf(Today, false);
    const std::size_t asked = script.draftQuestions().size();
    // Bert, in the same database: nothing is asked, and his screen is the
    // as it always is.
    openAs(QStringLiteral("bert"));
    EXPECT_EQ(subject()->text(), QString());
    leave();
    // Anna in another database file.
    testing_support::TempDatabase other;
    other.addUser(QStringLiteral("anna"), QStringLiteral("secret"));
    openAs(QStringLiteral("anna"), other.open());
    leave();
    EXPECT_EQ(script.draftQuestions().size(), asked) << "another user's or another database's draft was offered";
    // Anna's name in another letter case is Anna.
    restoreWhenAsked(Today);
    openAs(QStringLiteral("ANNA"));
    EXPECT_EQ(subject()->text(), OddSubject);
    click("cmdCancel");
    EXPECT_TRUE(draftFiles().isEmpty());
}

TEST_F(Drafts, ADamagedDraftIsNamedAndSetAsideNeverShownOrDeletedSilently)
{
    leaveDraftOf(Today, false);
    const QString path = storeOf(QStringLiteral("anna"), db).pathOf(Today);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // One character of the scrambled text changed.
    const qsizetype at = bytes.indexOf('\n', bytes.indexOf('\n') + 1) + 5;
    bytes[at] = bytes[at] == 'A' ? 'B' : 'A';
    file.seek(0);
    file.write(bytes);
    file.close();

    script.expectMessageContaining(QStringLiteral("Saturday, 5 December 2026"), QStringLiteral("Unsaved Text"),
                                   Icon::Exclamation);
    openAs(QStringLiteral("anna"));
    ASSERT_FALSE(script.messages().empty());
    EXPECT_TRUE(script.messages().back().text.contains(QStringLiteral("cannot be read")));
    EXPECT_TRUE(script.draftQuestions().empty());
    EXPECT_EQ(subject()->text(), QString());
    leave();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral(".unreadable"))) << "the damaged draft was not kept";
    // Said once: the next visit is quiet.
    openAs(QStringLiteral("anna"));
    leave();
}

TEST_F(Drafts, AnEncryptedUsersDraftIsSealedWithTheJournalKey)
{
    auto database = db.open();
    testing_support::addEncryptedUser(*database, QStringLiteral("Carol"), QStringLiteral("pw"));
    auto signIn = [&] {
        app::shared().signIn(QStringLiteral("Carol"),
                             testing_support::journalKeyOf(*database, QStringLiteral("Carol"), QStringLiteral("pw")));
    };
    signIn();
    openAs(QStringLiteral("Carol"), database);
    click("cmdAdd");
    typeIn(OddSubject, OddBody);
    pauseTyping();
    endAbruptly();
    const QString path = storeOf(QStringLiteral("Carol"), db).pathOf(Today);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();  // Windows removes no file that is open
    EXPECT_TRUE(bytes.contains("\nsealed\n"));
    EXPECT_FALSE(bytes.contains("scrambled"));
    // Without the key, or with another key, it does not open.
    EXPECT_TRUE(storeOf(QStringLiteral("Carol"), db).list(nullptr).drafts.empty());
    const crypto::JournalKey otherKey = crypto::JournalKey::generate();
    EXPECT_EQ(storeOf(QStringLiteral("Carol"), db).list(&otherKey).unreadable.size(), 1u);
    // A sealed draft copied to another date's name does not open either.
    ASSERT_TRUE(QFile::copy(path, storeOf(QStringLiteral("Carol"), db).pathOf(Earlier)));

    signIn();
    script.expectMessageContaining(QStringLiteral("Saturday, 28 November 2026"), QStringLiteral("Unsaved Text"),
                                   Icon::Exclamation);
    restoreWhenAsked(Today);
    openAs(QStringLiteral("Carol"), database);
    EXPECT_EQ(subject()->text(), OddSubject);
    EXPECT_EQ(body()->toPlainText(), OddBody);
    script.expectMessage(QStringLiteral("New Entry Added!\r\n\r\nSubject: ") + OddSubject,
                         QStringLiteral("Add Entry Successful"), Icon::None);
    click("cmdAccept");
    EXPECT_FALSE(QFileInfo::exists(path));
}

// ------------------------------------------------------------ the file itself

class DraftFile : public ::testing::Test {
protected:
    QTemporaryDir folder;
    QString draftsFolder = folder.path() + QStringLiteral("/state/scrivlo");
    drafts::DraftStore store{draftsFolder, QStringLiteral("file:/somewhere/scrivlo.mdb"), QStringLiteral("Anna")};

    static drafts::Draft draftOf(const QString& subject)
    {
        return {Today, false, QDateTime(Today, QTime(10, 0), Qt::UTC), subject, OddBody};
    }
    void TearDown() override { drafts::setBeforeWriteStep({}); }
};

TEST_F(DraftFile, KeepsEveryCharacterAndIsKeyedByDatabaseAndFoldedUser)
{
    drafts::Draft draft = draftOf(QStringLiteral("\u00c9t\u00e9 \U0001F600 \u0001 \r\n end"));
    draft.editing = true;
    ASSERT_TRUE(store.save(draft, nullptr));
    const drafts::Listing same = drafts::DraftStore(draftsFolder, QStringLiteral("file:/somewhere/scrivlo.mdb"),
                                                    QStringLiteral("ANNA"))
                                     .list(nullptr);
    ASSERT_EQ(same.drafts.size(), 1u);
    EXPECT_EQ(same.drafts[0], draft);
    EXPECT_TRUE(drafts::DraftStore(draftsFolder, QStringLiteral("file:/elsewhere/scrivlo.mdb"), QStringLiteral("Anna"))
                    .list(nullptr)
                    .drafts.empty());
    EXPECT_TRUE(drafts::DraftStore(draftsFolder, QStringLiteral("file:/somewhere/scrivlo.mdb"), QStringLiteral("Bert"))
                    .list(nullptr)
                    .drafts.empty());
}

#ifndef Q_OS_WIN
TEST_F(DraftFile, TheFolderIsPrivateWhateverTheUmaskAndAnOpenFolderIsClosed)
{
    const mode_t old = ::umask(0);
    ASSERT_TRUE(store.save(draftOf(QStringLiteral("a")), nullptr));
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(draftsFolder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(QFile::encodeName(store.pathOf(Today)).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::chmod(QFile::encodeName(draftsFolder).constData(), 0755), 0);
    ASSERT_TRUE(store.save(draftOf(QStringLiteral("b")), nullptr));
    ASSERT_EQ(::stat(QFile::encodeName(draftsFolder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(DraftFile, ALinkInPlaceOfTheFolderIsRefused)
{
    QDir().mkpath(folder.path() + QStringLiteral("/state"));
    QDir().mkpath(folder.path() + QStringLiteral("/elsewhere"));
    ASSERT_TRUE(QFile::link(folder.path() + QStringLiteral("/elsewhere"), draftsFolder));
    QString why;
    EXPECT_FALSE(store.save(draftOf(QStringLiteral("a")), nullptr, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_TRUE(QDir(folder.path() + QStringLiteral("/elsewhere")).isEmpty());
}

// Root (with a state folder named by the environment) never makes or
// follows a folder inside another account's folder.
TEST_F(DraftFile, AFolderInsideAnotherAccountsFolderIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the administrator can give a folder to another account";
    const QString parent = folder.path() + QStringLiteral("/state");
    ASSERT_TRUE(QDir().mkpath(parent));
    ASSERT_EQ(::chown(QFile::encodeName(parent).constData(), 65534, 65534), 0);
    QString why;
    EXPECT_FALSE(store.save(draftOf(QStringLiteral("a")), nullptr, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("another account"))) << why.toStdString();
    EXPECT_FALSE(QFileInfo::exists(draftsFolder));
}
#endif

// A power cut at each step of writing a draft over an earlier one: what a
// cut leaves (the step not done, and a file not yet synced torn to half its
// length) is the earlier draft or the new one, whole.
TEST_F(DraftFile, APowerCutAtAnyStepLeavesTheEarlierDraftOrTheNewOneWhole)
{
    struct Cut {};
    const drafts::Draft earlier = draftOf(QStringLiteral("earlier"));
    const drafts::Draft newer = draftOf(QStringLiteral("newer, and longer than the earlier one"));
    using drafts::WriteStep;
    for (const WriteStep at : {WriteStep::Create, WriteStep::Write, WriteStep::Sync, WriteStep::Rename, WriteStep::SyncFolder}) {
        SCOPED_TRACE(int(at));
        drafts::setBeforeWriteStep({});
        ASSERT_TRUE(store.save(earlier, nullptr));
        drafts::setBeforeWriteStep([at](WriteStep step) {
            if (step == at)
                throw Cut{};
        });
        EXPECT_THROW(store.save(newer, nullptr), Cut);
        drafts::setBeforeWriteStep({});
        // What the disk may hold after the cut: a temporary file not yet
        // synced is torn.
        const QDir dir(draftsFolder);
        for (const QString& name : dir.entryList({QString::fromLatin1(drafts::kTemporaryPrefix) + u'*'}, QDir::Files | QDir::Hidden)) {
            EXPECT_LE(int(at), int(WriteStep::Rename)) << "a temporary file outlived the rename";
            if (int(at) <= int(WriteStep::Sync))
                QFile(dir.absoluteFilePath(name)).resize(QFileInfo(dir.absoluteFilePath(name)).size() / 2);
        }
        store.removeUnfinishedWrites();
        const drafts::Listing listing = store.list(nullptr);
        EXPECT_TRUE(listing.unreadable.empty());
        ASSERT_EQ(listing.drafts.size(), 1u);
        EXPECT_EQ(listing.drafts[0], at == WriteStep::SyncFolder ? newer : earlier);
        // The leftover of the cut write is gone, and the next write works.
        EXPECT_EQ(dir.entryList(QDir::Files | QDir::Hidden).size(), 1);
        ASSERT_TRUE(store.save(newer, nullptr));
        EXPECT_EQ(store.list(nullptr).drafts.at(0), newer);
    }
}

} // namespace
