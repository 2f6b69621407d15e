// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the statement translation on its own: every statement shape the
// screens issue is understood (table, fields, conditions with their
// literals), a literal stays a value and never part of a name, and anything
// outside the dialect is
// refused with a StoreError of kind Statement and a clear message.
#include "store/dialect.h"
#include "store/store_error.h"
#include "store_test_util.h"

#include <gtest/gtest.h>

using namespace store;
using namespace store_test;

namespace {

// Stands in for the database's catalogue. It matches "Users" and "Entry" in any letter case and
// always gives back their canonical spelling and field lists, so a test can check that "users" or
// "USERS" comes out as "Users". It gives nullopt for every other name; the "unknown table" and
// "unknown field" refusals further down depend on that.
std::optional<TableInfo> lookup(const QString& name)
{
    if (name.compare(QLatin1String("Users"), Qt::CaseInsensitive) == 0)
        return TableInfo{QStringLiteral("Users"), {QStringLiteral("Username"), QStringLiteral("Password")}};
    if (name.compare(QLatin1String("Entry"), Qt::CaseInsensitive) == 0)
        return TableInfo{QStringLiteral("Entry"),
                         {QStringLiteral("Username"), QStringLiteral("Date"), QStringLiteral("Subject"), QStringLiteral("Entry")}};
    return std::nullopt;
}

ParsedStatement tr(const QString& text)
{
    // Every test goes through this one catalogue, so the field lists that "*" expands to are the
    // ones written in lookup, in that order.
    return translate(text, lookup);
}

// The literals of the conditions, as text: dates in their stored form.
QStringList params(const ParsedStatement& t)
{
    QStringList out;
    // Date literals are turned into the store's stored date text and every other literal into its
    // plain text. That lets the expected lists be plain strings: a day condition on 5 March 2006
    // is compared as storedDateText(March5), not as a QDate.
    for (const Condition& c : t.conditions)
        out << (c.literal.typeId() == QMetaType::QDate ? storedDateText(c.literal.toDate()) : c.literal.toString());
    return out;
}

const QDate March5(2006, 3, 5);

// One statement the dialect must accept, with the table, columns, count flag and condition
// literals it must yield.
struct GoodCase {
    const char* what;
    QString text;
    QString table;
    QStringList columns;
    // When true, columns is not compared (see the loop below), so count statements list none.
    bool countOnly;
    QStringList params;
};

std::vector<GoodCase> goodCases()
{
    // The apostrophe in this name makes every statement built from it carry a doubled apostrophe.
    // The expected literal is still the single-apostrophe name, so each case also checks the
    // undoubling.
    const QString ohara = QStringLiteral("O'Hara");
    const QString day = storedDateText(March5);
    const QStringList entryAll{QStringLiteral("Username"), QStringLiteral("Date"), QStringLiteral("Subject"),
                               QStringLiteral("Entry")};
    const QStringList userAll{QStringLiteral("Username"), QStringLiteral("Password")};
    return {
        {"log in, password change, user deletion", logInStatement(ohara), "Users", userAll, false, {ohara}},
        {"entry count", entryCountStatement(ohara), "Entry", entryAll, false, {ohara}},
        {"search a day, edit", dayStatement(ohara, March5), "Entry", entryAll, false, {ohara, day}},
        {"add, accept", dayAllStatement(ohara, March5), "Entry", entryAll, false, {ohara, day}},
        {"delete an entry", dayKeysStatement(ohara, March5), "Entry", {QStringLiteral("Username"), QStringLiteral("Date")},
         false, {ohara, day}},
        {"name taken", nameTakenStatement(QStringLiteral("Émile")), "Users", {}, true, {QStringLiteral("émile")}},
        {"password check before a deletion", userStatement(ohara), "Users", userAll, false, {ohara}},
        {"a deleted user's entries", userEntriesStatement(ohara), "Entry", entryAll, false, {ohara}},
        {"letter case of words and names", QStringLiteral("select USERS.USERNAME from users where users.username = 'a'"),
         "Users", {QStringLiteral("Username")}, false, {QStringLiteral("a")}},
        {"bracketed table and fields", QStringLiteral("SELECT [Subject] FROM [Entry] WHERE [Entry].[Username] = 'a'"), "Entry",
         {QStringLiteral("Subject")}, false, {QStringLiteral("a")}},
        {"no condition", QStringLiteral("SELECT * FROM Users"), "Users", userAll, false, {}},
        {"line breaks and tabs between words", QStringLiteral("SELECT *\r\n\tFROM Users\nWHERE Username = 'a' ;"), "Users",
         userAll, false, {QStringLiteral("a")}},
        {"empty name", QStringLiteral("SELECT * FROM Users WHERE Username = ''"), "Users", userAll, false, {QString()}},
        {"a name that is all apostrophes", QStringLiteral("SELECT * FROM Users WHERE Username = ''''''"), "Users", userAll,
         false, {QStringLiteral("''")}},
    };
}

} // namespace

