// SPDX-License-Identifier: GPL-3.0-or-later
// Puts users and entries into a database file for the end-to-end tests, as
// the program's own screens store them (password digests, scrambled texts),
// so that a scenario can start from a journal with some history.
//
// Usage: scrivlo_e2e_seed <database> <item>...
//   user|<name>|<password>
//   entry|<name>|<days from today, e.g. -3>|<subject>|<body, "\n" for a line break>
#include "crypto/clsMD5.h"
#include "crypto/scramble.h"
#include "store/database.h"
#include "store/recordset.h"
#include "store/store_error.h"

#include <QCoreApplication>
#include <QDate>
#include <QStringList>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: scrivlo_e2e_seed <database> <item>...\n");
        return 2;
    }
    try {
        auto db = store::Database::open(args[1]);
        const QString key = QStringLiteral("OvlnaRvvpt");
        for (qsizetype i = 2; i < args.size(); ++i) {
            const QStringList f = args[i].split(u'|');
            if (f.value(0) == QLatin1String("user") && f.size() == 3) {
                clsMD5 md5;
                auto rs = db->openRecordset(QStringLiteral("Users"));
                rs->addNew();
                rs->setField(QStringLiteral("Username"), f[1]);
                rs->setField(QStringLiteral("Password"), md5.DigestStrToHexStr(f[2]));
                rs->update();
            } else if (f.value(0) == QLatin1String("entry") && f.size() == 5) {
                QString body = f[4];
                body.replace(QStringLiteral("\\n"), QStringLiteral("\r\n"));
                auto rs = db->openRecordset(QStringLiteral("Entry"));
                rs->addNew();
                rs->setField(QStringLiteral("Date"), QDate::currentDate().addDays(f[2].toInt()));
                rs->setField(QStringLiteral("Username"), f[1]);
                rs->setField(QStringLiteral("Subject"), ScrambleText(f[3], key));
                rs->setField(QStringLiteral("Entry"), ScrambleText(body, key));
                rs->update();
            } else {
                std::fprintf(stderr, "not understood: %s\n", qPrintable(args[i]));
                return 2;
            }
        }
        db->close();
    } catch (const store::StoreError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
