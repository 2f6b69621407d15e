// A real database file in a temporary folder, made from the project's schema,
// with helpers to put users and entries in place and to read rows back
// directly through SQLite (bypassing the store under test).
#pragma once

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

class TempDatabase {
public:
    // Creates <temporary folder>/<fileName> from the schema.
    explicit TempDatabase(const QString& fileName = QStringLiteral("scrivlo.mdb"));

    const QString& path() const { return path_; }
    QString folder() const { return dir_.path(); }
    std::shared_ptr<store::Database> open() const;

    // Adds a user with the digest of the password, as the add-user screen does.
    void addUser(const QString& name, const QString& password) const;
    // Adds an entry with the subject and body scrambled, as the entry screen does.
    void addEntry(const QString& user, const QDate& date, const QString& subject, const QString& body) const;

    // Runs SQL directly through SQLite (with the program's collation registered).
    void exec(const QString& sql) const;
    // The first column of every row of a query; text as QString, Null as a null QVariant.
    std::vector<QVariant> column(const QString& sql, const std::vector<QVariant>& params = {}) const;
    QVariant scalar(const QString& sql, const std::vector<QVariant>& params = {}) const;
    qlonglong count(const QString& table) const;

private:
    QTemporaryDir dir_;
    QString path_;
};

} // namespace testing_support
