// SPDX-License-Identifier: GPL-3.0-or-later
// Signing in as a user whose journal is encrypted, on a file and on the test
// run's server: only the password that unwraps the journal key opens the
// account, and it gives the key, which is held until Log Off or exit. A
// digest written into Users.Password by someone else opens nothing; a marked
// user without a key, or a key that is not a wrap, cannot sign in; a journal
// whose key was removed is refused with a message that says so.
#include "signin_fixture.h"

#include "app/services.h"
#include "app/shared.h"
#include "crypto/clsMD5.h"
#include "crypto/scramble.h"
#include "encrypted_user.h"
#include "screens/entries/journal.h"

#include <QDir>
#include <QFile>

using namespace signin_tests;
using app::ScreenId;
using testing_support::EngineKind;

namespace {

const QString kKeyMissing = QStringLiteral("The journal of \"Alice\" is encrypted, but its key is missing from the database. "
                                           "Nobody can sign in as this user until the database is restored from a backup.");

class EncryptedLoginTest : public SigninFixture, public ::testing::WithParamInterface<EngineKind> {
protected:
    EncryptedLoginTest()
    {
        if (GetParam() == EngineKind::Server) {
            // The log-in screen finds the server in scrivlo.conf beside the program.
            server_ = testing_support::TestJournal::make(EngineKind::Server);
            QFile conf(QDir(db.folder()).filePath(QStringLiteral("scrivlo.conf")));
            EXPECT_TRUE(conf.open(QIODevice::WriteOnly));
            conf.write(QStringLiteral("[database]\nserver=%1\n").arg(server_->source()).toUtf8());
        }
        auto database = journal().open();
        testing_support::addEncryptedUser(*database, QStringLiteral("Alice"), QStringLiteral("secret"));
        journal().addUser(QStringLiteral("Bob"), QStringLiteral("plain"));
    }

    const testing_support::TestJournal& journal() const
    {
        return server_ ? static_cast<const testing_support::TestJournal&>(*server_) : db;
    }

    // An entry of Alice's sealed with her key, as the entry screen stores it.
    void addSealedEntry(const QDate& date)
    {
        auto database = journal().open();
        const std::optional<crypto::JournalKey> key =
            testing_support::journalKeyOf(*database, QStringLiteral("Alice"), QStringLiteral("secret"));
        ASSERT_TRUE(key);
        testing_support::addSealedEntry(*database, QStringLiteral("Alice"), *key, date, "subject", "body");
    }

    // Alice's key removed and the digest of a password of someone's choosing
    // written in its place, as someone with write access could.
    void downgradeAlice()
    {
        journal().exec(QStringLiteral("DELETE FROM \"JournalKeys\""));
        journal().exec(QStringLiteral("UPDATE \"Users\" SET \"Password\" = '%1' WHERE \"Username\" = 'Alice'")
                           .arg(clsMD5().DigestStrToHexStr(QStringLiteral("forged"))));
    }

    void expectNobodySignedIn()
    {
        EXPECT_TRUE(app::shared().CurrentUser.isEmpty());
        EXPECT_FALSE(app::shared().CurrentKey.has_value());
        EXPECT_TRUE(app::forms().get(ScreenId::Login).isVisible());
        EXPECT_FALSE(app::forms().isLoaded(ScreenId::Main));
    }

    std::unique_ptr<testing_support::TestJournal> server_;

    // The signed-in key seals a text that the stored wrap's key opens.
    bool heldKeyIsTheStoredOne(const QString& user, const QString& password)
    {
        const app::SharedValues& s = app::shared();
        if (!s.CurrentKey)
            return false;
        auto database = journal().open();
        const std::optional<crypto::JournalKey> stored = testing_support::journalKeyOf(*database, user, password);
        const QByteArray ad = crypto::entryAssociatedData(QStringLiteral("alice"), QDate(2026, 1, 1), QLatin1String("Entry"));
        return stored && crypto::openText(*stored, crypto::sealText(*s.CurrentKey, "probe", ad), ad) == QByteArray("probe");
    }

