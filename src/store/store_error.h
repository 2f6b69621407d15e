// SPDX-License-Identifier: GPL-3.0-or-later
// The one error type of the store. Every failure of the database file, of
// the database server or of a statement becomes a StoreError that says what went wrong in words a user can
// read, and which kind of failure it was, so that callers can report it and
// decide what to do next. The store never ends the program.
#pragma once

#include <QString>
#include <stdexcept>

namespace store {

enum class ErrorKind {
    NotFound,       // the file does not exist
    NotAFile,       // the path names a folder or something else that is not a file
    NotADatabase,   // the file is not a database at all
    Damaged,        // the file is a database, but damaged or cut short
    MissingTable,   // a table the program needs is not in the file
    MissingIndex,   // the PrimaryKey index is not in the file
    ReadOnly,       // the file, or the disk it is on, cannot be written
    Locked,         // another program holds the file
    DiskFull,       // the disk has no room left
    Duplicate,      // a row the file's indexes refuse (a name or date already taken)
    TooBig,         // a value too large for the store
    Statement,      // a statement the store does not understand
    NoCurrentRecord,// a read or change with no current row
    Usage,          // an operation in the wrong state (closed recordset, Update without AddNew)
    Io,             // any other failure to read or write the file
    Unreachable,    // the database server cannot be reached, or the connection to it was lost
    AccessDenied,   // the server refused the user name or password, or the user's rights
};

class StoreError : public std::runtime_error {
public:
    StoreError(ErrorKind kind, const QString& message)
        : std::runtime_error(message.toStdString()), kind_(kind), message_(message) {}

    ErrorKind kind() const { return kind_; }
    // A full sentence, without the file name, e.g. "The file is not a database."
    const QString& message() const { return message_; }

private:
    ErrorKind kind_;
    QString message_;
};

} // namespace store
