// SPDX-License-Identifier: GPL-3.0-or-later
// The computer's accounts where Linux and Windows differ: this user's name,
// and the group whose members may use a file that this user may not.
// Linux body in accounts_posix.cpp, Windows body in accounts_windows.cpp.
#pragma once

#include <QString>

namespace platform {

// This user's account name.
QString userName();

enum class Need {
    // Creating files in a folder (writing and entering it).
    CreateFilesIn,
    // Reading and writing a file.
    ReadAndWrite,
};

// The group that may do what is needed with the folder or file at path
// when this user may not, only because the user is not one of its members
// (Linux: the group's write bit is set, the user is neither the owner nor a
// member); empty otherwise, and always on Windows, where a file's
// permissions are no owner-group-other triple.
QString groupLacked(const QString& path, Need need);

} // namespace platform
