// Recordset: cursor, counts, field access and row changes; see recordset.h.
//
// A statement's rows come from one live SQLite statement
// "SELECT rowid, <fields> FROM <table> WHERE <condition>" that is kept one row
// ahead of the current row: when it runs out it is reset at once, which ends
// its read of the file. Changes go through the rowid of the current row.
// SQLite allows the current or an earlier row of a running statement to be
// deleted or changed, and the statement then goes on with the rows after it,
// which is what the classic "Delete then MoveNext" loop relies on.
//
// A table opened by name is read one row at a time in rowid order
// ("WHERE rowid > current"), so a table recordset that is left open never
// keeps other programs from writing. Its count is taken afresh when asked.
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

[[noreturn]] void notChangeable()
{
    throw StoreError(ErrorKind::Usage, QStringLiteral("A count cannot be changed."));
}
} // namespace

Recordset::Recordset(std::shared_ptr<detail::Connection> conn, Kind kind, const Translation& t)
    : conn_(std::move(conn)), kind_(kind), table_(t.table), columns_(t.columns), whereSql_(t.whereSql), params_(t.params)
{
    switch (kind_) {
    case Kind::Table:
        fetchTableRow(QStringLiteral(" ORDER BY rowid LIMIT 1"), false);
        break;
    case Kind::Statement:
        startCursor();
        break;
    case Kind::Count:
        values_ = {QVariant(countAll())};
        rowid_ = 0;
        loaded_ = true;
        hasCurrent_ = true;
        position_ = 0;
        visited_ = 1;
        fullCount_ = 1;
        break;
    }
}

Recordset::~Recordset() = default;

QString Recordset::columnList() const
{
    if (columnList_.isEmpty()) {
        QString cols = QStringLiteral("rowid");
        for (const QString& c : columns_) {
            cols += QStringLiteral(", ");
            cols += quoted(c);
        }
        columnList_ = cols;
    }
    return columnList_;
}

QString Recordset::whereClause() const
{
    return whereSql_.isEmpty() ? QString() : QStringLiteral(" WHERE ") + whereSql_;
}

