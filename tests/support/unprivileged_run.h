// SPDX-License-Identifier: GPL-3.0-or-later
// Running the current test once more as the unprivileged user "nobody".
//
// Permissions mean nothing to root, so a test that checks them, run as root
// (as CI runs), runs itself again in a child process as "nobody" with no
// supplementary group, and that child does the checks. The child cannot rely
// on reaching anything inside the build or the source tree: a clone may sit
// in a folder that only its owner may enter (a home folder, a `mktemp -d`
// folder). So the test program and the schema file are copied first into a
// folder of their own under /tmp that "nobody" can read, and the child is
// started from there, told where the schema is through SCRIVLO_SCHEMA.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

namespace testing_support {

constexpr uid_t NobodyId = 65534;

// A temporary folder under /tmp (not under TMPDIR, which may lie inside a
// private folder) with mode 0755, so that "nobody" can pass through it.
class ReachableTempDir {
public:
    ReachableTempDir();
    bool isValid() const { return dir_.isValid(); }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

struct ChildRun {
    bool finished = false;
    int exitCode = -1;
    QString output;
    // True when the child ran exactly the one test and GoogleTest says it passed.
    bool passed() const;
};

// Runs the test that is running now again, as "nobody", with `environment`
// added to this process's own. Only root can do this.
ChildRun runThisTestAsNobody(const QProcessEnvironment& environment);

} // namespace testing_support
