// SPDX-License-Identifier: GPL-3.0-or-later
// Tokeniser and parser for the screens' statement dialect; see dialect.h.
#include "store/dialect.h"

#include "store/store_error.h"

namespace store {
namespace {

// End is appended after every statement, so the parser always has a final token to look at and
// report.
enum class TokenKind { Word, Bracketed, Text, Date, Symbol, End };

// Words, names and symbols are views into the statement, which outlives the
// tokens; only a text literal is copied, with its apostrophes undoubled.
struct Token {
    TokenKind kind;
    QStringView text;  // word, bracketed name, date body, symbol; the whole literal for Text
    QString value;     // for Text tokens: the text, apostrophes undoubled
    QDate date;        // for Date tokens
    // Zero-based; every message adds one, so the first character of the statement is reported as
    // position 1.
    qsizetype at;      // position in the statement, for messages
};

// Every failure of tokenising or parsing ends here, so the caller sees one StoreError of kind
// Statement whose message always begins the same way; being noreturn lets column() end without a
// return.
[[noreturn]] void refuse(const QString& why)
{
    throw StoreError(ErrorKind::Statement, QStringLiteral("The statement could not be understood: %1.").arg(why));
}

// "mm/dd/yyyy", two-digit month first; an invalid QDate for anything else.
QDate monthFirstDate(QStringView t)
{
    // The length and the slashes at 2 and 5 fix the layout, so "3/5/2024" is refused while
    // "03/05/2024" passes on to the digit check.
    if (t.size() != 10 || t[2] != u'/' || t[5] != u'/')
        return {};
    bool ok = true;
    // Reads a run of digits; any non-digit clears ok, and the number built meanwhile is then
    // thrown away at the return.
    auto number = [&](qsizetype at, int digits) {
        int v = 0;
        for (qsizetype i = at; i < at + digits; ++i) {
            const char16_t c = t[i].unicode();
            if (c < u'0' || c > u'9')
                ok = false;
            v = v * 10 + (c - u'0');
        }
        return v;
    };
    const int month = number(0, 2);
    const int day = number(3, 2);
    const int year = number(6, 4);
    // QDate is invalid for an impossible month or day, so "02/30/2024" or "13/01/2024" also comes
    // back invalid and the tokeniser refuses it.
    return ok ? QDate(year, month, day) : QDate();
}

bool isWordChar(QChar c)
{
    const char16_t u = c.unicode();
    // ASCII letters, digits and the underscore only, so '-' or '$' ends a word; beyond ASCII, any
    // letter or number counts, so accented names stay one word.
    if (u < 0x80)
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
    return c.isLetterOrNumber();
}

std::vector<Token> tokenise(const QString& s)
{
    std::vector<Token> out;
    out.reserve(32);
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        const QChar c = s.at(i);
        // Whitespace only separates tokens and is dropped.
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
            ++i;
        } else if (c == u'\'') {
            // Text literal: runs to the next lone apostrophe; '' stands for one.
            const qsizetype start = i++;
            QString value;
            for (;;) {
                // Reaching the end of the statement inside the apostrophes refuses it.
                if (i >= n)
                    refuse(QStringLiteral("a text in apostrophes is not closed"));
                if (s.at(i) == u'\'') {
                    // In 'it''s', the doubled apostrophe adds one apostrophe and skips both, so
                    // the value is "it's" and the literal goes on.
                    if (i + 1 < n && s.at(i + 1) == u'\'') {
                        value += u'\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += s.at(i++);
            }
            // text spans the whole literal with its apostrophes for messages; value holds the
            // undoubled text the condition uses.
            out.push_back({TokenKind::Text, QStringView(s).mid(start, i - start), value, {}, start});
        } else if (c == u'#') {
            // Date literal: exactly #mm/dd/yyyy#.
            const qsizetype start = i;
            // The first '#' after the opening one closes the date; everything between them must be
            // the mm/dd/yyyy body.
            const qsizetype close = s.indexOf(u'#', i + 1);
            if (close < 0)
                refuse(QStringLiteral("a date in # signs is not closed"));
            const QStringView body = QStringView(s).mid(i + 1, close - i - 1);
            const QDate d = monthFirstDate(body);
            if (!d.isValid())
                refuse(QStringLiteral("\"#%1#\" is not a date written mm/dd/yyyy").arg(body));
            // The token's text is the body without the # signs, and its position is that of the
            // opening '#'.
            out.push_back({TokenKind::Date, body, {}, d, start});
            i = close + 1;
        } else if (c == u'[') {
            const qsizetype start = i;
            // A name ends at the first ']', so a bracketed name cannot hold ']' but can hold
            // spaces and reserved words, as in [Date] or [FROM].
            const qsizetype close = s.indexOf(u']', i + 1);
            if (close < 0)
                refuse(QStringLiteral("a name in brackets is not closed"));
            out.push_back({TokenKind::Bracketed, QStringView(s).mid(i + 1, close - i - 1), {}, {}, start});
            i = close + 1;
        } else if (isWordChar(c)) {
            const qsizetype start = i;
            // Words are the longest runs of word characters; digits are included, so "10" in TOP
            // 10 is a Word token.
            while (i < n && isWordChar(s.at(i)))
                ++i;
            out.push_back({TokenKind::Word, QStringView(s).mid(start, i - start), {}, {}, start});
        } else if (c == u'*' || c == u',' || c == u'.' || c == u'(' || c == u')' || c == u'=' || c == u';') {
            out.push_back({TokenKind::Symbol, QStringView(s).mid(i, 1), {}, {}, i});
            ++i;
        } else if (c == u'<' || c == u'>') {
            // <, <=, > and >=; "<>" and the like are read as two symbols and
            // refused by the parser.
            const qsizetype length = (i + 1 < n && s.at(i + 1) == u'=') ? 2 : 1;
            out.push_back({TokenKind::Symbol, QStringView(s).mid(i, length), {}, {}, i});
            i += length;
        } else {
            // A printable character is quoted; any other is shown as its code point, zero-padded
            // to four hex digits, for example U+0007.
            const QString shown = c.isPrint() ? QStringLiteral("\"%1\"").arg(c)
                                              : QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
            refuse(QStringLiteral("the character %1 at position %2 is not expected here").arg(shown).arg(i + 1));
        }
    }
    // The End token sits at the statement's length, so a message about the end reports one past
    // the last character.
    out.push_back({TokenKind::End, {}, {}, {}, n});
    return out;
}

// The largest n of TOP n.
constexpr qint64 kLargestTop = 1000000;

// A parser that walks the token vector once: pos_ only moves forward, table_ is filled when FROM
// is read, and result_ collects the statement and is moved out by parse, so each Parser parses
// once.
class Parser {
public:
    // lookup_ keeps a reference, so the lookup must outlive the Parser; translate builds and uses
    // it within one expression.
    Parser(std::vector<Token> tokens, const TableLookup& lookup)
        : tokens_(std::move(tokens)), lookup_(lookup) {}

