// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 Quenwick Software
//
// Version, --help, --version, icon; see program_info.h.
#include "app/program_info.h"

#include <QGuiApplication>
#include <QIcon>

#include <cstdio>
#include <cstring>

namespace app {

QString programVersion()
{
    return QStringLiteral(SCRIVLO_VERSION);
}

QString helpText()
{
    return QStringLiteral(
        "Usage: scrivlo [OPTION]\n"
        "Scrivlo keeps a private day-by-day journal for each person who signs in\n"
        "on a computer that several people share.\n"
        "\n"
        "  -h, --help      show this help and exit\n"
        "  -v, --version   show the version and exit\n"
        "\n"
        "The database is the file named by the key \"file\" of the group [database]\n"
        "in scrivlo.conf in the program's folder (installed, a link to\n"
        "/etc/scrivlo/scrivlo.conf); without that file or key, scrivlo.mdb in the\n"
        "program's folder. Members of the group scrivlo may use the installed one.\n"
        "With the key \"server\" (a postgresql:// URI) there, the journal is on that\n"
        "PostgreSQL server instead.\n"
        "See scrivlo(1).\n");
}

QString versionText()
{
    return QStringLiteral("scrivlo %1\n"
                          "Copyright (C) 2026 Quenwick Software\n"
                          "License GPL-3.0-or-later <https://www.gnu.org/licenses/gpl.html>.\n"
                          "This is free software: you are free to change and redistribute it.\n"
                          "There is NO WARRANTY, to the extent permitted by law.\n")
        .arg(programVersion());
}

// Scans from argv[1], skipping the program's own name, and answers the first information option it
// meets; other arguments are passed over. For example, "scrivlo --foo -v --help" prints only the
// version text and returns 0.
std::optional<int> answerInformationOptions(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        QString text;
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0)
            text = helpText();
        else if (std::strcmp(a, "--version") == 0 || std::strcmp(a, "-v") == 0)
            text = versionText();
        else
            continue;
        // Encodes the text for the local 8-bit encoding, so a terminal in a non-UTF-8 locale still
        // shows it.
        const QByteArray bytes = text.toLocal8Bit();
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
        // A failed flush gives exit code 1, so output that could not be written shows up in the
        // exit status instead of passing for success.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // Reached when no argument is an information option, including a run with no arguments at all.
    return std::nullopt;
}

void setUpProgramIdentity()
{
    QIcon icon;
    // Both sizes go into one icon, so Qt can pick the nearer size wherever the icon is drawn.
    icon.addFile(QStringLiteral(":/icon/scrivlo-48.png"));
    icon.addFile(QStringLiteral(":/icon/scrivlo-128.png"));
    QGuiApplication::setWindowIcon(icon);
    QGuiApplication::setDesktopFileName(QStringLiteral("scrivlo"));
}

} // namespace app
