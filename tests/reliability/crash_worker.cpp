// SPDX-License-Identifier: GPL-3.0-or-later
// The crash-safety worker: carries out the program's own operations through
// the real screens (offscreen), step after step, until it is killed. Before a
// step it appends "B <step>" to the log, after it "E <step>"; the test kills
// it at random moments and checks the file after every kill.
//
// Usage: crash_worker <database> <log> <first step> [encrypt]
//
// With "encrypt" the steps encrypt the keeper's journal and turn it back in
// turn, through the entry screen's Journal menu.
#include "app/forms.h"
#include "app/services.h"
#include "app/shared.h"
#include "crash_plan.h"
#include "crypto/ansi_codepage.h"
#include "crypto/clsMD5.h"
#include "screens/entries/frmEntry.h"
#include "screens/entries/journal_encryption.h"
#include "store/journal_keys.h"
#include "screens/registry.h"
#include "store/database.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace crash_plan;

namespace {

int logFd = -1;

void logLine(const char* kind, int step)
{
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%s %d\n", kind, step);
    // Unbuffered: what is written survives the process being killed.
    if (::write(logFd, line, size_t(n)) != n)
        std::_Exit(3);
}

template <class T> T* find(app::ScreenId id, const char* name)
{
    app::Screen& s = app::forms().get(id);
    T* w = s.window() ? s.window()->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    if (!w) {
        std::fprintf(stderr, "control %s not found\n", name);
        std::_Exit(4);
    }
    return w;
}

void click(app::ScreenId id, const char* name)
{
    find<QPushButton>(id, name)->click();
}

// The stored digest of a user, to learn the current password after a kill.
QString storedDigest(const QString& user)
{
    auto& rs = app::shared().openShared(
        QStringLiteral("SELECT * From Users WHERE Username='%1';").arg(QString(user).replace(u'\'', QStringLiteral("''"))));
    if (rs.recordCount() == 0)
        return {};
    return rs.field(QStringLiteral("Password")).toString().toLower();
}

QString currentWriterPassword(int upToStep)
{
    const QString stored = storedDigest(kWriter);
    clsMD5 md5;
    for (int s = upToStep; s >= 0; --s)
        if (opOf(s) == Op::ChangePassword && md5.DigestStrToHexStr(passwordOf(s)).toLower() == stored)
            return passwordOf(s);
    return kFirstPassword;
}

void pickDate(const QDate& date)
{
    app::forms().show(app::ScreenId::Entry);
    find<QDateEdit>(app::ScreenId::Entry, "dtpDate")->setDate(date);
}

// Adds (cmdAdd) or edits (cmdEdit) the writer's entry of the step's date,
// with the given subject and the body that belongs to it.
void writeEntry(int step, const char* button, const QString& subject)
{
    app::shared().CurrentUser = kWriter;
    pickDate(dateOf(step));
    click(app::ScreenId::Entry, button);
    find<QLineEdit>(app::ScreenId::Entry, "txtSubject")->setText(subject);
    find<QPlainTextEdit>(app::ScreenId::Entry, "txtEntry")->setPlainText(bodyFor(subject));
    click(app::ScreenId::Entry, "cmdAccept");
    app::forms().get<frmEntry>(app::ScreenId::Entry).RestoreSetting();
}

void openUserOptions()
{
    app::forms().unload(app::ScreenId::UserOptions);
    app::shared().ReturnTarget = app::ReturnTarget::Main;
    app::forms().show(app::ScreenId::UserOptions);
}

void selectUser(const QString& name)
{
    auto* list = find<QListWidget>(app::ScreenId::UserOptions, "lstUsers");
    const auto items = list->findItems(name, Qt::MatchExactly);
    if (items.isEmpty()) {
        std::fprintf(stderr, "user %s not listed\n", qPrintable(name));
        std::_Exit(5);
    }
    list->setCurrentItem(items.first());
}

// The user options screen with the user selected, the operation's button
// pressed and the user's current password typed; Apply still to press.
void startUserOperation(const QString& user, const char* button, const QString& password)
{
    openUserOptions();
    selectUser(user);
    click(app::ScreenId::UserOptions, button);
    find<QLineEdit>(app::ScreenId::UserOptions, "txtCurrentPassword")->setText(password);
}

void changePassword(int step)
{
    startUserOperation(kWriter, "cmdChangePassword", currentWriterPassword(step - 1));
    find<QLineEdit>(app::ScreenId::UserOptions, "txtNewPassword")->setText(passwordOf(step));
    find<QLineEdit>(app::ScreenId::UserOptions, "txtRetypePassword")->setText(passwordOf(step));
    click(app::ScreenId::UserOptions, "cmdApply");
}

void deleteOrRestoreVictim()
{
    if (storedDigest(kVictim).isEmpty()) {
        createVictim(*app::shared().SharedDatabase);
        return;
    }
    startUserOperation(kVictim, "cmdDeleteUser", kVictimPassword);
    click(app::ScreenId::UserOptions, "cmdApply");
}

// One step of the encryption run: the keeper signed in (through the key
// when the journal is encrypted) and the Journal menu's item triggered on a
// newly opened entry screen. A step that a kill cut short after its commit
// finds the journal converted already and has nothing to do.
void convertKeeper(int step)
{
    app::SharedValues& shared = app::shared();
    const std::optional<QString> wrap = store::passwordWrapOf(*shared.SharedDatabase, kKeeper);
    if (wrap.has_value() == encryptsAt(step))
        return;
    app::forms().unload(app::ScreenId::Entry);
    shared.signIn(kKeeper, wrap ? crypto::unwrapWithPassword(*wrap, ansi::toLower(kKeeper), kKeeperPassword)
                                : std::nullopt);
    app::forms().show(app::ScreenId::Entry);
    find<QAction>(app::ScreenId::Entry, encryptsAt(step) ? "mnuEncrypt" : "mnuStopEncrypting")->trigger();
    if (store::passwordWrapOf(*shared.SharedDatabase, kKeeper).has_value() != encryptsAt(step)) {
        std::fprintf(stderr, "step %d did not convert the journal\n", step);
        std::_Exit(6);
    }
}

int runEncryption(int step)
{
    app::KeyServices& keys = app::keyServices();
    keys.passwordPrompt = [](const app::PasswordRequest&) { return std::optional<QString>(kKeeperPassword); };
    keys.recoveryKeyDialog = [](const app::Message&) { return app::RecoveryKeyChoice::Close; };
    // The wrap's cost is not under test: the kills land in the conversion.
    entries::encryptionWrapLimits() = crypto::PasswordLimits::minimum();
    for (;; ++step) {
        logLine("B", step);
        convertKeeper(step);
        logLine("E", step);
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc != 4 && !(argc == 5 && std::strcmp(argv[4], "encrypt") == 0))
        return 2;
    logFd = ::open(argv[2], O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (logFd < 0)
        return 2;
    int step = std::atoi(argv[3]);

    // Every question is answered Yes; a message the plan does not expect is
    // reported on standard error, which the test shows when a check fails.
    app::Services& s = app::services();
    s.messageBox = [](const app::Message& m) {
        // The plan's own messages, and the refusal of an add tried again after
        // a kill had cut it short once it was already stored.
        static const QStringList planned{
            QStringLiteral("New Entry Added!"), QStringLiteral("Password Changed"), QStringLiteral("User and entries deleted"),
            QStringLiteral("There is already an entry for this date."), QStringLiteral("Please enter the current password"),
            QStringLiteral("Please enter the password for the user"), QStringLiteral("Are you sure"),
            QStringLiteral("Your entries will be stored unencrypted"), QStringLiteral("Your journal is no longer encrypted.")};
        bool expected = false;
        for (const QString& p : planned)
            expected = expected || m.text.startsWith(p);
        if (!expected)
            std::fprintf(stderr, "message: %s\n", qPrintable(m.text));
        return m.buttons == app::Buttons::YesNo ? app::Answer::Yes : app::Answer::OK;
    };
    s.endProcess = [](int code) { std::_Exit(code); };

    screens::registerAll();
    app::shared().SharedDatabase = store::Database::open(QString::fromLocal8Bit(argv[1]));
    if (argc == 5)
        return runEncryption(step);
    for (;; ++step) {
        logLine("B", step);
        switch (opOf(step)) {
        case Op::AddEntry: writeEntry(step, "cmdAdd", addedSubject(step)); break;
        case Op::EditEntry: writeEntry(step, "cmdEdit", editedSubject(step)); break;
        case Op::ChangePassword: changePassword(step); break;
        case Op::DeleteOrRestoreVictim: deleteOrRestoreVictim(); break;
        }
        logLine("E", step);
    }
}
