// SPDX-License-Identifier: GPL-3.0-or-later
// A new file that holds journal text, private from its first byte.
//
// It is created beside its final name under a temporary name of its own,
// never opening a file or a link that was already there, with permissions
// that give nobody else anything (see platform/files.h), so that nobody else
// can open it at any moment, not even while it is empty. Once written it is synced and
// put in place with one rename: the final name never shows half a file, and
// a file that fails is removed again.
#pragma once

#include <QFile>
#include <QString>

namespace store {

// Who besides the owner may read and write the new file.
enum class FileSharing {
    // Nobody: mode 600 (on Windows, permissions that name the owner alone).
    OwnerOnly,
    // In a folder with the set-group-ID bit (a folder that a group shares, as
    // the data folder is, whose files take the folder's group), the group as
    // well: mode 660 less what the umask takes away. Elsewhere 600, since the
    // file would take the owner's own group, which may be shared by many. On
    // Windows, the permissions that the folder gives its files.
    FolderGroup,
};

class NewPrivateFile {
public:
    NewPrivateFile(const QString& finalPath, FileSharing sharing);
    // Removes the temporary file unless it was put in place.
    ~NewPrivateFile();
    NewPrivateFile(const NewPrivateFile&) = delete;
    NewPrivateFile& operator=(const NewPrivateFile&) = delete;

    // Creates the temporary file; false (and errorString()) when the folder
    // does not let it be made.
    bool open();
    // The open temporary file, for writing through Qt.
    QFile& device() { return device_; }
    int handle() const { return fd_; }
    // The temporary file's absolute path, for a writer that opens files by
    // name (SQLite).
    const QString& temporaryPath() const { return temporary_; }
    const QString& finalPath() const { return final_; }

    enum class Placing {
        // An existing file of the final name is replaced in the same step.
        Replace,
        // The file is put in place only when nothing of that name is there.
        NoReplace,
    };
    // Flushes and syncs what was written, checks that the temporary name
    // still leads to this file, and renames it to the final name. False (and
    // errorString()) when any of this fails; the temporary file is then
    // removed, and an earlier file of the final name is as it was.
    bool putInPlace(Placing how);
    // Removes the temporary file.
    void discard();

    // True when putInPlace(NoReplace) failed because the final name was taken.
    bool finalNameTaken() const { return taken_; }
    QString errorString() const { return error_; }

private:
    bool nameLeadsToFile() const;
    QString final_;
    QString temporary_;
    FileSharing sharing_;
    QFile device_;
    int fd_ = -1;
    bool placed_ = false;
    bool taken_ = false;
    QString error_;
};

} // namespace store
