// SPDX-License-Identifier: GPL-3.0-or-later
// Running the current test once more as "nobody"; see unprivileged_run.h.
#include "unprivileged_run.h"

#include "temp_database.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace testing_support {

// QTemporaryDir makes the folder private to this user; chmod 0755 lets others enter and list it,
// and a failed chmod goes unreported.
ReachableTempDir::ReachableTempDir() : dir_(QStringLiteral("/tmp/scrivlo-test-XXXXXX"))
{
    if (dir_.isValid())
        ::chmod(QFile::encodeName(dir_.path()).constData(), 0755);
}

bool ChildRun::passed() const
{
    // The child must have finished, exited 0 and printed GoogleTest's summary of one passed test;
    // a timeout leaves finished false.
    return finished && exitCode == 0 && output.contains(QStringLiteral("[  PASSED  ] 1 test"));
}

namespace {

// Copies `from` to `to` with `mode`; false when it cannot.
bool copyWithMode(const QString& from, const QString& to, mode_t mode)
{
    // False when either step fails; QFile::copy also fails when the target already exists.
    return QFile::copy(from, to) && ::chmod(QFile::encodeName(to).constData(), mode) == 0;
}

} // namespace

ChildRun runThisTestAsNobody(const QProcessEnvironment& environment)
{
    ChildRun run;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Suite.Name as the filter makes the child run only this test.
    const QString filter = QString::fromLatin1(info->test_suite_name()) + u'.' + QString::fromLatin1(info->name());

    // What the child reads: the test program and the schema, in a folder it
    // can reach, whatever folder the build sits in.
    ReachableTempDir copies;
    const QString program = copies.filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    const QString schema = copies.filePath(QStringLiteral("scrivlo.sql"));
    if (!copies.isValid() || !copyWithMode(QCoreApplication::applicationFilePath(), program, 0755) ||
        !copyWithMode(schemaPath(), schema, 0644)) {
        run.output = QStringLiteral("cannot copy the test program and the schema where \"nobody\" can read them");
        return run;
    }

    // The caller's variables override the system ones; then the schema copy, TMPDIR and HOME are
    // forced to places the child can use, and XDG_RUNTIME_DIR is dropped so it does not reach for
    // this user's folder.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(environment);
    env.insert(QStringLiteral("SCRIVLO_SCHEMA"), schema);
    env.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
    env.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));

    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setWorkingDirectory(copies.path());
    // setpriv sets real and effective user and group to 65534 and drops supplementary groups
    // before running the copy.
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=%1").arg(NobodyId), QStringLiteral("--regid=%1").arg(NobodyId),
                 QStringLiteral("--clear-groups"), program, QStringLiteral("--gtest_filter=") + filter});
    // Waits up to two minutes; merged channels put GoogleTest's summary in the output that
    // passed() reads.
    run.finished = child.waitForFinished(120000);
    run.exitCode = child.exitCode();
    run.output = QString::fromLocal8Bit(child.readAll());
    return run;
}

} // namespace testing_support
