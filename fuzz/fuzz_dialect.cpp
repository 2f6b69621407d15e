// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the translation of the screens' statement dialect: any text, however
// malformed, must either translate or be refused with a StoreError, never
// crash; and a translation's literals must all be values of conditions, so
// no field or table name ever holds an apostrophe or a # sign from the input.
#include "store/dialect.h"
#include "store/store_error.h"

#include <QString>
#include <cstdint>
#include <cstdlib>

namespace {

std::optional<store::TableInfo> lookup(const QString& name)
{
    if (name.compare(QLatin1String("Users"), Qt::CaseInsensitive) == 0)
        return store::TableInfo{QStringLiteral("Users"), {QStringLiteral("Username"), QStringLiteral("Password")}};
    if (name.compare(QLatin1String("Entry"), Qt::CaseInsensitive) == 0)
        return store::TableInfo{QStringLiteral("Entry"),
                                {QStringLiteral("Username"), QStringLiteral("Date"), QStringLiteral("Subject"),
                                 QStringLiteral("Entry")}};
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const store::ParsedStatement t = store::translate(text, lookup);
        // Every literal became a value: nothing of the input's texts or
        // dates reaches a name that an engine writes into its SQL.
        for (const store::Condition& c : t.conditions) {
            if (c.column.contains(u'\'') || c.column.contains(u'#') || c.column.contains(u';'))
                std::abort();
            if (c.literal.typeId() != QMetaType::QString && c.literal.typeId() != QMetaType::QDate)
                std::abort();
        }
        if (t.columns.isEmpty())
            std::abort();
        // Only [Date] is ever compared by order, and only with a date; an
        // order names one column of the table.
        for (const store::Condition& c : t.conditions)
            if (c.op != store::Comparison::Equal &&
                (c.column != QLatin1String("Date") || c.lowerCase || c.literal.typeId() != QMetaType::QDate))
                std::abort();
        if (t.orderBy.size() > 1 || (t.countOnly && !t.orderBy.empty()))
            std::abort();
        for (const store::OrderTerm& o : t.orderBy)
            if (o.column.contains(u'\'') || o.column.contains(u';') || o.column.contains(u'"'))
                std::abort();
    } catch (const store::StoreError& e) {
        if (e.kind() != store::ErrorKind::Statement || e.message().isEmpty())
            std::abort();
    }
    return 0;
}
