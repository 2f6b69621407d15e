// SPDX-License-Identifier: GPL-3.0-or-later
// Finding and opening the database; see database_location.h.
#include "app/database_location.h"

#include "app/forms.h"
#include "app/program_settings.h"
#include "app/services.h"
#include "app/shared.h"
#include "platform/accounts.h"
#include "store/database.h"
#include "store/file_checks.h"
#include "store/postgres/server_address.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>


namespace app {

QString findDatabaseFile(const QString& folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        return {};
    // The exact spellings first, so that the choice among several files that
    // differ only in letter case is always the same.
    const QStringList preferred{QStringLiteral("scrivlo.mdb"), QStringLiteral("Scrivlo.mdb")};
    QStringList candidates;
    for (const QString& p : preferred)
        if (dir.entryList(QDir::Files | QDir::System).contains(p))
            candidates << p;
    QStringList others = dir.entryList(QDir::Files | QDir::System, QDir::Name);
    for (const QString& name : others)
        if (name.compare(QStringLiteral("scrivlo.mdb"), Qt::CaseInsensitive) == 0 && !candidates.contains(name))
            candidates << name;
    for (const QString& name : candidates) {
        const QFileInfo info(dir.filePath(name));
        // Ordinary files only: a folder, a hidden file, or a link to a folder
        // of that name is not the database.
        if (info.isFile() && !info.isHidden())
            return info.absoluteFilePath();
    }
    return {};
}

QString realDatabasePath(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

QString missingGroupHint(const QString& path)
{
    const QString file = QFileInfo(path).absoluteFilePath();
    QString group = platform::groupLacked(QFileInfo(file).absolutePath(), platform::Need::CreateFilesIn);
    if (group.isEmpty())
        group = platform::groupLacked(file, platform::Need::ReadAndWrite);
    if (group.isEmpty())
        return {};
    const QString name = platform::userName();
    return QStringLiteral("Only the members of the group \"%1\" can use this database, and you (%2) are not one of "
                          "them yet. An administrator adds you with the command")
               .arg(group, name) +
           kCrlf + kCrlf + QStringLiteral("    sudo adduser %1 %2").arg(name, group) + kCrlf + kCrlf +
           QStringLiteral("Then sign out and sign in again, and start Scrivlo once more.");
}

namespace {

// Asks for the database in the file-open dialog; ends the run when cancelled.
QString askForDatabase()
{
    const QString path = services().openFileDialog();
    if (path.isEmpty()) {
        messageBox(QStringLiteral("You failed to select the correct database, the program will now close."),
                   QStringLiteral("Load Error"), Buttons::OK, Icon::Critical);
        endProcess(1);
    }
    return path;
}

// A file that cannot be opened: the message names the real file (a link
// followed), gives the reason and, when the user lacks the group that may
// write it, how to join it.
void reportUnusable(const QString& path, const QString& reason)
{
    QString text = QStringLiteral("The file \"%1\" cannot be used as the Scrivlo database.")
                       .arg(QDir::toNativeSeparators(path));
    if (!reason.isEmpty())
        text += kCrlf + kCrlf + reason;
    const QString hint = missingGroupHint(path);
    if (!hint.isEmpty())
        text += kCrlf + kCrlf + hint;
    text += kCrlf + kCrlf + QStringLiteral("Please locate the database.");
    messageBox(text, QStringLiteral("Cannot Open Database"), Buttons::OK, Icon::Exclamation);
}

// A database on a network file system works, but is not safe to share:
// said once per file and run, not at every return to the log-in screen.
void warnOfNetworkFileSystem(const QString& path)
{
    static QSet<QString> warned;
    const QString kind = store::networkFileSystemKind(path);
    const QString key = QFileInfo(path).absoluteFilePath();
    if (kind.isEmpty() || warned.contains(key))
        return;
    warned.insert(key);
    messageBox(QStringLiteral("The database \"%1\" is on a network file system (%2).").arg(QDir::toNativeSeparators(path), kind) +
                   kCrlf + kCrlf +
                   QStringLiteral("Scrivlo will use it, but sharing one database file between several computers is not "
                                  "safe: two computers saving at the same time can damage it. Keep the file on a disk of "
                                  "the one computer that uses it; to share journals between computers, use a database "
                                  "server instead (the README says how)."),
               QStringLiteral("Database on a Network"), Buttons::OK, Icon::Exclamation);
}

} // namespace

namespace {

// A connection to a server on another computer without encryption works,
// but whatever Scrivlo sends and receives crosses the network readable and
// changeable on the way: said once per server and run, as the network file
// system is.
void warnOfUnencryptedServer(const store::Database& db)
{
    static QSet<QString> warned;
    const std::optional<store::ServerLink> link = db.serverLink();
    if (!link || link->encrypted || store::serverOnThisComputerFunction()(link->host, link->address) ||
        warned.contains(db.path()))
        return;
    warned.insert(db.path());
    messageBox(QStringLiteral("The connection to the database server %1 is not encrypted.").arg(db.path()) + kCrlf + kCrlf +
                   QStringLiteral("Scrivlo will use it, but the user names, the password digests and every entry "
                                  "cross the network as they are, where others can read or change them. Ask the "
                                  "server's administrator to accept connections only with encryption (hostssl in "
                                  "pg_hba.conf), and add sslmode=verify-full and the server's certificate authority "
                                  "(sslrootcert=) to the address in scrivlo.conf (the README says how)."),
               QStringLiteral("Connection Not Encrypted"), Buttons::OK, Icon::Exclamation);
}

// The journal on the server named by scrivlo.conf. A server that cannot be
// used ends the run, as a database that cannot be found does: there is no
// file to look for instead. An address that holds a password is refused
// before anything is sent: every user of the computer can read the file.
bool openServerDatabase(const QString& uri, const QString& settingsFile)
{
    if (store::serverAddressHoldsPassword(uri)) {
        messageBox(QStringLiteral("The server address in the settings file \"%1\" holds a password.")
                           .arg(QDir::toNativeSeparators(settingsFile)) +
                       kCrlf + kCrlf + store::passwordInAddressAdvice() + kCrlf + kCrlf +
                       QStringLiteral("The program will now close."),
                   QStringLiteral("Cannot Open Database"), Buttons::OK, Icon::Critical);
        endProcess(1);
        return false;
    }
    try {
        auto db = store::Database::connect(uri);
        SharedValues& s = shared();
        s.SharedRecordset.reset();
        s.SharedDatabase = std::move(db);
        warnOfUnencryptedServer(*s.SharedDatabase);
        return true;
    } catch (const store::StoreError& e) {
        messageBox(e.message() + kCrlf + kCrlf + QStringLiteral("The program will now close."),
                   QStringLiteral("Cannot Open Database"), Buttons::OK, Icon::Critical);
        endProcess(1);
        return false;
    }
}

} // namespace

bool locateAndOpenDatabase()
{
    // The server the settings name (then no file is looked for); otherwise
    // the file the settings name, otherwise scrivlo.mdb beside the program.
    const QString folder = services().programFolder();
    const DatabaseSettings settings = readDatabaseSettings(folder);
    if (settings.engineKind() == store::EngineKind::Server)
        return openServerDatabase(settings.server, realDatabasePath(QDir(folder).filePath(QLatin1String(kSettingsFileName))));
    QString path = settings.file.isEmpty() ? findDatabaseFile(folder) : realDatabasePath(settings.file);
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        // A file that cannot even be seen because the user lacks the group of
        // its folder is not "missing": the message says what is wrong.
        if (!path.isEmpty() && !missingGroupHint(path).isEmpty())
            reportUnusable(path, QString());
        else
            messageBox(QStringLiteral("Please locate the database"), QStringLiteral("Cannot Find Database"),
                       Buttons::OK, Icon::Exclamation);
        path = askForDatabase();
        if (processEnded())
            return false;
    }
    for (;;) {
        path = realDatabasePath(path);
        try {
            auto db = store::Database::open(path);
            SharedValues& s = shared();
            s.SharedRecordset.reset();
            s.SharedDatabase = std::move(db);
            warnOfNetworkFileSystem(path);
            return true;
        } catch (const store::StoreError& e) {
            reportUnusable(path, e.message());
        }
        path = askForDatabase();
        if (processEnded())
            return false;
    }
}

} // namespace app
