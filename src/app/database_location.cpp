// Finding and opening the database; see database_location.h.
#include "app/database_location.h"

#include "app/forms.h"
#include "app/services.h"
#include "app/shared.h"
#include "store/database.h"

#include <QDir>
#include <QFileInfo>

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

} // namespace

bool locateAndOpenDatabase()
{
    QString path = findDatabaseFile(services().programFolder());
    if (path.isEmpty()) {
        messageBox(QStringLiteral("Please locate the database"), QStringLiteral("Cannot Find Database"), Buttons::OK,
                   Icon::Exclamation);
        path = askForDatabase();
        if (processEnded())
            return false;
    }
    for (;;) {
        try {
            auto db = store::Database::open(path);
            SharedValues& s = shared();
            s.SharedRecordset.reset();
            s.SharedDatabase = std::move(db);
            return true;
        } catch (const store::StoreError& e) {
            messageBox(QStringLiteral("The file \"%1\" cannot be used as the Scrivlo database.").arg(QDir::toNativeSeparators(path)) +
                           crlf + crlf + e.message() + crlf + crlf + QStringLiteral("Please locate the database."),
                       QStringLiteral("Cannot Open Database"), Buttons::OK, Icon::Exclamation);
        }
        path = askForDatabase();
        if (processEnded())
            return false;
    }
}

} // namespace app