    ParsedStatement parse()
    {
        expectKeyword(u"SELECT");
        // TOP n, unless TOP is the name of a field.
        if (isKeyword(u"TOP") && peek(1).kind == TokenKind::Word && peek(1).text.front().isDigit()) {
            next();
            bool ok = false;
            // A word such as "10a" fails toLongLong; TOP 0 and TOP 1000001 are refused by the
            // range check.
            const qint64 n = current().text.toLongLong(&ok);
            if (!ok || n < 1 || n > kLargestTop)
                refuse(QStringLiteral("TOP takes a number from 1 to %1, at position %2").arg(kLargestTop).arg(current().at + 1));
            result_.limit = n;
            next();
        }
        // Fields are kept as views into the statement until FROM names the table their qualifiers
        // and names are checked against.
        struct Field { QStringView table; QStringView column; };
        std::vector<Field> fields;
        bool all = false;
        if (isSymbol(u"*")) {
            next();
            all = true;
        } else if (isKeyword(u"Count") && peek(1).kind == TokenKind::Symbol && peek(1).text == u"(") {
            next();
            expectSymbol(u"(");
            expectSymbol(u"*");
            expectSymbol(u")");
            result_.countOnly = true;
            // TOP has already been read, so "SELECT TOP 5 Count(*)" is refused here.
            if (result_.limit)
                refuse(QStringLiteral("a count cannot be limited by TOP"));
        } else {
            for (;;) {
                auto [t, c] = fieldName();
                fields.push_back({t, c});
                if (!isSymbol(u","))
                    break;
                next();
            }
        }
        expectKeyword(u"FROM");
        const Token& tableToken = current();
        if (tableToken.kind != TokenKind::Word && tableToken.kind != TokenKind::Bracketed)
            refuse(QStringLiteral("a table name is expected after FROM"));
        // The table is looked up by the name as written; the canonical name from the lookup is
        // what the result keeps.
        auto info = lookup_(tableToken.text.toString());
        if (!info)
            refuse(QStringLiteral("there is no table \"%1\"").arg(tableToken.text));
        table_ = *info;
        result_.table = info->name;
        next();

        // With *, fields stays empty, so the loop below adds nothing to the copied column list.
        if (all)
            result_.columns = table_.columns;
        result_.columns.reserve(qsizetype(fields.size()));
        for (const auto& f : fields) {
            checkQualifier(f.table);
            result_.columns << column(f.column);
        }
        // A count always reads back as a single column with this one fixed name, whatever was
        // selected.
        if (result_.countOnly)
            result_.columns = QStringList{QStringLiteral("Expr1000")};

        if (isKeyword(u"WHERE")) {
            next();
            // Conditions can only be joined by AND; OR or anything else is left for the final
            // check, which refuses it.
            for (;;) {
                result_.conditions.push_back(comparison());
                if (!isKeyword(u"AND"))
                    break;
                next();
            }
        }
        if (isKeyword(u"ORDER")) {
            next();
            expectKeyword(u"BY");
            if (result_.countOnly)
                refuse(QStringLiteral("a count cannot be put in order"));
            // Only one ORDER BY term is read; a comma after it reaches the final check and is
            // refused.
            auto [t, c] = fieldName();
            checkQualifier(t);
            OrderTerm term;
            term.column = column(c);
            if (isKeyword(u"DESC")) {
                next();
                term.descending = true;
            } else if (isKeyword(u"ASC")) {
                next();
            }
            result_.orderBy.push_back(term);
        }
        // One trailing semicolon is allowed and consumed.
        if (isSymbol(u";"))
            next();
        // Any token left over is refused with its own text; the End token never reaches this
        // message.
        if (current().kind != TokenKind::End)
            refuse(QStringLiteral("unexpected \"%1\" at position %2").arg(current().text).arg(current().at + 1));
        return std::move(result_);
    }

private:
    const Token& current() const { return tokens_[pos_]; }
    // Lookahead past the end is clamped to the End token, so peek(1) on the last token never reads
    // outside the vector.
    const Token& peek(size_t ahead) const { return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)]; }
    // next stops at End, so current() stays valid however many times the parser advances.
    void next() { if (pos_ + 1 < tokens_.size()) ++pos_; }

