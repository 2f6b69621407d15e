// SPDX-License-Identifier: GPL-3.0-or-later
// Reading server addresses with libpq's parser, and where a server is; see
// server_address.h.
#include "store/postgres/server_address.h"

#include "platform/addresses.h"

#include <QRegularExpression>
#include <QStringList>
#include <libpq-fe.h>

#include <cstring>
#include <memory>

namespace store {

namespace {

struct OptionsDeleter {
    void operator()(PQconninfoOption* o) const { PQconninfoFree(o); }
};
using Options = std::unique_ptr<PQconninfoOption, OptionsDeleter>;

// The options libpq reads in the address, or nothing with libpq's reason.
Options parse(const QString& address, QString* problem = nullptr)
{
    char* error = nullptr;
    Options options(PQconninfoParse(address.toUtf8().constData(), &error));
    if (!options && problem)
        *problem = error ? QString::fromUtf8(error).trimmed() : QStringLiteral("out of memory");
    if (error)
        PQfreemem(error);
    return options;
}

QString valueOf(const PQconninfoOption* options, const char* keyword)
{
    for (const PQconninfoOption* o = options; o && o->keyword; ++o)
        if (std::strcmp(o->keyword, keyword) == 0)
            return o->val ? QString::fromUtf8(o->val) : QString();
    return {};
}

// libpq takes a dbname for a whole connection string of its own when it is
// a URI or holds "=" (and then reads it in place of the dbname). This is
// libpq's rule, scheme in small letters only, and not which engine a source
// names (store::engineKindOf): it finds a password that libpq would send.
bool libpqExpandsDbname(const QString& text)
{
    return text.contains(u'=') || text.startsWith(QLatin1String("postgresql://")) ||
           text.startsWith(QLatin1String("postgres://"));
}

bool holdsPassword(const QString& address, int depth)
{
    const Options options = parse(address);
    if (!options)
        return false;
    if (!valueOf(options.get(), "password").isEmpty())
        return true;
    const QString dbname = valueOf(options.get(), "dbname");
    return depth < 4 && libpqExpandsDbname(dbname) && holdsPassword(dbname, depth + 1);
}

// A value of a key=value pair as libpq reads it back.
QString pairValue(const QString& value)
{
    static const QRegularExpression plain(QStringLiteral("^[^\\s'\\\\]+$"));
    if (plain.match(value).hasMatch())
        return value;
    QString quoted = value;
    quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + quoted + u'\'';
}

QString printable(const QString& address, int depth)
{
    const Options options = parse(address);
    if (!options)
        return QStringLiteral("(an address that libpq cannot read)");
    if (!holdsPassword(address, depth))
        return address;
    QStringList pairs;
    for (const PQconninfoOption* o = options.get(); o->keyword; ++o) {
        if (!o->val || std::strcmp(o->keyword, "password") == 0)
            continue;
        QString value = QString::fromUtf8(o->val);
        if (std::strcmp(o->keyword, "dbname") == 0 && libpqExpandsDbname(value) && depth < 4)
            value = printable(value, depth + 1);
        pairs << QString::fromUtf8(o->keyword) + u'=' + pairValue(value);
    }
    return pairs.join(u' ');
}

} // namespace

bool serverAddressHoldsPassword(const QString& address)
{
    return holdsPassword(address, 0);
}

QString serverAddressProblem(const QString& address)
{
    QString problem;
    if (parse(address, &problem))
        return {};
    // libpq's reason may repeat any piece of the address that it could not
    // read, and that piece may be a password (a percent sign in
    // user:password@) or the whole address; in a translation the piece may
    // be quoted in any way. So every run of three or more characters that
    // the address holds is left out of the reason, whatever stands around
    // it, unless it stands in the address where an option's name stands (a
    // misspelt name is what helps to mend the address).
    static const QRegularExpression nameLike(QStringLiteral("^[A-Za-z0-9_]+$"));
    auto standsAsName = [&address](const QString& run) {
        if (!nameLike.match(run).hasMatch())
            return false;
        const QRegularExpression asName(QStringLiteral("(^|[\\s?&])") + QRegularExpression::escape(run) +
                                        QStringLiteral("\\s*="));
        return asName.match(address).hasMatch();
    };
    QString shown;
    for (qsizetype i = 0; i < problem.size();) {
        qsizetype length = 0;
        while (i + length < problem.size() && address.contains(problem.mid(i, length + 1)))
            ++length;
        if (length >= 3) {
            const QString run = problem.mid(i, length);
            shown += standsAsName(run) ? run : QStringLiteral("…");
            i += length;
        } else {
            shown += problem[i];
            ++i;
        }
    }
    return shown;
}

QString printableServerAddress(const QString& address)
{
    return printable(address, 0);
}

QString passwordInAddressAdvice()
{
    return QStringLiteral(
        "Scrivlo does not use a password written in a server address, since every user of this computer can read "
        "the settings file and the command line of every program. Take it out of the address and keep it where "
        "only its owner can read it: in each person's own password file ~/.pgpass (mode 0600), one line such as "
        "db.example:5432:scrivlo:journal:the-password; or name a service from pg_service.conf in the address "
        "(service=scrivlo, or PGSERVICE) and keep the password in each person's own ~/.pgpass all the same.");
}

bool isServerOnThisComputer(const QString& host, const QString& address)
{
    // libpq connects to a Unix socket in the folder its host names (or in an
    // abstract namespace, written with "@"); with no host at all, to its
    // default socket folder.
    if (host.isEmpty() || host.startsWith(u'/') || host.startsWith(u'@'))
        return true;
    if (!address.isEmpty())
        return platform::isLoopbackAddress(address);
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || platform::isLoopbackAddress(host);
}

std::function<bool(const QString& host, const QString& address)>& serverOnThisComputerFunction()
{
    static std::function<bool(const QString&, const QString&)> decide = isServerOnThisComputer;
    return decide;
}

} // namespace store
