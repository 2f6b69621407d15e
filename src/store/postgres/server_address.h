// SPDX-License-Identifier: GPL-3.0-or-later
// What the program and scrivlo-admin must know about a server address before
// they connect to it or show it, and how a connection travels once made.
//
// An address is a libpq connection string: a postgresql:// URI or key=value
// pairs. It is read with libpq's own parser (PQconninfoParse), exactly as
// libpq reads it when it connects, never by matching text: a password hides
// in many spellings (journal:pa?ss@ in a URI, ?%70assword= in its query).
//
// A password never belongs in an address: scrivlo.conf is readable by every
// user of the computer, and so is every program's command line. An address
// that holds one is refused, and no message ever shows a password.
#pragma once

#include <QString>
#include <functional>

namespace store {

// True when libpq reads a password in the address: user:password@ in a URI,
// a password parameter of a URI in any spelling that libpq decodes, a
// password= pair, or any of these in a dbname that is itself a connection
// string. False for an address that libpq cannot read (see
// serverAddressProblem).
bool serverAddressHoldsPassword(const QString& address);

// Why libpq cannot read the address, in libpq's words, with every quoted
// piece of the address left out unless it stands where an option's name
// stands (a piece that libpq could not read may be a password); empty text
// when libpq reads it.
QString serverAddressProblem(const QString& address);

// The address for messages and Database::path(): as written when it holds no
// password; otherwise the parts libpq reads in it, without the password, as
// key=value pairs. An address that libpq cannot read is not shown: it may
// hold a password where libpq could not tell.
QString printableServerAddress(const QString& address);

// Says that a password is not kept in a server address, and where it is kept
// instead: each person's own password file, or a service plus that file.
QString passwordInAddressAdvice();

// How a connection to a server travels.
struct ServerLink {
    QString host;            // the host name connected to, or the folder of a Unix socket
    QString address;         // the numeric address connected to; empty for a Unix socket
    bool encrypted = false;  // TLS (or GSSAPI encryption) in use
};

// True when the server is on this computer: reached through a Unix socket,
// or at an address of the loopback (127.0.0.0/8, ::1), or, when no address
// is known, by the name localhost or a loopback address as its host name.
// Any other address counts as another computer, even one of this computer's
// own network addresses: what reaches it could also reach a network.
bool isServerOnThisComputer(const QString& host, const QString& address);

// The decision the program uses: isServerOnThisComputer. The tests' servers
// listen on the loopback only, so a test replaces it to play a server on
// another computer.
std::function<bool(const QString& host, const QString& address)>& serverOnThisComputerFunction();

} // namespace store
