// SPDX-License-Identifier: GPL-3.0-or-later
// A recordset: the rows of a table or of a statement, with a current row that
// the caller moves, reads, changes and deletes.
//
// Counts follow the classic engine: a table opened by name knows its exact
// number of rows; a statement's count is 0 exactly when nothing matches, and
// otherwise the number of rows visited so far (1 right after opening, the
// full number after moveLast). moveLast counts with the engine rather than
// reading the rows, so counting a large result costs no memory.
#pragma once

#include "store/dialect.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace store {

namespace detail { class Engine; class RowCursor; struct Row; }

class Recordset {
public:
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    int recordCount() const;
    // True when no row is current: the recordset is empty, or moveNext went
    // past the last row.
    bool eof() const;

    void moveFirst();
    void moveLast();
    void moveNext();

    // The current row's value of a field (name in any letter case) or of the
    // n-th column; a Null value is a null QVariant.
    QVariant field(const QString& name) const;
    QVariant field(int index) const;
    const QStringList& fieldNames() const { return columns_; }

    // addNew() or edit(), then setField() for each value, then update().
    void addNew();
    void edit();
    void setField(const QString& name, const QVariant& value);
    void update();
    void cancelUpdate();
    // Removes the current row; moveNext() then makes the row after it current.
    void deleteCurrent();

    // Selects a named index of a table opened by name.
    void setIndex(const QString& name);
    const QString& index() const { return index_; }

    void close();
    bool isOpen() const;

private:
    friend class Database;
    enum class Kind { Table, Statement, Count };
    Recordset(std::shared_ptr<detail::Engine> engine, Kind kind, ParsedStatement statement);

    void requireOpen() const;
    void requireCurrent() const;
    void requireChangeable() const;
    bool fetchTableRow(int which);
    void takeRow(detail::Row& row);
    void startCursor();
    void lookAhead();
    void ensureLoaded() const;
    void reloadCurrent();
    int columnIndex(const QString& name) const;

    std::shared_ptr<detail::Engine> engine_;
    Kind kind_;
    ParsedStatement statement_;
    const QStringList& columns_ = statement_.columns;
    QString index_;

    // A statement's cursor. It stands on the row after the current one
    // (aheadRow_), so that a statement whose rows have all been read holds no
    // lock on the file; a table is read one row at a time by row number and
    // holds none at all.
    std::unique_ptr<detail::RowCursor> cursor_;
    std::unique_ptr<detail::Row> aheadRow_;
    bool ahead_ = false;

    bool hasCurrent_ = false;
    bool deleted_ = false;        // the current row was deleted
    // The current row; after moveLast it is read only when first needed.
    mutable bool loaded_ = false;
    mutable qint64 rowid_ = 0;
    mutable std::vector<QVariant> values_;
    qint64 position_ = -1;        // 0-based position of the current row
    qint64 visited_ = 0;
    std::optional<qint64> fullCount_;

    enum class Pending { None, Add, Edit } pending_ = Pending::None;
    std::map<QString, QVariant> buffer_;  // canonical column -> value
    bool closed_ = false;
};

} // namespace store