    bool isKeyword(QStringView word) const
    {
        // Keywords match in any letter case, "select" as well as "SELECT"; a bracketed name is
        // never a keyword.
        return current().kind == TokenKind::Word && current().text.compare(word, Qt::CaseInsensitive) == 0;
    }
    bool isSymbol(QStringView sym) const
    {
        return current().kind == TokenKind::Symbol && current().text == sym;
    }
    void expectKeyword(QStringView word)
    {
        if (!isKeyword(word))
            refuse(QStringLiteral("\"%1\" is expected at position %2").arg(word.toString()).arg(current().at + 1));
        next();
    }
    void expectSymbol(QStringView sym)
    {
        if (!isSymbol(sym))
            refuse(QStringLiteral("\"%1\" is expected at position %2").arg(sym.toString()).arg(current().at + 1));
        next();
    }

    // [table.]field, either part a plain word or a bracketed name: views
    // into the statement.
    std::pair<QStringView, QStringView> fieldName()
    {
        auto name = [this]() {
            const Token& t = current();
            if (t.kind != TokenKind::Word && t.kind != TokenKind::Bracketed)
                refuse(QStringLiteral("a field name is expected at position %1").arg(t.at + 1));
            // "SELECT FROM Users" is refused here at position 8, because FROM is reserved; [FROM]
            // in brackets is allowed as a name.
            if (t.kind == TokenKind::Word && isReserved(t.text))
                refuse(QStringLiteral("a field name is expected at position %1").arg(t.at + 1));
            const QStringView v = t.text;
            next();
            return v;
        };
        const QStringView first = name();
        if (isSymbol(u".")) {
            next();
            // After a dot a second name must follow; "Users." followed by FROM is refused as a
            // missing field name.
            return {first, name()};
        }
        // An unqualified name has an empty qualifier, which checkQualifier accepts.
        return {QStringView(), first};
    }

