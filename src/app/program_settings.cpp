// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quenwick Software
//
// Reading scrivlo.conf; see program_settings.h.
#include "app/program_settings.h"

#include <QDir>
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

} // namespace

DatabaseSettings readDatabaseSettings(const QString& programFolder)
{
    DatabaseSettings result;
    const QDir folder(programFolder);
    const QString path = folder.filePath(QLatin1String(kSettingsFileName));
    if (!QFileInfo(path).isFile())
        return result;
    const QSettings settings(path, QSettings::IniFormat);
    const QString file = textOf(settings, QStringLiteral("database/file"));
    if (!file.isEmpty())
        result.file = QDir::cleanPath(folder.absoluteFilePath(file));
    result.server = textOf(settings, QStringLiteral("database/server"));
    return result;
}

} // namespace app