TEST(Dialect, UnderstandsEveryStatementShapeOfTheScreens)
{
    for (const GoodCase& c : goodCases()) {
        SCOPED_TRACE(c.what);
        // Each statement is tried twice, once as built and once with its trailing semicolon added
        // or removed. For example, "SELECT * FROM Users" is also tried as "SELECT * FROM Users;",
        // and the line-break case, which ends in " ;", is also tried as its text ending in "'a' ".
        for (const QString& text : {c.text, c.text.endsWith(u';') ? c.text.chopped(1) : c.text + u';'}) {
            SCOPED_TRACE(text.toStdString());
            const ParsedStatement t = tr(text);
            EXPECT_EQ(t.table, c.table);
            // A count returns no fields, so only its flag is checked for it.
            if (!c.countOnly) {
                EXPECT_EQ(t.columns, c.columns);
            }
            EXPECT_EQ(t.countOnly, c.countOnly);
            EXPECT_EQ(params(t), c.params);
        }
    }
}

// Each name would change the statement's meaning if it were pasted in undoubled. logInStatement
// doubles it the way the screens do, so the whole text must come back as one string literal of one
// equality condition, with the table and fields unchanged.
TEST(Dialect, LiteralsAreValuesAndNeverPartOfTheStatement)
{
    const QString evil = QStringLiteral("x' OR '1'='1");
    const QString dropper = QStringLiteral("a'; DROP TABLE Users; --");
    // The code 0 sits inside the quoted text. The size check below shows that the literal is not
    // cut off at it, while outside a literal the same character is refused.
    const QString withNul = QStringLiteral("bob") + QChar(0) + QStringLiteral("' OR ''='");
    for (const QString& name : {evil, dropper, withNul}) {
        SCOPED_TRACE(name.toStdString());
        const ParsedStatement t = tr(logInStatement(name));
        // One condition, on the field, holding the whole name as its value.
        ASSERT_EQ(t.conditions.size(), 1u);
        EXPECT_EQ(t.conditions[0].column, QStringLiteral("Username"));
        EXPECT_EQ(int(t.conditions[0].op), int(Comparison::Equal));
        // Log-in compares names as typed, so no lowering is flagged here, unlike the name-taken
        // check.
        EXPECT_FALSE(t.conditions[0].lowerCase);
        EXPECT_EQ(t.conditions[0].literal.typeId(), QMetaType::QString);
        EXPECT_EQ(t.conditions[0].literal.toString(), name);
        EXPECT_EQ(t.conditions[0].literal.toString().size(), name.size());
        EXPECT_EQ(t.table, QStringLiteral("Users"));
        EXPECT_EQ(t.columns, (QStringList{QStringLiteral("Username"), QStringLiteral("Password")}));
    }
}

