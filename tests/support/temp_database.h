// SPDX-License-Identifier: GPL-3.0-or-later
// A real database file in a temporary folder, made from the project's schema,
// with helpers to put users and entries in place and to read rows back
// directly through SQLite (bypassing the store under test).
#pragma once

#include "test_journal.h"

#include <QDate>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <memory>
#include <vector>

namespace store { class Database; }

namespace testing_support {

QString schemaPath();
QString schemaText();

class TempDatabase : public TestJournal {
public:
    // Creates <temporary folder>/<fileName> from the schema.
    explicit TempDatabase(const QString& fileName = QStringLiteral("scrivlo.mdb"));

    EngineKind kind() const override { return EngineKind::File; }
    QString source() const override { return path_; }
    const QString& path() const { return path_; }
    QString folder() const { return dir_.path(); }
    std::shared_ptr<store::Database> open() const override;

    // Runs SQL directly through SQLite (with the program's collation registered).
    void exec(const QString& sql) const override;
    // The first column of every row of a query; text as QString, Null as a null QVariant.
    std::vector<QVariant> column(const QString& sql, const std::vector<QVariant>& params = {}) const override;

private:
    QTemporaryDir dir_;
    QString path_;
};

} // namespace testing_support
