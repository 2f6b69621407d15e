// SPDX-License-Identifier: GPL-3.0-or-later
// Recordset: cursor, counts, field access and row changes; see recordset.h.
//
// Written once for every engine: the engine hands out rows (each with its
// row number) and changes rows by their number; everything the screens rely
// on (counts, moves, Null, addNew/edit/update, Delete then MoveNext) is here.
//
// A statement's rows come from the engine's cursor, kept one row ahead of the
// current row so that a statement whose rows have all been read holds nothing
// open. Changes go through the row number of the current row; the cursor goes
// on with the rows after a deleted one.
//
// A table opened by name is read one row at a time in row-number order
// ("the first row after the current one"), so a table recordset that is left
// open never keeps other programs from writing. Its count is taken afresh
// when asked.
#include "store/recordset.h"

#include "store/dialect.h"
#include "store/engine.h"
#include "store/store_error.h"

namespace store {

using detail::Row;
using detail::TableRow;

namespace {

[[noreturn]] void noCurrentRecord()
{
    throw StoreError(ErrorKind::NoCurrentRecord, QStringLiteral("There is no current record."));
}

[[noreturn]] void notChangeable()
{
    throw StoreError(ErrorKind::Usage, QStringLiteral("A count cannot be changed."));
}
} // namespace

Recordset::Recordset(std::shared_ptr<detail::Engine> engine, Kind kind, ParsedStatement statement)
    : engine_(std::move(engine)), kind_(kind), statement_(std::move(statement))
{
    switch (kind_) {
    case Kind::Table:
        fetchTableRow(int(TableRow::First));
        break;
    case Kind::Statement:
        startCursor();
        break;
    case Kind::Count:
        values_ = {QVariant(engine_->count(statement_))};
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

void Recordset::requireOpen() const
{
    if (closed_)
        throw StoreError(ErrorKind::Usage, QStringLiteral("The recordset has been closed."));
    engine_->requireOpen();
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

void Recordset::takeRow(Row& row)
{
    Q_ASSERT_X(row.values.size() == size_t(columns_.size()), "Recordset::takeRow", "one value for each column");
    rowid_ = row.rowid;
    values_.swap(row.values);
    loaded_ = true;
}

// Table recordsets: one query per move. Returns false (no current row) when
// there is no such row.
bool Recordset::fetchTableRow(int which)
{
    auto row = engine_->tableRow(statement_.table, columns_, TableRow(which), rowid_);
    deleted_ = false;
    if (!row) {
        hasCurrent_ = false;
        loaded_ = false;
        return false;
    }
    takeRow(*row);
    hasCurrent_ = true;
    return true;
}

// Statement recordsets: (re)starts the cursor on the first row.
void Recordset::startCursor()
{
    if (!cursor_) {
        cursor_ = engine_->openCursor(statement_);
        aheadRow_ = std::make_unique<Row>();
    } else {
        cursor_->restart();
    }
    ahead_ = false;
    deleted_ = false;
    if (!cursor_->next(*aheadRow_)) {
        hasCurrent_ = false;
        loaded_ = false;
        return;
    }
    takeRow(*aheadRow_);
    hasCurrent_ = true;
    position_ = 0;
    visited_ = std::max<qint64>(visited_, 1);
    lookAhead();
}

void Recordset::lookAhead()
{
    ahead_ = cursor_->next(*aheadRow_);
}

// The row made current by moveLast is read when it is first used.
void Recordset::ensureLoaded() const
{
    if (loaded_ || !hasCurrent_ || deleted_)
        return;
    auto row = engine_->rowAt(statement_, position_);
    if (!row)
        throw StoreError(ErrorKind::NoCurrentRecord,
                         QStringLiteral("The current record is no longer there; another program may have deleted it."));
    Q_ASSERT_X(row->values.size() == size_t(columns_.size()), "Recordset::ensureLoaded", "one value for each column");
    rowid_ = row->rowid;
    values_ = std::move(row->values);
    loaded_ = true;
}

// Reads the current row again after it was changed, so that it shows what
// the database holds.
void Recordset::reloadCurrent()
{
    if (auto row = engine_->rowById(statement_.table, columns_, rowid_))
        takeRow(*row);
}

int Recordset::recordCount() const
{
    requireOpen();
    if (kind_ == Kind::Table)
        return int(engine_->count(statement_));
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
        fetchTableRow(int(TableRow::First));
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
        fetchTableRow(int(TableRow::Last));
        break;
    case Kind::Statement: {
        const qint64 total = engine_->count(statement_);
        cursor_->stop();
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
        fetchTableRow(int(TableRow::After));
        break;
    case Kind::Statement:
        if (!ahead_) {
            hasCurrent_ = false;
            loaded_ = false;
            deleted_ = false;
            break;
        }
        takeRow(*aheadRow_);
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
    if (engine_->beforeWrite)
        engine_->beforeWrite(pending_ == Pending::Add ? "insert" : "update");
    QStringList names;
    std::vector<const QVariant*> values;
    for (const auto& [k, v] : buffer_) {
        names << k;
        values.push_back(&v);
    }
    if (pending_ == Pending::Add) {
        engine_->insert(statement_.table, names, values);
    } else if (!names.isEmpty()) {
        const bool inTransaction = engine_->inTransaction();
        if (engine_->update(statement_.table, names, values, rowid_) != 1)
            throw StoreError(ErrorKind::NoCurrentRecord,
                             QStringLiteral("The row was removed by another program before it could be changed."));
        try {
            reloadCurrent();
        } catch (const StoreError&) {
            // Outside a transaction the change is saved by now, and reading
            // it back only refreshes the current row: should that read fail
            // (a disk error), the row shows the values just written, so that
            // a saved change is never reported as failed. Inside one, the
            // failure may have ended the transaction and is passed on.
            if (inTransaction || !engine_->isOpen())
                throw;
            for (const auto& [k, v] : buffer_)
                if (const qsizetype i = columns_.indexOf(k); i >= 0 && size_t(i) < values_.size())
                    values_[size_t(i)] = v;
        }
    }
    cancelUpdate();
}

void Recordset::deleteCurrent()
{
    requireCurrent();
    requireChangeable();
    ensureLoaded();
    cancelUpdate();
    if (engine_->beforeWrite)
        engine_->beforeWrite("delete");
    if (engine_->remove(statement_.table, rowid_) != 1)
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
    const auto found = engine_->findIndex(statement_.table, name);
    if (!found)
        throw StoreError(ErrorKind::MissingIndex,
                         QStringLiteral("The table \"%1\" has no index \"%2\".").arg(statement_.table, name));
    index_ = *found;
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
    return !closed_ && engine_->isOpen();
}

} // namespace store