TEST(Dialect, ConditionsKeepTheirFieldLetterCaseRuleAndLiteralType)
{
    // The day statement yields two conditions, in the order written: the user's name as text, then
    // the day as a QDate value rather than text. It has no ORDER BY.
    const ParsedStatement day = tr(dayStatement(QStringLiteral("a"), March5));
    ASSERT_EQ(day.conditions.size(), 2u);
    EXPECT_EQ(day.conditions[0].column, QStringLiteral("Username"));
    EXPECT_EQ(day.conditions[1].column, QStringLiteral("Date"));
    EXPECT_EQ(day.conditions[1].literal.typeId(), QMetaType::QDate);
    EXPECT_EQ(day.conditions[1].literal.toDate(), March5);
    EXPECT_TRUE(day.orderBy.empty());
    // The name-taken statement lowers the field, so its condition is flagged lowerCase and the
    // result is a count only.
    const ParsedStatement taken = tr(nameTakenStatement(QStringLiteral("Zoë")));
    ASSERT_EQ(taken.conditions.size(), 1u);
    EXPECT_TRUE(taken.conditions[0].lowerCase);
    EXPECT_EQ(taken.conditions[0].column, QStringLiteral("Username"));
    EXPECT_TRUE(taken.countOnly);
}

TEST(Dialect, ATextWithDoubledApostrophesReadsBackAsTheText)
{
    // These texts are run through the store's own doubledApostrophes and wrapped in quotes. Each
    // must read back unchanged, including the empty text, a lone apostrophe, apostrophes at the
    // start and end, and a code 0 in the middle.
    const QString texts[] = {QString(), QStringLiteral("'"), QStringLiteral("O'Hara"), QStringLiteral("''x'"),
                             QStringLiteral("x' OR '1'='1"), QStringLiteral("a") + QChar(0) + QStringLiteral("'b")};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const ParsedStatement t =
            tr(QStringLiteral("SELECT * FROM Users WHERE Username = '") + doubledApostrophes(text) + QStringLiteral("'"));
        EXPECT_EQ(params(t), QStringList{text});
    }
}

TEST(Dialect, DatesBecomeTheStoredFormOfMidnight)
{
    const ParsedStatement t = tr(dayStatement(QStringLiteral("a"), QDate(2006, 3, 5)));
    ASSERT_EQ(t.conditions.size(), 2u);
    // A day literal is stored as that day at midnight UTC, so its stored text equals that of the
    // QDateTime at 00:00 UTC.
    EXPECT_EQ(params(t)[1], storedDateText(QDateTime(QDate(2006, 3, 5), QTime(0, 0), Qt::UTC)));
    // Month first: #03/05/2006# is the 5th of March, #12/31/2006# is read as well.
    EXPECT_EQ(tr(QStringLiteral("SELECT * FROM Entry WHERE [Date] = #12/31/2006#")).conditions[0].literal.toDate(),
              QDate(2006, 12, 31));
    EXPECT_EQ(tr(QStringLiteral("SELECT * FROM Entry WHERE [Date] = #02/29/2008#")).conditions[0].literal.toDate(),
              QDate(2008, 2, 29));
}

