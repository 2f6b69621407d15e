// SPDX-License-Identifier: GPL-3.0-or-later
// The SQL of every statement the store runs on rows, written once for both
// engines. An engine differs only in how it writes a parameter (SQLite's ?1,
// PostgreSQL's $1), in how it compares text without regard to letter case
// (its own collation or function), in whether a table has an order of its
// own, and in how many values it takes in one INSERT. Identifiers are quoted
// the SQL way ("name", a quote inside doubled) on both.
//
// Every row read starts with its row number, the column rowid, followed by
// the columns asked for. Parameters are numbered from 1 in the order that
// each function names.
//
// A new statement shape is one more function here, and one more method of
// Engine (engine.h) that runs it.
#pragma once

#include "store/dialect.h"

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace store::detail {

// Two statements of one shape: the same table, columns, order and conditions
// (field, LCase, comparison and kind of literal), whatever their literals.
// An engine makes the same SQL of both.
bool sameShape(const ParsedStatement& a, const ParsedStatement& b);

// SQL texts that an engine made from statements, kept by shape. The screens
// open a few shapes of statement over and over with other literals, and
// finding a shape again costs less than making its text anew.
class ShapeTexts {
public:
    template <typename Make>
    const QString& text(const ParsedStatement& s, Make make)
    {
        for (const auto& [shape, sql] : kept_)
            if (sameShape(shape, s))
                return sql;
        // More shapes than the screens use: the list starts again.
        if (kept_.size() >= kMaxShapes)
            kept_.clear();
        kept_.emplace_back(s, make(s));
        return kept_.back().second;
    }
    void clear() { kept_.clear(); }

private:
    static constexpr size_t kMaxShapes = 32;
    std::vector<std::pair<ParsedStatement, QString>> kept_;
};

// Which row of a whole table: the first, the last, or the first after a row.
enum class TableRow { First, Last, After };

struct SqlStyle {
    // '?' for ?1, ?2... (SQLite), '$' for $1, $2... (PostgreSQL).
    char16_t parameterMark = u'?';
    // Appends one condition comparing c.column with the parameter written
    // as parameter ("?3"): text compares without regard to letter case
    // (Windows-1252), which each engine does its own way.
    void (*appendCondition)(QString& sql, const Condition& c, const QString& parameter) = nullptr;
    // True when rows come in no particular order unless asked: every select
    // then ends "ORDER BY ..., rowid". False when a table's rows come in
    // row-number order of themselves (SQLite), where only an order asked
    // for is written.
    bool orderByRowNumber = false;
    // At most this many values in one INSERT of many rows; 0 for one row per
    // INSERT (where a prepared statement is cheap and a round trip free).
    int valuesPerInsert = 0;
};

class RowSql {
public:
    explicit RowSql(SqlStyle style);

    const SqlStyle& style() const { return style_; }
    // The n-th parameter (from 1) as the engine writes it.
    QString parameter(qsizetype n) const;

    // "rowid, <columns>" of a statement's rows, at most its TOP n.
    // Conditions: 1..n.
    QString select(const ParsedStatement& s) const;
    // The rows of a statement without an order, a page at a time after a row
    // number: conditions 1..n, the last row number read n+1, the page's size
    // n+2.
    QString selectPage(const ParsedStatement& s) const;
    // The one row at a position of the statement's order: conditions 1..n,
    // the position (from 0) n+1. The caller keeps the position under TOP n.
    QString selectAt(const ParsedStatement& s) const;
    // The number of the statement's rows, TOP n left aside: conditions 1..n.
    QString count(const ParsedStatement& s) const;
    // The number of rows of a whole table; no parameter.
    QString countAll(const QString& table) const;

    // A row of a whole table by row-number order; TableRow::After takes the
    // row number as parameter 1.
    QString tableRow(const QString& table, const QStringList& columns, TableRow which) const;
    // The row with the row number of parameter 1.
    QString rowById(const QString& table, const QStringList& columns) const;

    // rows new rows, their values row by row (columns.size() per row); with
    // no columns, one row of the table's defaults.
    QString insert(const QString& table, const QStringList& columns, qsizetype rows = 1) const;
    // The row of row number n+1 given the values 1..n of the columns.
    QString update(const QString& table, const QStringList& columns) const;
    // The row of row number 1.
    QString remove(const QString& table) const;

    // "<function>(<column>) <op> <right>", without the function when it is
    // empty: the part of a condition that both engines write alike.
    static void appendComparison(QString& sql, const QString& column, QLatin1String function, Comparison op,
                                 const QString& right);

    // "name" with every quote in it doubled.
    static QString quoted(const QString& identifier);
    static void appendQuoted(QString& sql, const QString& identifier);

private:
    void appendParameter(QString& sql, qsizetype n) const;
    void appendColumns(QString& sql, const QStringList& columns) const;
    // "SELECT rowid, <columns> FROM <table>".
    QString selectFrom(const QStringList& columns, const QString& table) const;
    // " WHERE <conditions>" (and more, joined by AND) with parameters 1..n.
    void appendWhere(QString& sql, const ParsedStatement& s, const QString& more = QString()) const;
    void appendOrder(QString& sql, const ParsedStatement& s) const;
    // The statement's rows without its TOP n.
    QString selectEvery(const ParsedStatement& s) const;

    SqlStyle style_;
};

} // namespace store::detail