    static bool isReserved(QStringView w)
    {
        // Only these five words are reserved; TOP, Count, BY, ASC and DESC can still be field
        // names.
        for (const char* k : {"SELECT", "FROM", "WHERE", "AND", "ORDER"})
            if (w.compare(QLatin1String(k), Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }

    void checkQualifier(QStringView qualifier) const
    {
        // A qualifier must name this statement's table, in any letter case: users.Username passes
        // for the table Users.
        if (!qualifier.isEmpty() && qualifier.compare(table_.name, Qt::CaseInsensitive) != 0)
            refuse(QStringLiteral("\"%1\" is not the table of this statement").arg(qualifier));
    }

    QString column(QStringView name) const
    {
        // The field is found in any letter case and returned in the table's own spelling, so
        // "username" becomes "Username".
        for (const QString& c : table_.columns)
            if (c.compare(name, Qt::CaseInsensitive) == 0)
                return c;
        refuse(QStringLiteral("the table \"%1\" has no field \"%2\"").arg(table_.name, name));
    }

    // <field or LCase(field)> = <literal>
    Condition comparison()
    {
        Condition cond;
        // LCase is the function only when "(" follows; otherwise it is read as a field named
        // LCase.
        if (isKeyword(u"LCase") && peek(1).kind == TokenKind::Symbol && peek(1).text == u"(") {
            next();
            expectSymbol(u"(");
            auto [t, c] = fieldName();
            checkQualifier(t);
            expectSymbol(u")");
            cond.column = column(c);
            cond.lowerCase = true;
        } else {
            auto [t, c] = fieldName();
            checkQualifier(t);
            cond.column = column(c);
        }
        cond.op = Comparison::Equal;
        if (isSymbol(u"<") || isSymbol(u"<=") || isSymbol(u">") || isSymbol(u">=")) {
            // An order between dates: only the calendar date of an entry is
            // ever compared this way, and only with a date literal.
            const QStringView op = current().text;
            // Ordering comparisons need the canonical column name to be exactly "Date" and no
            // LCase around it; any other field is refused.
            if (cond.lowerCase || cond.column != QLatin1String("Date"))
                refuse(QStringLiteral("\"%1\" compares only [Date], at position %2").arg(op).arg(current().at + 1));
            cond.op = op == u"<"    ? Comparison::Less
                      : op == u"<=" ? Comparison::LessOrEqual
                      : op == u">"  ? Comparison::Greater
                                    : Comparison::GreaterOrEqual;
            next();
            // An ordering operator must be followed by a date literal; the code below stores it.
            if (current().kind != TokenKind::Date)
                refuse(QStringLiteral("a date in # signs is expected at position %1").arg(current().at + 1));
        } else {
            expectSymbol(u"=");
        }
        // After '=', either a text or a date literal is accepted and kept as the condition's
        // value.
        const Token& lit = current();
        if (lit.kind == TokenKind::Text)
            cond.literal = lit.value;
        else if (lit.kind == TokenKind::Date)
            cond.literal = lit.date;
        else
            refuse(QStringLiteral("a text in apostrophes or a date in # signs is expected at position %1").arg(lit.at + 1));
        next();
        return cond;
    }

    std::vector<Token> tokens_;
    size_t pos_ = 0;
    const TableLookup& lookup_;
    // Filled once FROM is read; checkQualifier and column are only called after that.
    TableInfo table_;
    ParsedStatement result_;
};

} // namespace

// The whole statement is tokenised before parsing, so an unclosed apostrophe at its end is
// reported before any grammar error earlier in it.
ParsedStatement translate(const QString& statement, const TableLookup& lookup)
{
    return Parser(tokenise(statement), lookup).parse();
}

QLatin1String comparisonSymbol(Comparison op)
{
    switch (op) {
    case Comparison::Equal: return QLatin1String("=");
    case Comparison::Less: return QLatin1String("<");
    case Comparison::LessOrEqual: return QLatin1String("<=");
    case Comparison::Greater: return QLatin1String(">");
    case Comparison::GreaterOrEqual: return QLatin1String(">=");
    }
    // Reached only for a value outside the enum's five members.
    return QLatin1String("=");
}

namespace {
QString dateTimeText(const QDate& d, const QTime& t)
{
    // Invalid dates and years outside 1 to 9999 are formatted by asprintf; all others are written
    // digit by digit into a fixed buffer.
    if (!d.isValid() || d.year() < 1 || d.year() > 9999)
        return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(), t.hour(), t.minute(),
                                 t.second());
    char16_t out[19];
    // Writes digits right to left, padding with zeros: put(5, 3, 2) writes "03", and put(0, 2024,
    // 4) writes "2024".
    auto put = [&out](int at, int value, int digits) {
        for (int i = at + digits - 1; i >= at; --i, value /= 10)
            out[i] = char16_t(u'0' + value % 10);
    };
    put(0, d.year(), 4);
    out[4] = u'-';
    put(5, d.month(), 2);
    out[7] = u'-';
    put(8, d.day(), 2);
    out[10] = u' ';
    put(11, t.hour(), 2);
    out[13] = u':';
    put(14, t.minute(), 2);
    out[16] = u':';
    put(17, t.second(), 2);
    // Always the 19 characters "yyyy-MM-dd HH:mm:ss", for example "2024-03-05 14:07:09".
    return QString(reinterpret_cast<const QChar*>(out), 19);
}
} // namespace