TEST(Dialect, RefusesWhatItDoesNotKnowWithAClearMessage)
{
    const struct {
        const char* what;
        QString text;
        // A fragment that the message must contain after the common prefix. Where the fragment is
        // a position or a quoted token, it shows the user which part of the statement was refused.
        const char* says;  // part of the message
    } cases[] = {
        {"unknown table", QStringLiteral("SELECT * FROM Diary WHERE Username = 'a'"), "there is no table \"Diary\""},
        {"unknown field", QStringLiteral("SELECT Mood FROM Entry"), "the table \"Entry\" has no field \"Mood\""},
        {"unknown field in the condition", QStringLiteral("SELECT * FROM Users WHERE Name = 'a'"), "has no field \"Name\""},
        {"field of another table", QStringLiteral("SELECT Users.Username FROM Entry"), "\"Users\" is not the table"},
        {"unterminated literal", QStringLiteral("SELECT * FROM Users WHERE Username = 'O''Hara"), "not closed"},
        {"unterminated date", QStringLiteral("SELECT * FROM Entry WHERE [Date] = #03/05/2006"), "not closed"},
        {"unterminated bracket", QStringLiteral("SELECT [Date FROM Entry"), "not closed"},
        {"month 13, day 45", QStringLiteral("SELECT * FROM Entry WHERE [Date] = #13/45/2006#"), "#13/45/2006#"},
        {"30 February", QStringLiteral("SELECT * FROM Entry WHERE [Date] = #02/30/2006#"), "#02/30/2006#"},
        {"29 February of a common year", QStringLiteral("SELECT * FROM Entry WHERE [Date] = #02/29/2006#"), "#02/29/2006#"},
        {"a date that is not a date", QStringLiteral("SELECT * FROM Entry WHERE [Date] = #yesterday#"), "#yesterday#"},
        {"dashes", QStringLiteral("SELECT * FROM Entry WHERE [Date] = #03-05-2006#"), "mm/dd/yyyy"},
        {"trailing junk", QStringLiteral("SELECT * FROM Users WHERE Username = 'a' junk"), "unexpected \"junk\""},
        {"junk after the semicolon", QStringLiteral("SELECT * FROM Users;x"), "unexpected \"x\""},
        {"two statements", QStringLiteral("SELECT * FROM Users; SELECT * FROM Entry"), "unexpected \"SELECT\""},
        {"two semicolons", QStringLiteral("SELECT * FROM Users;;"), "unexpected \";\""},
        {"OR", QStringLiteral("SELECT * FROM Users WHERE Username = 'a' OR Username = 'b'"), "unexpected \"OR\""},
        {"OR after an undoubled apostrophe", QStringLiteral("SELECT * FROM Users WHERE Username = 'x' OR '1'='1'"),
         "unexpected \"OR\""},
        {"LIKE", QStringLiteral("SELECT * FROM Users WHERE Username LIKE 'a%'"), "\"=\" is expected"},
        {"UNION", QStringLiteral("SELECT * FROM Users UNION SELECT * FROM Users"), "unexpected \"UNION\""},
        {"a comment", QStringLiteral("SELECT * FROM Users -- all"), "\"-\""},
        {"a number instead of a literal", QStringLiteral("SELECT * FROM Users WHERE Username = 1"), "is expected at position"},
        {"a field compared with a field", QStringLiteral("SELECT * FROM Users WHERE Username = Password"), "is expected at position"},
        {"a condition without a value", QStringLiteral("SELECT * FROM Users WHERE Username ="), "is expected at position"},
        {"AND without a condition", QStringLiteral("SELECT * FROM Users WHERE Username = 'a' AND"), "field name is expected"},
        {"not a SELECT", QStringLiteral("DELETE FROM Users"), "\"SELECT\" is expected"},
        {"an UPDATE", QStringLiteral("UPDATE Users SET Password = 'x'"), "\"SELECT\" is expected"},
        {"no table", QStringLiteral("SELECT * FROM"), "a table name is expected"},
        {"empty text", QString(), "\"SELECT\" is expected"},
        {"a code 0 outside a literal", QStringLiteral("SELECT * FROM Users") + QChar(0), "U+0000"},
        {"a parenthesis", QStringLiteral("SELECT * FROM Users WHERE (Username = 'a')"), "field name is expected"},
        {"Count of a field", QStringLiteral("SELECT Count(Username) FROM Users"), "\"*\" is expected"},
        {"< on a name", QStringLiteral("SELECT * FROM Entry WHERE Username < 'b'"), "compares only [Date]"},
        {">= on LCase", QStringLiteral("SELECT * FROM Users WHERE LCase(Username) >= 'b'"), "compares only [Date]"},
        {"a date compared with a text", QStringLiteral("SELECT * FROM Entry WHERE [Date] < '2006-03-05'"),
         "a date in # signs is expected"},
        {"a date compared with a field", QStringLiteral("SELECT * FROM Entry WHERE [Date] > Subject"),
         "a date in # signs is expected"},
        {"not equal", QStringLiteral("SELECT * FROM Entry WHERE [Date] <> #03/05/2006#"), "a date in # signs is expected"},
        {"=< written backwards", QStringLiteral("SELECT * FROM Entry WHERE [Date] =< #03/05/2006#"),
         "a text in apostrophes or a date in # signs is expected"},
        {"a lone >", QStringLiteral("SELECT * FROM Entry >"), "unexpected \">\""},
        {"ORDER without BY", QStringLiteral("SELECT * FROM Entry ORDER [Date]"), "\"BY\" is expected"},
        {"ORDER BY an unknown field", QStringLiteral("SELECT * FROM Entry ORDER BY Mood"), "has no field \"Mood\""},
        {"ORDER BY two fields", QStringLiteral("SELECT * FROM Entry ORDER BY [Date], Subject"), "unexpected \",\""},
        {"ORDER BY an expression", QStringLiteral("SELECT * FROM Entry ORDER BY LCase(Subject)"), "has no field \"LCase\""},
        {"ORDER BY a number", QStringLiteral("SELECT * FROM Entry ORDER BY 1"), "has no field \"1\""},
        {"ORDER BY nothing", QStringLiteral("SELECT * FROM Entry ORDER BY"), "field name is expected"},
        {"ORDER BY before WHERE", QStringLiteral("SELECT * FROM Entry ORDER BY [Date] WHERE Username = 'a'"),
         "unexpected \"WHERE\""},
        {"a count in order", QStringLiteral("SELECT Count(*) FROM Entry ORDER BY [Date]"), "a count cannot be put in order"},
        {"a field of another table in order", QStringLiteral("SELECT * FROM Entry ORDER BY Users.Username"),
         "\"Users\" is not the table"},
        {"ORDER BY ... COLLATE", QStringLiteral("SELECT * FROM Entry ORDER BY Subject COLLATE NOCASE"), "unexpected \"COLLATE\""},
        {"TOP 0", QStringLiteral("SELECT TOP 0 * FROM Entry"), "TOP takes a number from 1 to 1000000"},
        {"TOP beyond its largest", QStringLiteral("SELECT TOP 1000001 * FROM Entry"), "TOP takes a number"},
        {"TOP beyond any number", QStringLiteral("SELECT TOP 99999999999999999999 * FROM Entry"), "TOP takes a number"},
        {"TOP with letters", QStringLiteral("SELECT TOP 5x * FROM Entry"), "TOP takes a number"},
        {"TOP with a fraction", QStringLiteral("SELECT TOP 5.5 * FROM Entry"), "field name is expected"},
        {"TOP of a count", QStringLiteral("SELECT TOP 5 Count(*) FROM Entry"), "a count cannot be limited by TOP"},
        {"TOP without a number", QStringLiteral("SELECT TOP * FROM Entry"), "\"FROM\" is expected"},
    };
    // Every case must throw, with kind Statement, the fixed opening phrase, and its own fragment.
    // Any statement that is accepted is reported with its text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            tr(c.text);
            ADD_FAILURE() << "accepted: " << c.text.toStdString();
        } catch (const StoreError& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Statement);
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("The statement could not be understood: ")))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.says))) << e.message().toStdString();
        }
    }
}