void Recordset::bindParams(Statement& st) const
{
    for (size_t i = 0; i < params_.size(); ++i)
        st.bind(int(i) + 1, params_[i]);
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

void Recordset::requireChangeable() const
{
    if (kind_ == Kind::Count)
        notChangeable();
}

// Copies the statement's row (rowid first) into the current row.
void Recordset::takeRow(Statement& st) const
{
    sqlite3_stmt* s = st.get();
    rowid_ = sqlite3_column_int64(s, 0);
    values_.clear();
    values_.reserve(size_t(columns_.size()));
    for (int i = 0; i < columns_.size(); ++i)
        values_.push_back(detail::columnValue(s, i + 1));
    loaded_ = true;
}

// Table recordsets: one query per move. Returns false (no current row) when
// there is no such row.
bool Recordset::fetchTableRow(const QString& sqlTail, bool afterCurrent)
{
    const QString where = afterCurrent ? QStringLiteral(" WHERE rowid > ?1") : QString();
    Statement st(*conn_, QStringLiteral("SELECT %1 FROM %2%3%4").arg(columnList(), quoted(table_), where, sqlTail));
    if (afterCurrent)
        st.bind(1, QVariant(qlonglong(rowid_)));
    deleted_ = false;
    if (!st.step(QStringLiteral("reading a row"))) {
        hasCurrent_ = false;
        loaded_ = false;
        return false;
    }
    takeRow(st);
    hasCurrent_ = true;
    return true;
}

// Statement recordsets: (re)starts the cursor on the first row.
void Recordset::startCursor()
{
    if (!cursor_) {
        cursor_ = std::make_unique<Statement>(*conn_, QStringLiteral("SELECT ") + columnList() + QStringLiteral(" FROM ") +
                                                          quoted(table_) + whereClause());
        bindParams(*cursor_);
    } else {
        cursor_->reset();
    }
    ahead_ = false;
    deleted_ = false;
    if (!cursor_->step(QStringLiteral("reading the first row"))) {
        cursor_->reset();
        hasCurrent_ = false;
        loaded_ = false;
        return;
    }
    takeRow(*cursor_);
    hasCurrent_ = true;
    position_ = 0;
    visited_ = std::max<qint64>(visited_, 1);
    lookAhead();
}

void Recordset::lookAhead()
{
    ahead_ = cursor_->step(QStringLiteral("reading the next row"));
    if (!ahead_)
        cursor_->reset();
}

// The row made current by moveLast is read when it is first used.
void Recordset::ensureLoaded() const
{
    if (loaded_ || !hasCurrent_ || deleted_)
        return;
    const int n = int(params_.size());
    Statement st(*conn_, QStringLiteral("SELECT %1 FROM %2%3 LIMIT 1 OFFSET ?%4")
                             .arg(columnList(), quoted(table_), whereClause())
                             .arg(n + 1));
    bindParams(st);
    st.bind(n + 1, QVariant(qlonglong(position_)));
    if (!st.step(QStringLiteral("reading a row")))
        throw StoreError(ErrorKind::NoCurrentRecord,
                         QStringLiteral("The current record is no longer there; another program may have deleted it."));
    takeRow(st);
}

// Reads the current row again after it was changed, so that it shows what
// the file holds.
void Recordset::reloadCurrent()
{
    Statement st(*conn_, QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?1").arg(columnList(), quoted(table_)));
    st.bind(1, QVariant(qlonglong(rowid_)));
    if (st.step(QStringLiteral("reading a row")))
        takeRow(st);
}

qint64 Recordset::countAll() const
{
    Statement count(*conn_, QStringLiteral("SELECT count(*) FROM %1%2").arg(quoted(table_), whereClause()));
    bindParams(count);
    count.step(QStringLiteral("counting rows"));
    return sqlite3_column_int64(count.get(), 0);
}

int Recordset::recordCount() const
{
    requireOpen();
    if (kind_ == Kind::Table)
        return int(countAll());
    if (fullCount_)
        return int(*fullCount_);
    return int(visited_);
}

bool Recordset::eof() const
{
    return !hasCurrent_;
}

void Recordset::moveFirst()
{
    requireOpen();
    cancelUpdate();
    switch (kind_) {
    case Kind::Table:
        fetchTableRow(QStringLiteral(" ORDER BY rowid LIMIT 1"), false);
        break;
    case Kind::Statement:
        startCursor();
        break;
    case Kind::Count:
        hasCurrent_ = true;
        break;
    }
    if (!hasCurrent_)
        noCurrentRecord();
}

void Recordset::moveLast()
{
    requireOpen();
    cancelUpdate();
    switch (kind_) {
    case Kind::Table:
        fetchTableRow(QStringLiteral(" ORDER BY rowid DESC LIMIT 1"), false);
        break;
    case Kind::Statement: {
        const qint64 total = countAll();
        cursor_->reset();
        ahead_ = false;
        deleted_ = false;
        loaded_ = false;
        hasCurrent_ = total > 0;
        if (hasCurrent_) {
            position_ = total - 1;
            visited_ = total;
        }
        fullCount_ = total;
        break;
    }
    case Kind::Count:
        hasCurrent_ = true;
        break;
    }
    if (!hasCurrent_)
        noCurrentRecord();
}

void Recordset::moveNext()
{
    requireOpen();
    if (!hasCurrent_)
        noCurrentRecord();
    cancelUpdate();
    switch (kind_) {
    case Kind::Table:
        fetchTableRow(QStringLiteral(" ORDER BY rowid LIMIT 1"), true);
        break;
    case Kind::Statement:
        if (!ahead_) {
            hasCurrent_ = false;
            loaded_ = false;
            deleted_ = false;
            break;
        }
        takeRow(*cursor_);
        deleted_ = false;
        ++position_;
        visited_ = std::max(visited_, position_ + 1);
        lookAhead();
        break;
    case Kind::Count:
        hasCurrent_ = false;
        break;
    }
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
    ensureLoaded();
    return values_[size_t(i)];
}

QVariant Recordset::field(int index) const
{
    if (index < 0 || index >= columns_.size())
        throw StoreError(ErrorKind::Usage, QStringLiteral("The recordset has no field number %1.").arg(index));
    requireCurrent();
    ensureLoaded();
    return values_[size_t(index)];
}

void Recordset::addNew()
{
    requireOpen();
    requireChangeable();
    buffer_.clear();
    pending_ = Pending::Add;
}

void Recordset::edit()
{
    requireCurrent();
    requireChangeable();
    ensureLoaded();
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
    if (pending_ == Pending::Edit)
        requireCurrent();
    if (conn_->beforeWrite)
        conn_->beforeWrite(pending_ == Pending::Add ? "insert" : "update");
    QStringList names;
    std::vector<const QVariant*> values;
    for (const auto& [k, v] : buffer_) {
        names << quoted(k);
        values.push_back(&v);
    }
    if (pending_ == Pending::Add) {
        QString sql;
        if (names.isEmpty()) {
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoted(table_));
        } else {
            QStringList marks;
            for (int i = 1; i <= names.size(); ++i)
                marks << QStringLiteral("?%1").arg(i);
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(quoted(table_), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        }
        Statement st(*conn_, sql);
        for (size_t i = 0; i < values.size(); ++i)
            st.bind(int(i) + 1, *values[i]);
        st.step(QStringLiteral("adding a row"));
    } else if (!names.isEmpty()) {
        QStringList sets;
        for (int i = 0; i < names.size(); ++i)
            sets << QStringLiteral("%1 = ?%2").arg(names[i]).arg(i + 1);
        Statement st(*conn_, QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?%3")
                                 .arg(quoted(table_), sets.join(QStringLiteral(", ")))
                                 .arg(names.size() + 1));
        for (size_t i = 0; i < values.size(); ++i)
            st.bind(int(i) + 1, *values[i]);
        st.bind(int(names.size()) + 1, QVariant(qlonglong(rowid_)));
        st.step(QStringLiteral("changing a row"));
        if (sqlite3_changes(conn_->db) != 1)
            throw StoreError(ErrorKind::NoCurrentRecord,
                             QStringLiteral("The row was removed by another program before it could be changed."));
        reloadCurrent();
    }
    cancelUpdate();
}

void Recordset::deleteCurrent()
{
    requireCurrent();
    requireChangeable();
    ensureLoaded();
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
    if (kind_ == Kind::Statement) {
        // The rows after this one move up by one place.
        if (fullCount_)
            --*fullCount_;
        // While rows are still ahead the count stays above 0: it is 0 only
        // when nothing matches.
        visited_ = std::max<qint64>(visited_ - 1, ahead_ ? 1 : 0);
        --position_;
    }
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
    ahead_ = false;
    closed_ = true;
    hasCurrent_ = false;
    cancelUpdate();
}

bool Recordset::isOpen() const
{
    return !closed_ && conn_->isOpen();
}

} // namespace store