QString doubledApostrophes(const QString& text)
{
    // The argument is copied before replacing, so "it's" becomes "it''s", which the tokeniser
    // reads back as "it's".
    return QString(text).replace(QLatin1Char('\''), QStringLiteral("''"));
}

// The date and the time of day as the value itself shows them, whatever its
// time zone: a date is kept as the calendar day it names.
QString storedDateText(const QDateTime& value)
{
    return dateTimeText(value.date(), value.time());
}

QString storedDateText(const QDate& value)
{
    // A calendar date is kept at midnight: 5 March 2024 becomes "2024-03-05 00:00:00".
    return dateTimeText(value, QTime(0, 0));
}

// Read digit by digit: Qt's parser consults the local time zone (and with it
// the file system) on every call.
QDateTime storedDateTime(const char* p, qsizetype n)
{
    // The exact 19-character layout written by storedDateText is required before any digit is
    // read.
    if (n != 19 || p[4] != '-' || p[7] != '-' || p[10] != ' ' || p[13] != ':' || p[16] != ':')
        return {};
    auto number = [p](int at, int digits, bool& ok) {
        int v = 0;
        for (int i = at; i < at + digits; ++i) {
            if (p[i] < '0' || p[i] > '9')
                ok = false;
            v = v * 10 + (p[i] - '0');
        }
        return v;
    };
    bool ok = true;
    // One ok flag is shared by all six reads, so a non-digit in any part makes the whole text
    // invalid.
    const QDate date(number(0, 4, ok), number(5, 2, ok), number(8, 2, ok));
    const QTime time(number(11, 2, ok), number(14, 2, ok), number(17, 2, ok));
    if (!ok || !date.isValid() || !time.isValid())
        return {};
    // The date and time come back in UTC whatever the local time zone.
    return QDateTime(date, time, Qt::UTC);
}

} // namespace store
