// Recordset: cursor, counts, field access and row changes; see recordset.h.
//
// The cursor is a live SQLite statement "SELECT rowid, <fields> FROM <table>
// WHERE <condition>" that moveNext steps. Changes go through the rowid of the
// current row. SQLite allows the current row to be deleted or changed while
// the cursor stands on it, and then steps on to the following row, which is
// what the classic "Delete then MoveNext" loop relies on.
#include "store/recordset.h"

#include "store/connection.h"
#include "store/dialect.h"
#include "store/store_error.h"

namespace store {

using detail::Statement;

namespace {
QString quoted(const QString& identifier)
{
    return u'"' + QString(identifier).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

[[noreturn]] void noCurrentRecord()
{
    throw StoreError(ErrorKind::NoCurrentRecord, QStringLiteral("There is no current record."));
}
} // namespace

Recordset::Recordset(std::shared_ptr<detail::Connection> conn, Kind kind, const Translation& t)
    : conn_(std::move(conn)), kind_(kind), table_(t.table), columns_(t.columns), whereSql_(t.whereSql), params_(t.params)
{
    QString sql;
    const QString where = whereSql_.isEmpty() ? QString() : QStringLiteral(" WHERE ") + whereSql_;
    if (kind_ == Kind::Count) {
        sql = QStringLiteral("SELECT 0, count(*) FROM %1%2").arg(quoted(table_), where);
    } else {
        QStringList cols;
        for (const QString& c : columns_)
            cols << quoted(c);
        sql = QStringLiteral("SELECT rowid, %1 FROM %2%3").arg(cols.join(QStringLiteral(", ")), quoted(table_), where);
    }
    cursor_ = std::make_unique<Statement>(*conn_, sql);
    bindParams(*cursor_, 1);
    if (kind_ == Kind::Table)
        fullCount_ = countAll();
    if (cursor_->step(QStringLiteral("reading the first row"))) {
        loadCurrentFromCursor();
        position_ = 0;
        visited_ = 1;
        eof_ = false;
        cursorLive_ = true;
    }
}

Recordset::~Recordset() = default;

void Recordset::bindParams(Statement& st, int first) const
{
    for (size_t i = 0; i < params_.size(); ++i)
        st.bind(first + int(i), params_[i]);
}

void Recordset::requireOpen() const
{
    if (closed_)
        throw StoreError(ErrorKind::Usage, QStringLiteral("The recordset has been closed."));
    conn_->requireOpen();
}

void Recordset::requireCurrent() const
{
    requireOpen();
    if (!hasCurrent_ || deleted_)
        noCurrentRecord();
}

void Recordset::loadCurrentFromCursor()
{
    sqlite3_stmt* st = cursor_->get();
    rowid_ = sqlite3_column_int64(st, 0);
    values_.clear();
    for (int i = 0; i < columns_.size(); ++i)
        values_.push_back(detail::columnValue(st, i + 1));
    hasCurrent_ = true;
    deleted_ = false;
}

qint64 Recordset::countAll()
{
    const QString where = whereSql_.isEmpty() ? QString() : QStringLiteral(" WHERE ") + whereSql_;
    Statement count(*conn_, QStringLiteral("SELECT count(*) FROM %1%2").arg(quoted(table_), where));
    bindParams(count, 1);
    count.step(QStringLiteral("counting rows"));
    return sqlite3_column_int64(count.get(), 0);
}

// Makes the row at a 0-based offset current with a query of its own; the
// cursor is left behind, so a following moveNext finds the end.
void Recordset::fetchRowAt(qint64 offset)
{
    QStringList cols;
    for (const QString& c : columns_)
        cols << quoted(c);
    const QString where = whereSql_.isEmpty() ? QString() : QStringLiteral(" WHERE ") + whereSql_;
    const int n = int(params_.size());
    Statement st(*conn_, QStringLiteral("SELECT rowid, %1 FROM %2%3 LIMIT 1 OFFSET ?%4")
                             .arg(cols.join(QStringLiteral(", ")), quoted(table_), where)
                             .arg(n + 1));
    bindParams(st, 1);
    st.bind(n + 1, QVariant(qlonglong(offset)));
    if (!st.step(QStringLiteral("moving to a row")))
        noCurrentRecord();
    rowid_ = sqlite3_column_int64(st.get(), 0);
    values_.clear();
    for (int i = 0; i < columns_.size(); ++i)
        values_.push_back(detail::columnValue(st.get(), i + 1));
    hasCurrent_ = true;
    deleted_ = false;
    cursor_->reset();
    cursorLive_ = false;
}

int Recordset::recordCount() const
{
    requireOpen();
    if (fullCount_)
        return int(*fullCount_);
    return int(visited_);
}

bool Recordset::eof() const
{
    return eof_;
}

void Recordset::moveFirst()
{
    requireOpen();
    cancelUpdate();
    cursor_->reset();
    cursorLive_ = false;
    if (!cursor_->step(QStringLiteral("moving to the first row"))) {
        hasCurrent_ = false;
        eof_ = true;
        noCurrentRecord();
    }
    loadCurrentFromCursor();
    cursorLive_ = true;
    eof_ = false;
    position_ = 0;
    visited_ = std::max<qint64>(visited_, 1);
}

void Recordset::moveLast()
{
    requireOpen();
    cancelUpdate();
    const qint64 total = countAll();
    if (total == 0) {
        hasCurrent_ = false;
        eof_ = true;
        noCurrentRecord();
    }
    fetchRowAt(total - 1);
    eof_ = false;
    position_ = total - 1;
    visited_ = total;
    fullCount_ = total;
}

void Recordset::moveNext()
{
    requireOpen();
    if (eof_)
        noCurrentRecord();
    cancelUpdate();
    if (cursorLive_ && cursor_->step(QStringLiteral("moving to the next row"))) {
        loadCurrentFromCursor();
        ++position_;
        visited_ = std::max(visited_, position_ + 1);
        return;
    }
    cursorLive_ = false;
    hasCurrent_ = false;
    eof_ = true;
}

int Recordset::columnIndex(const QString& name) const
{
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    throw StoreError(ErrorKind::Usage, QStringLiteral("The field \"%1\" is not part of this recordset.").arg(name));
}

QVariant Recordset::field(const QString& name) const
{
    const int i = columnIndex(name);
    requireCurrent();
    return values_[i];
}

QVariant Recordset::field(int index) const
{
    if (index < 0 || index >= columns_.size())
        throw StoreError(ErrorKind::Usage, QStringLiteral("The recordset has no field number %1.").arg(index));
    requireCurrent();
    return values_[index];
}

void Recordset::addNew()
{
    requireOpen();
    if (kind_ == Kind::Count)
        throw StoreError(ErrorKind::Usage, QStringLiteral("A count cannot be changed."));
    buffer_.clear();
    pending_ = Pending::Add;
}

void Recordset::edit()
{
    requireCurrent();
    if (kind_ == Kind::Count)
        throw StoreError(ErrorKind::Usage, QStringLiteral("A count cannot be changed."));
    buffer_.clear();
    pending_ = Pending::Edit;
}

void Recordset::setField(const QString& name, const QVariant& value)
{
    requireOpen();
    if (pending_ == Pending::None)
        throw StoreError(ErrorKind::Usage, QStringLiteral("A field can only be set after addNew or edit."));
    buffer_[columns_[columnIndex(name)]] = value;
}

void Recordset::cancelUpdate()
{
    pending_ = Pending::None;
    buffer_.clear();
}

void Recordset::update()
{
    requireOpen();
    if (pending_ == Pending::None)
        throw StoreError(ErrorKind::Usage, QStringLiteral("There is no new or edited row to save."));
    if (conn_->beforeWrite)
        conn_->beforeWrite(pending_ == Pending::Add ? "insert" : "update");
    QStringList names;
    std::vector<QVariant> values;
    for (const auto& [k, v] : buffer_) {
        names << quoted(k);
        values.push_back(v);
    }
    if (pending_ == Pending::Add) {
        QStringList marks;
        for (int i = 1; i <= names.size(); ++i)
            marks << QStringLiteral("?%1").arg(i);
        const QString sql = names.isEmpty()
                                ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoted(table_))
                                : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                      .arg(quoted(table_), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        Statement st(*conn_, sql);
        for (size_t i = 0; i < values.size(); ++i)
            st.bind(int(i) + 1, values[i]);
        st.step(QStringLiteral("adding a row"));
        if (kind_ == Kind::Table && fullCount_)
            ++*fullCount_;
    } else {
        requireCurrent();
        if (!names.isEmpty()) {
            QStringList sets;
            for (int i = 0; i < names.size(); ++i)
                sets << QStringLiteral("%1 = ?%2").arg(names[i]).arg(i + 1);
            Statement st(*conn_, QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?%3")
                                     .arg(quoted(table_), sets.join(QStringLiteral(", ")))
                                     .arg(names.size() + 1));
            for (size_t i = 0; i < values.size(); ++i)
                st.bind(int(i) + 1, values[i]);
            st.bind(names.size() + 1, QVariant(qlonglong(rowid_)));
            st.step(QStringLiteral("changing a row"));
            if (sqlite3_changes(conn_->db) != 1)
                throw StoreError(ErrorKind::NoCurrentRecord,
                                 QStringLiteral("The row was removed by another program before it could be changed."));
            // The current row shows what was stored.
            for (const auto& [k, v] : buffer_)
                values_[columnIndex(k)] = v;
        }
    }
    cancelUpdate();
}

void Recordset::deleteCurrent()
{
    requireCurrent();
    if (kind_ == Kind::Count)
        throw StoreError(ErrorKind::Usage, QStringLiteral("A count cannot be changed."));
    cancelUpdate();
    if (conn_->beforeWrite)
        conn_->beforeWrite("delete");
    Statement st(*conn_, QStringLiteral("DELETE FROM %1 WHERE rowid = ?1").arg(quoted(table_)));
    st.bind(1, QVariant(qlonglong(rowid_)));
    st.step(QStringLiteral("deleting a row"));
    if (sqlite3_changes(conn_->db) != 1)
        throw StoreError(ErrorKind::NoCurrentRecord,
                         QStringLiteral("The row was removed by another program before it could be deleted."));
    deleted_ = true;
    if (fullCount_)
        --*fullCount_;
    else if (visited_ > 0)
        --visited_;
    if (position_ > 0)
        --position_;
}

void Recordset::setIndex(const QString& name)
{
    requireOpen();
    if (kind_ != Kind::Table)
        throw StoreError(ErrorKind::Usage, QStringLiteral("An index can only be chosen on a table opened by name."));
    Statement idx(*conn_, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND name = ?1 COLLATE NOCASE "
                                         "AND tbl_name = ?2 COLLATE NOCASE"));
    idx.bind(1, name);
    idx.bind(2, table_);
    if (!idx.step(QStringLiteral("looking for an index")))
        throw StoreError(ErrorKind::MissingIndex, QStringLiteral("The table \"%1\" has no index \"%2\".").arg(table_, name));
    index_ = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(idx.get(), 0)));
}

void Recordset::close()
{
    cursor_.reset();
    closed_ = true;
    hasCurrent_ = false;
    eof_ = true;
}

bool Recordset::isOpen() const
{
    return !closed_ && conn_->isOpen();
}

} // namespace store
