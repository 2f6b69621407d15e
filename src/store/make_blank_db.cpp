// SPDX-License-Identifier: GPL-3.0-or-later
// scrivlo_make_blank_db <schema.sql> <database>: creates the database from the
// schema when no file of that name exists. An existing file is left
// untouched, and so is one whose name differs only in letter case
// ("Scrivlo.MDB" beside the program): the program finds its database without
// regard to letter case, so that file is the database and a second one must
// not be placed beside it.
#include "store/database.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <schema.sql> <database>\n", argv[0]);
        return 2;
    }
    const QString schemaPath = QString::fromLocal8Bit(argv[1]);
    const QString target = QString::fromLocal8Bit(argv[2]);
    const QString existing = store::existingDatabaseName(target);
    if (!existing.isEmpty()) {
        if (existing == QFileInfo(target).fileName())
            std::printf("Keeping the existing database %s\n", argv[2]);
        else
            std::printf("Keeping the existing database %s, found as %s; no second database is placed\n", argv[2],
                        QFile::encodeName(existing).constData());
        return 0;
    }
    QFile schema(schemaPath);
    if (!schema.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    try {
        store::createDatabase(target, QString::fromUtf8(schema.readAll()));
    } catch (const store::StoreError& e) {
        std::fprintf(stderr, "cannot create %s: %s\n", argv[2], e.what());
        return 1;
    }
    std::printf("Placed a blank database at %s\n", argv[2]);
    return 0;
}