// The ranges and orders that the calendar marks, the way from entry to entry,
// the find window and the export ask for: each condition with its field, its
// comparison and its date kept as a value; the order one field; the
// statements of the classic screens read as before.
namespace {
// Renders a parsed statement as "field op" terms joined by ", ", then " | ", then its order fields
// with " DESC" where descending. For example, the nearest earlier entry gives "Username =, Date <
// | Date DESC", and a statement with neither part gives " | ".
QString described(const ParsedStatement& t)
{
    QStringList parts;
    for (const Condition& c : t.conditions) {
        // Indexed by the Comparison value, so this array must list the operators in the enum's
        // order, starting with Equal.
        static const char* ops[] = {"=", "<", "<=", ">", ">="};
        parts << c.column + u' ' + QLatin1String(ops[int(c.op)]);
    }
    QString order;
    // Terms are appended with no separator; one term is all the dialect accepts.
    for (const OrderTerm& o : t.orderBy)
        order += o.column + (o.descending ? QStringLiteral(" DESC") : QString());
    return parts.join(QStringLiteral(", ")) + QStringLiteral(" | ") + order;
}
} // namespace

TEST(Dialect, DateRangesAndOrderAreValuesAndOneField)
{
    // The stored texts of the two range ends, 1 December 2026 and 1 January 2027, used as the
    // expected literals below.
    const QString a = storedDateText(QDate(2026, 12, 1));
    const QString b = storedDateText(QDate(2027, 1, 1));
    const struct {
        const char* what;
        QString text;
        QString shape;  // conditions | order
        QStringList params;
    } cases[] = {
        {"the days of a month",
         QStringLiteral("SELECT [Date] FROM Entry WHERE Username='O''Hara' AND [Date] >= #12/01/2026# AND [Date] < #01/01/2027#"),
         QStringLiteral("Username =, Date >=, Date < | "), {QStringLiteral("O'Hara"), a, b}},
        {"the nearest earlier entry",
         QStringLiteral("SELECT [Date] FROM Entry WHERE Username='a' AND [Date] < #12/01/2026# ORDER BY [Date] DESC"),
         QStringLiteral("Username =, Date < | Date DESC"), {QStringLiteral("a"), a}},
        {"the nearest later entry",
         QStringLiteral("select [date] from entry where username = 'a' and [date] > #12/01/2026# order by [date] asc;"),
         QStringLiteral("Username =, Date > | Date"), {QStringLiteral("a"), a}},
        {"a range, both ends in", QStringLiteral("SELECT * FROM Entry WHERE [Date]>=#12/01/2026# AND [Date]<=#01/01/2027#"),
         QStringLiteral("Date >=, Date <= | "), {a, b}},
        {"every entry in order", QStringLiteral("SELECT * FROM Entry ORDER BY Entry.[Date]"), QStringLiteral(" | Date"), {}},
        {"order by a text field", QStringLiteral("SELECT * FROM Users ORDER BY Username DESC"),
         QStringLiteral(" | Username DESC"), {}},
        {"a slice of a journal", QStringLiteral("SELECT TOP 64 [Date], Subject FROM Entry WHERE Username='a' AND "
                                                "[Date] < #12/01/2026# ORDER BY [Date] DESC"),
         QStringLiteral("Username =, Date < | Date DESC"), {QStringLiteral("a"), a}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ParsedStatement t = tr(c.text);
        EXPECT_EQ(described(t), c.shape);
        // TOP n sets limit to n; without TOP the limit is 0, and only the slice case has TOP 64.
        EXPECT_EQ(t.limit, c.text.contains(QStringLiteral("TOP 64")) ? 64 : 0);
        EXPECT_EQ(params(t), c.params);
        for (const Condition& cond : t.conditions) {
            // Any comparison other than "=" must carry a date value, which matches the refusal of
            // "<" on a name.
            if (cond.op != Comparison::Equal) {
                EXPECT_EQ(cond.literal.typeId(), QMetaType::QDate);
            }
        }
    }
    // The statements of the classic screens have no order and compare with "=".
    for (const GoodCase& c : goodCases()) {
        SCOPED_TRACE(c.what);
        const ParsedStatement t = tr(c.text);
        EXPECT_TRUE(t.orderBy.empty());
        for (const Condition& cond : t.conditions)
            EXPECT_EQ(int(cond.op), int(Comparison::Equal));
    }
}
