// SPDX-License-Identifier: GPL-3.0-or-later
// scrivlo-admin: the administrator's commands for Scrivlo journals (make the
// tables on a server, copy a journal between a file and a server, check one,
// back one up into a private file, upgrade one made by an earlier version);
// see admin_commands.h.
#include "admin/admin_commands.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    return admin::run(args, stdout, stderr);
}
