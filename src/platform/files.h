// SPDX-License-Identifier: GPL-3.0-or-later
// What the store asks of the file system where Linux and Windows differ:
// which file a name leads to, the kind of file system, whether a folder lets
// this user create files, and the steps of writing a new file privately and
// putting it in place. Each has a Linux body (files_posix.cpp) and a Windows
// body (files_windows.cpp); nothing above this layer tells them apart.
#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace platform {

// Which file a name leads to: on Linux the device and inode, on Windows the
// volume's serial number and the file's index on it. Two names with the same
// identity are the same file.
struct FileId {
    quint64 device = 0;
    quint64 file = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};

enum class Lookup {
    Found,
    // Nothing of that name is there (or a folder on the way is missing).
    Missing,
    // The name could not be looked up now (no permission, an I/O error).
    Unknown,
};

struct FileLookup {
    Lookup result = Lookup::Unknown;
    FileId id;
};

// The file that path leads to, links followed.
FileLookup identityOf(const QString& path);
// The entry of that name itself: a link at the end is not followed.
FileLookup identityOfName(const QString& path);
// The file an open descriptor (from createNewFile) refers to.
std::optional<FileId> identityOfOpen(int fd);

// The file system's type as Linux's statfs gives it (f_type). On Windows,
// where shared folders are reached through SMB, a network drive gives SMB's
// number and anything else 0.
long fileSystemType(const QString& path);

// Whether this user may create files in the folder. The owner's write
// permission counts even for the administrator, whom the system would let
// write anyway: a folder marked read-only is refused. On Windows the answer
// comes from creating (and at once removing) a file there.
bool mayCreateFilesIn(const QString& folder);

// Whether new files in the folder take the folder's group (Linux's
// set-group-ID bit on a folder that a group shares). Never on Windows,
// whose new files take the folder's inherited permissions instead.
bool folderSharesItsGroup(const QString& folder);

// Removes the file when it is an ordinary file (not a link) of no bytes.
void removeIfEmptyFile(const QString& path);

// A file's permissions in the words of the system: the octal mode ("600")
// on Linux; on Windows, "yours alone" or "inherited from the folder".
QString permissionText(const QString& path);

// Whether anyone besides the owner may read or write the ordinary file (a
// group or "other" bit in its mode). Windows files have no such bits: false.
bool othersMayUse(const QString& path);

// --- A new file written privately and put in place ------------------------

struct NewFile {
    int fd = -1;        // the open file, a C runtime descriptor (QFile::open takes it)
    bool nameTaken = false;
    QString error;      // why it could not be made, when fd < 0
};

// Creates a new file of that name, never opening one that was there or
// following a link, readable and writable by its owner only, or also by
// the folder's group when groupToo and the folder shares its group. On
// Windows, owner-only is a file whose permissions name the owner alone;
// groupToo gives the folder's inherited permissions.
NewFile createNewFile(const QString& path, bool groupToo);
// Writes the file's contents to the disk; false with the reason.
bool syncFile(int fd, QString* error);
void closeFile(int fd);
void removeFile(const QString& path);

enum class Renamed { Done, NameTaken, Failed };
// Renames from to to in one step, replacing a file of that name or not;
// Failed sets error.
Renamed renameFile(const QString& from, const QString& to, bool replace, QString* error);
// Writes the folder's list of names to the disk (Linux; Windows keeps it
// with the rename already).
void syncFolder(const QString& folder);

} // namespace platform
