// SPDX-License-Identifier: GPL-3.0-or-later
// A simulated computer of the load run: one connection to the server and the
// actions a person takes on the screens, each one the statements the screens
// send for it. Two kinds, compared in the same run:
//   StoreComputer   the program's own store (store::Database, Recordset,
//                   Transaction), the statements and the order of the
//                   screens' handlers;
//   LibpqComputer   the same statements as the store sends them to the
//                   server, straight through libpq, each prepared once on the
//                   connection: the baseline, what the store adds nothing to.
// An action that fails throws (store::StoreError or std::runtime_error);
// one whose premise does not hold (no entry where the caller's log says
// there is one) throws too, since the driver counts it as an error.
#pragma once

#include <QDate>
#include <QString>

#include <memory>

namespace load {

// An entry as typed; the computer stores it the screens' way (scrambled).
struct Typed {
    QString subject;
    QString body;
};

class Computer {
public:
    virtual ~Computer() = default;
    // The log-in screen opened (Users counted), the user's row read and the
    // password checked, the journal key looked for, the main menu's table
    // opened. Throws when the user or the password is not found.
    virtual void signIn(const QString& user, const QString& password) = 0;
    // The main menu's "You have N scrivlo entries".
    virtual int count(const QString& user) = 0;
    // The entry screen's search of a picked date; whether it has an entry.
    virtual bool pickDate(const QString& user, const QDate& date) = 0;
    // Add, then Accept with the typed texts: the date must have no entry.
    virtual void add(const QString& user, const QDate& date, const Typed& typed) = 0;
    // Edit, then Accept: the date must have an entry.
    virtual void edit(const QString& user, const QDate& date, const Typed& typed) = 0;
    // Delete, answered Yes: the date must have an entry.
    virtual void remove(const QString& user, const QDate& date) = 0;
    // The find window's first slice for the word, newest entries first; the
    // number of entries read.
    virtual int find(const QString& user, const QString& word) = 0;
};

// A computer through the store on the server at uri (connected at once).
std::unique_ptr<Computer> storeComputer(const QString& uri);
// A computer through libpq on the server at uri (connected at once).
std::unique_ptr<Computer> libpqComputer(const QString& uri);

// The stored (scrambled) subject of a typed entry, as the check after the
// run expects to find it.
QString storedSubject(const Typed& typed);

} // namespace load
