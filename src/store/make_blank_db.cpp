// scrivlo_make_blank_db <schema.sql> <database>: creates the database from the
// schema when no file of that name exists; an existing file is left untouched.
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
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        std::printf("Keeping the existing database %s\n", argv[2]);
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