    void expectRefused(const QString& password)
    {
        script.expectMessage(QStringLiteral("Incorrect Password"), QStringLiteral("Login Error"), app::Icon::Exclamation);
        signIn(QStringLiteral("Alice"), password);
        expectNobodySignedIn();
        EXPECT_EQ(txtPassword()->text(), QString());
    }
};

TEST_P(EncryptedLoginTest, ThePasswordUnwrapsTheKeyWhichGoesAtLogOff)
{
    openLogin();
    signIn(QStringLiteral("ALICE"), QStringLiteral("secret"));
    EXPECT_EQ(app::shared().CurrentUser, QStringLiteral("Alice"));
    EXPECT_TRUE(app::forms().get(ScreenId::Main).isVisible());
    EXPECT_TRUE(heldKeyIsTheStoredOne(QStringLiteral("Alice"), QStringLiteral("secret")));

    menuButton("cmdLogoff")->click();
    settle();
    EXPECT_TRUE(app::shared().CurrentUser.isEmpty());
    EXPECT_FALSE(app::shared().CurrentKey.has_value());

    // A user without a key signs in the classic way and holds none.
    signIn(QStringLiteral("Bob"), QStringLiteral("plain"));
    EXPECT_EQ(app::shared().CurrentUser, QStringLiteral("Bob"));
    EXPECT_FALSE(app::shared().CurrentKey.has_value());
}

TEST_P(EncryptedLoginTest, ExitWipesTheKey)
{
    openLogin();
    signIn(QStringLiteral("Alice"), QStringLiteral("secret"));
    ASSERT_TRUE(app::shared().CurrentKey.has_value());
    menuButton("cmdExit")->click();
    EXPECT_EQ(script.endProcessCalls(), 1);
    EXPECT_FALSE(app::shared().CurrentKey.has_value());
}

TEST_P(EncryptedLoginTest, AWrongPasswordIsRefusedAsForAnyUser)
{
    openLogin();
    for (const QString& wrong : {QStringLiteral("Secret"), QStringLiteral("secret "), QString()})
        expectRefused(wrong);
}

TEST_P(EncryptedLoginTest, ADigestWrittenIntoThePasswordFieldOpensNothing)
{
    clsMD5 md5;
    for (const QString& password : {QStringLiteral("forged"), QStringLiteral("secret")}) {
        journal().exec(QStringLiteral("UPDATE \"Users\" SET \"Password\" = '%1' WHERE \"Username\" = 'Alice'")
                           .arg(md5.DigestStrToHexStr(password)));
        openLogin();
        if (password == QStringLiteral("forged")) {
            expectRefused(password);
        } else {
            // The right password still opens the key, whatever the field holds.
            signIn(QStringLiteral("Alice"), password);
            EXPECT_TRUE(heldKeyIsTheStoredOne(QStringLiteral("Alice"), password));
        }
    }
}

TEST_P(EncryptedLoginTest, AMarkedUserWithoutAKeyCannotSignIn)
{
    journal().exec(QStringLiteral("DELETE FROM \"JournalKeys\""));
    openLogin();
    for (const QString& password : {QStringLiteral("secret"), QString(store::kEncryptedPasswordMarker)})
        expectRefused(password);
}

TEST_P(EncryptedLoginTest, AKeyThatIsNotAWrapIsReportedAndNobodySignsIn)
{
    for (const char* wrap : {"", "jk1$argon2id$m=8,t=1$short", "not a wrap at all"}) {
        SCOPED_TRACE(wrap);
        journal().exec(QStringLiteral("UPDATE \"JournalKeys\" SET \"PasswordKey\" = '%1'").arg(QLatin1String(wrap)));
        openLogin();
        script.expectMessageContaining(QStringLiteral("The journal key of the user \"Alice\" cannot be read: "),
                                       QStringLiteral("Database Error"), app::Icon::Exclamation);
        signIn(QStringLiteral("Alice"), QStringLiteral("secret"));
        expectNobodySignedIn();
    }
}

TEST_P(EncryptedLoginTest, AJournalWhoseKeyWasRemovedIsRefusedWithWhatHappened)
{
    addSealedEntry(QDate(2026, 3, 1));
    addSealedEntry(QDate(2026, 3, 2));
    downgradeAlice();
    openLogin();
    // The digest written in place of the key, Alice's own password, any other.
    for (const QString& password : {QStringLiteral("forged"), QStringLiteral("secret"), QStringLiteral("x")}) {
        SCOPED_TRACE(password.toStdString());
        script.expectMessageContaining(kKeyMissing, QStringLiteral("Database Error"), app::Icon::Exclamation);
        signIn(QStringLiteral("Alice"), password);
        expectNobodySignedIn();
        ASSERT_TRUE(app::forms().isLoaded(ScreenId::Login));
    }
    // A journal with only its newest entry sealed (the rest written the old
    // way by someone) is refused too; Bob, whose journal is not encrypted,
    // signs in.
    journal().exec(QStringLiteral("UPDATE \"Entry\" SET \"Subject\" = 'x', \"Entry\" = 'x' WHERE \"Date\" < '2026-03-02'"));
    script.expectMessageContaining(kKeyMissing, QStringLiteral("Database Error"), app::Icon::Exclamation);
    signIn(QStringLiteral("Alice"), QStringLiteral("forged"));
    expectNobodySignedIn();
    signIn(QStringLiteral("Bob"), QStringLiteral("plain"));
    EXPECT_EQ(app::shared().CurrentUser, QStringLiteral("Bob"));
}

TEST_P(EncryptedLoginTest, AJournalWithoutEntriesOrWithEntriesWrittenTheOldWaySignsInByTheDigest)
{
    downgradeAlice();
    openLogin();
    signIn(QStringLiteral("Alice"), QStringLiteral("forged"));
    ASSERT_EQ(app::shared().CurrentUser, QStringLiteral("Alice"));
    menuButton("cmdLogoff")->click();
    settle();

    // Texts typed so that the scrambler (whose keystream is the same for
    // every text) stores them beginning with the sealed texts' prefix: the
    // prefix alone, and the prefix followed by base64 too short to hold a
    // nonce and a tag. Each in turn is Bob's newest entry, in the subject or
    // the body; his journal is still one written the old way.
    const auto typedAs = [](const QString& stored) { return ScrambleText(stored, entries::kScrambleKey); };
    const QString prefixOnly = typedAs(QStringLiteral("sv1:")) + QStringLiteral(" my day");
    const QString shortBase64 = typedAs(QStringLiteral("sv1:") + QString(40, u'A'));
    for (const QString& typed : {prefixOnly, shortBase64})
        ASSERT_TRUE(typedAs(typed).startsWith(crypto::kSealedPrefix));
    const struct { QString subject, body; } table[] = {
        {prefixOnly, QStringLiteral("a body")},
        {QStringLiteral("a subject"), prefixOnly},
        {shortBase64, shortBase64},
    };
    QDate date(2026, 1, 1);
    for (const auto& e : table) {
        date = date.addDays(1);
        journal().addEntry(QStringLiteral("Bob"), date, e.subject, e.body);
        signIn(QStringLiteral("Bob"), QStringLiteral("plain"));
        ASSERT_EQ(app::shared().CurrentUser, QStringLiteral("Bob"));
        menuButton("cmdLogoff")->click();
        settle();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, EncryptedLoginTest, ::testing::ValuesIn(testing_support::testedEngines()),
                         [](const ::testing::TestParamInfo<EngineKind>& info) {
                             return info.param == EngineKind::File ? "File" : "Server";
                         });

} // namespace
