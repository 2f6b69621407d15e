// SPDX-License-Identifier: GPL-3.0-or-later
// Signing in as a user whose journal is encrypted: only the password that
// unwraps the journal key opens the account, and it gives the key, which is
// held until Log Off or exit. A digest written into Users.Password by
// someone else opens nothing; a marked user without a key, or a key that is
// not a wrap, cannot sign in.
#include "signin_fixture.h"

#include "app/services.h"
#include "app/shared.h"
#include "crypto/clsMD5.h"
#include "encrypted_user.h"

using namespace signin_tests;
using app::ScreenId;

namespace {

class EncryptedLoginTest : public SigninFixture {
protected:
    EncryptedLoginTest()
    {
        auto database = db.open();
        testing_support::addEncryptedUser(*database, QStringLiteral("Alice"), QStringLiteral("secret"));
        db.addUser(QStringLiteral("Bob"), QStringLiteral("plain"));
    }

    // The signed-in key seals a text that the stored wrap's key opens.
    bool heldKeyIsTheStoredOne(const QString& user, const QString& password)
    {
        const app::SharedValues& s = app::shared();
        if (!s.CurrentKey)
            return false;
        auto database = db.open();
        const std::optional<crypto::JournalKey> stored = testing_support::journalKeyOf(*database, user, password);
        const QByteArray ad = crypto::entryAssociatedData(QStringLiteral("alice"), QDate(2026, 1, 1), QLatin1String("Entry"));
        return stored && crypto::openText(*stored, crypto::sealText(*s.CurrentKey, "probe", ad), ad) == QByteArray("probe");
    }

    void expectRefused(const QString& password)
    {
        script.expectMessage(QStringLiteral("Incorrect Password"), QStringLiteral("Login Error"), app::Icon::Exclamation);
        signIn(QStringLiteral("Alice"), password);
        EXPECT_TRUE(app::shared().CurrentUser.isEmpty());
        EXPECT_FALSE(app::shared().CurrentKey.has_value());
        EXPECT_TRUE(app::forms().get(ScreenId::Login).isVisible());
        EXPECT_FALSE(app::forms().isLoaded(ScreenId::Main));
        EXPECT_EQ(txtPassword()->text(), QString());
    }
};

TEST_F(EncryptedLoginTest, ThePasswordUnwrapsTheKeyWhichGoesAtLogOff)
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

    // A user without a key signs in the seed's way and holds none.
    signIn(QStringLiteral("Bob"), QStringLiteral("plain"));
    EXPECT_EQ(app::shared().CurrentUser, QStringLiteral("Bob"));
    EXPECT_FALSE(app::shared().CurrentKey.has_value());
}

TEST_F(EncryptedLoginTest, ExitWipesTheKey)
{
    openLogin();
    signIn(QStringLiteral("Alice"), QStringLiteral("secret"));
    ASSERT_TRUE(app::shared().CurrentKey.has_value());
    menuButton("cmdExit")->click();
    EXPECT_EQ(script.endProcessCalls(), 1);
    EXPECT_FALSE(app::shared().CurrentKey.has_value());
}

TEST_F(EncryptedLoginTest, AWrongPasswordIsRefusedAsTheSeedRefusesIt)
{
    openLogin();
    for (const QString& wrong : {QStringLiteral("Secret"), QStringLiteral("secret "), QString()})
        expectRefused(wrong);
}

TEST_F(EncryptedLoginTest, ADigestWrittenIntoThePasswordFieldOpensNothing)
{
    clsMD5 md5;
    for (const QString& password : {QStringLiteral("forged"), QStringLiteral("secret")}) {
        db.exec(QStringLiteral("UPDATE Users SET Password = '%1' WHERE Username = 'Alice'").arg(md5.DigestStrToHexStr(password)));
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

TEST_F(EncryptedLoginTest, AMarkedUserWithoutAKeyCannotSignIn)
{
    db.exec(QStringLiteral("DELETE FROM JournalKeys"));
    openLogin();
    for (const QString& password : {QStringLiteral("secret"), QString(store::kEncryptedPasswordMarker)})
        expectRefused(password);
}

TEST_F(EncryptedLoginTest, AKeyThatIsNotAWrapIsReportedAndNobodySignsIn)
{
    for (const char* wrap : {"", "jk1$argon2id$m=8,t=1$short", "not a wrap at all"}) {
        SCOPED_TRACE(wrap);
        db.exec(QStringLiteral("UPDATE JournalKeys SET PasswordKey = '%1'").arg(QLatin1String(wrap)));
        openLogin();
        script.expectMessageContaining(QStringLiteral("The journal key of the user \"Alice\" cannot be read: "),
                                       QStringLiteral("Database Error"), app::Icon::Exclamation);
        signIn(QStringLiteral("Alice"), QStringLiteral("secret"));
        EXPECT_TRUE(app::shared().CurrentUser.isEmpty());
        EXPECT_FALSE(app::shared().CurrentKey.has_value());
        EXPECT_TRUE(app::forms().get(ScreenId::Login).isVisible());
    }
}

} // namespace
