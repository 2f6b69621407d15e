// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quenwick Software
//
// Reading scrivlo.conf; see program_settings.h.
#include "app/program_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QVariant>

namespace app {

namespace {

// A value as written. QSettings reads an unquoted value holding commas as a
// list; a path may hold commas, so the parts are joined back.
QString textOf(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString().trimmed();
}

// The value of key in [group] as the file spells it (the last one, as
// QSettings takes; quotes around it taken off), or a null text.
QString valueAsWritten(const QString& path, const QString& group, const QString& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QString found;
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            inGroup = line == u'[' + group + u']';
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inGroup || equals < 0 || line.startsWith(u';') || line.startsWith(u'#') ||
            line.left(equals).trimmed() != key)
            continue;
        found = line.mid(equals + 1).trimmed();
        if (found.size() >= 2 && found.startsWith(u'"') && found.endsWith(u'"'))
            found = found.mid(1, found.size() - 2);
    }
    return found;
}

// The database file's path. QSettings takes a backslash for the start of an
// escape and drops it ("C:\ProgramData" would become "C:rogramData"), but
// a backslash is how Windows writes a path: a value with backslashes is
// taken as written.
QString filePathOf(const QSettings& settings, const QString& path)
{
    const QString written = valueAsWritten(path, QStringLiteral("database"), QStringLiteral("file"));
    return written.contains(u'\\') ? written : textOf(settings, QStringLiteral("database/file"));
}

} // namespace

DatabaseSettings readDatabaseSettings(const QString& programFolder)
{
    DatabaseSettings result;
    const QDir folder(programFolder);
    const QString path = folder.filePath(QLatin1String(kSettingsFileName));
    if (!QFileInfo(path).isFile())
        return result;
    const QSettings settings(path, QSettings::IniFormat);
    const QString file = filePathOf(settings, path);
    if (!file.isEmpty())
        result.file = QDir::cleanPath(folder.absoluteFilePath(file));
    result.server = textOf(settings, QStringLiteral("database/server"));
    return result;
}

bool encryptNewUsers(const QString& programFolder)
{
    const QString path = QDir(programFolder).filePath(QLatin1String(kSettingsFileName));
    if (!QFileInfo(path).isFile())
        return false;
    const QSettings settings(path, QSettings::IniFormat);
    return textOf(settings, QStringLiteral("privacy/encrypt-new-users")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

} // namespace app
