-- SPDX-License-Identifier: GPL-3.0-or-later
-- The Scrivlo database: one file shared by every user of the computer.
--
-- Users holds one row per user: the name exactly as typed when the user was
-- added, and the password digest (32 hexadecimal digits). Entry holds one row
-- per user and date: the owner, the calendar date at midnight, and the subject
-- and body, both scrambled.
--
-- ANSI_NOCASE is the program's own collation: names compare without regard to
-- letter case for every letter of the Windows-1252 code page (Émile = émile).
-- The program registers it on every connection, and every comparison of a
-- name that it makes names the collation. The collation stands on the indexes
-- only, not on the columns, so that any SQLite tool can still read the tables.
--
-- PrimaryKey keeps the one-entry-per-user-and-date rule in the file itself, so
-- that it holds even when two programs share the file; UsersByName does the
-- same for the rule that user names are unique whatever their letter case.
--
-- JournalKeys holds, for each user whose journal is encrypted, that user's
-- random journal key twice: wrapped by a key derived from the password, and
-- wrapped by the recovery key, both as printable text; the Password of such
-- a user holds, instead of a digest, a marker that no digest can equal. Users
-- who never asked for encryption have no row. JournalKeysByName keeps one row
-- per user, names compared as in UsersByName. A file made before this table
-- existed gets it from "scrivlo-admin upgrade".

CREATE TABLE Users (
    Username TEXT,
    Password TEXT
);

CREATE UNIQUE INDEX UsersByName ON Users (Username COLLATE ANSI_NOCASE);

CREATE TABLE Entry (
    Username TEXT,
    "Date"   DATETIME,
    Subject  TEXT,
    Entry    TEXT
);

CREATE UNIQUE INDEX PrimaryKey ON Entry (Username COLLATE ANSI_NOCASE, "Date");

CREATE TABLE JournalKeys (
    Username    TEXT,
    PasswordKey TEXT,
    RecoveryKey TEXT
);

CREATE UNIQUE INDEX JournalKeysByName ON JournalKeys (Username COLLATE ANSI_NOCASE);

-- EntryCounts holds each user's number of entries, kept by the triggers below
-- whoever writes Entry, so that the main menu reads a user's count at once
-- instead of counting the rows, which takes longer the more entries the user
-- has. A row counts the entries whose owner matches its name in any letter
-- case, as the program's own comparison of names does. A file made before
-- this table existed has none; the program then counts the rows.
CREATE TABLE EntryCounts (
    Username TEXT,
    Entries  INTEGER
);

CREATE UNIQUE INDEX EntryCountsByName ON EntryCounts (Username COLLATE ANSI_NOCASE);

CREATE TRIGGER EntryCountsOnInsert AFTER INSERT ON Entry WHEN new.Username IS NOT NULL
BEGIN
    INSERT INTO EntryCounts (Username, Entries) VALUES (new.Username, 1)
        ON CONFLICT (Username COLLATE ANSI_NOCASE) DO UPDATE SET Entries = Entries + 1;
END;

CREATE TRIGGER EntryCountsOnDelete AFTER DELETE ON Entry WHEN old.Username IS NOT NULL
BEGIN
    UPDATE EntryCounts SET Entries = Entries - 1 WHERE Username = old.Username COLLATE ANSI_NOCASE;
END;

CREATE TRIGGER EntryCountsOnOwnerChange AFTER UPDATE OF Username ON Entry
BEGIN
    UPDATE EntryCounts SET Entries = Entries - 1
        WHERE old.Username IS NOT NULL AND Username = old.Username COLLATE ANSI_NOCASE;
    INSERT INTO EntryCounts (Username, Entries) SELECT new.Username, 1 WHERE new.Username IS NOT NULL
        ON CONFLICT (Username COLLATE ANSI_NOCASE) DO UPDATE SET Entries = Entries + 1;
END;
