// SPDX-License-Identifier: GPL-3.0-or-later
// Encrypting a journal and turning it back; see journal_encryption.h.
#include "screens/entries/journal_encryption.h"

#include "app/services.h"
#include "crypto/ansi_codepage.h"
#include "crypto/clsMD5.h"
#include "crypto/scramble.h"
#include "crypto/secret_bytes.h"
#include "screens/entries/journal.h"
#include "store/database.h"
#include "store/dialect.h"
#include "store/journal_keys.h"
#include "store/recordset.h"
#include "store/store_error.h"

namespace entries {

namespace {

// Entries read and rewritten per statement: few statements for a long
// journal, a few MB at most in memory.
constexpr int kSlice = 256;

const QString kSubject = QStringLiteral("Subject");
const QString kBody = QStringLiteral("Entry");

[[noreturn]] void throwUnreadable(const QDate& date, const QString& why, const QString& nothingChanged)
{
    throw store::StoreError(store::ErrorKind::Damaged, QStringLiteral("The entry of %1 cannot be read: %2")
                                                               .arg(longDate(date), why) +
                                                           app::kCrlf + nothingChanged);
}

// One text of one entry turned from one form into the other. The plain
// code-page bytes exist only in wiped buffers.
class TextConverter {
public:
    TextConverter(const crypto::JournalKey& key, const QString& user)
        : key_(key), folded_(ansi::toLower(user)), scrambler_(ansi::encode(kScrambleKey))
    {
    }

    // A scrambled text sealed; nothing for a character outside the code page
    // (*bad receives it).
    std::optional<QString> sealed(const QString& scrambled, const QDate& date, QLatin1String field, char32_t* bad) const
    {
        secret::Bytes bytes(size_t(scrambled.size()));
        try {
            ansi::encode(scrambled, bytes.data());
        } catch (const ansi::ConversionError& e) {
            *bad = e.character();
            return std::nullopt;
        }
        scrambler_.apply(bytes.data(), bytes.size());
        return crypto::sealText(key_, QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                crypto::entryAssociatedData(folded_, date, field));
    }

    // A sealed text opened and scrambled; nothing when it does not open.
    std::optional<QString> scrambled(const QString& sealed, const QDate& date, QLatin1String field) const
    {
        std::optional<QByteArray> plain =
            crypto::openText(key_, sealed, crypto::entryAssociatedData(folded_, date, field));
        if (!plain)
            return std::nullopt;
        plain->detach();
        scrambler_.apply(plain->data(), size_t(plain->size()));
        QString text = ansi::decode(std::string_view(plain->constData(), size_t(plain->size())));
        crypto::wipe(*plain);
        return text;
    }

private:
    const crypto::JournalKey& key_;
    QString folded_;
    TextScrambler scrambler_;
};

// Converts one stored text (a QVariant from the store); Null stays Null.
using FieldConverter = std::function<QVariant(const QVariant& stored, const QDate& date, QLatin1String field)>;

// Every entry of the user rewritten through `convert`, a slice at a time in
// date order, inside the caller's transaction. False when keepGoing said no.
bool convertEntries(store::Database& db, const QString& user, const FieldConverter& convert,
                    const KeepGoing& keepGoing)
{
    const int total = entryCount(db, user);
    const QString select = QStringLiteral("SELECT TOP %1 [Date], Subject, Entry FROM Entry").arg(kSlice) +
                           userCondition(user);
    std::optional<QDate> after;
    int done = 0;
    for (;;) {
        if (keepGoing && !keepGoing(done, total))
            return false;
        QString statement = select;
        if (after)
            statement += QStringLiteral(" AND [Date] > ") + dateLiteral(*after);
        statement += QStringLiteral(" ORDER BY [Date]");
        int read = 0;
        {
            auto rs = db.openRecordset(statement);
            for (; !rs->eof(); rs->moveNext()) {
                const QDate date = rs->field(0).toDate();
                const QVariant subject = rs->field(1);
                const QVariant body = rs->field(2);
                ++read;
                after = date;
                if (subject.isNull() && body.isNull())
                    continue;
                const QVariant newSubject = convert(subject, date, kSubjectField);
                const QVariant newBody = convert(body, date, kBodyField);
                rs->edit();
                if (!subject.isNull())
                    rs->setField(kSubject, newSubject);
                if (!body.isNull())
                    rs->setField(kBody, newBody);
                rs->update();
            }
        }
        done += read;
        if (read < kSlice)
            break;
    }
    return !keepGoing || keepGoing(done, std::max(total, done));
}

// The user's row of Users, to read and change its Password.
std::unique_ptr<store::Recordset> userRow(store::Database& db, const QString& user)
{
    return db.openRecordset(QStringLiteral("SELECT Username, Password FROM Users WHERE Username='") +
                            store::doubledApostrophes(user) + QStringLiteral("'"));
}

QString storedPassword(store::Database& db, const QString& user, bool* found)
{
    auto rs = userRow(db, user);
    *found = !rs->eof();
    return *found ? rs->field(1).toString() : QString();
}

void setStoredPassword(store::Database& db, const QString& user, const QString& value)
{
    auto rs = userRow(db, user);
    if (rs->eof())
        throw store::StoreError(store::ErrorKind::NoCurrentRecord,
                                QStringLiteral("The user \"%1\" is no longer in the database; another program may "
                                               "have deleted it. Nothing has been changed.")
                                    .arg(user));
    rs->edit();
    rs->setField(QStringLiteral("Password"), value);
    rs->update();
}

void removeKeyRow(store::Database& db, const QString& user)
{
    auto keys = db.openRecordset(QStringLiteral("SELECT * FROM ") + store::kJournalKeysTable + QStringLiteral(" WHERE ") +
                                 store::kJournalKeysTable + QStringLiteral(".Username='") +
                                 store::doubledApostrophes(user) + QStringLiteral("'"));
    for (; !keys->eof(); keys->moveNext())
        keys->deleteCurrent();
}

bool isMarker(const QString& password)
{
    return password == store::kEncryptedPasswordMarker;
}

} // namespace

crypto::PasswordLimits& encryptionWrapLimits()
{
    static crypto::PasswordLimits limits = crypto::PasswordLimits::defaults();
    return limits;
}

int entryCount(store::Database& db, const QString& user)
{
    auto rs = db.openRecordset(QStringLiteral("SELECT Count(*) FROM Entry") + userCondition(user));
    return rs->eof() ? 0 : rs->field(0).toInt();
}

Encryption encryptJournal(store::Database& db, const QString& user, const QString& password,
                          const KeepGoing& keepGoing, crypto::PasswordLimits limits)
{
    if (!store::hasJournalKeys(db))
        return {Conversion::NoKeysTable, {}, {}};
    bool found = false;
    const QString digest = storedPassword(db, user, &found);
    if (!found)
        return {Conversion::NoSuchUser, {}, {}};
    if (isMarker(digest) || store::passwordWrapOf(db, user))
        return {Conversion::AlreadyEncrypted, {}, {}};
    // The digest takes the password one code-page byte per character.
    if (ansi::firstNonAnsi(password) ||
        clsMD5().DigestStrToHexStr(password).compare(digest, Qt::CaseInsensitive) != 0)
        return {Conversion::WrongPassword, {}, {}};

    // The key and its wraps before the transaction: Argon2id takes a good
    // part of a second, and no write lock is held meanwhile.
    crypto::JournalKey key = crypto::JournalKey::generate();
    const crypto::RecoveryKey recovery = crypto::generateRecoveryKey();
    const QString folded = ansi::toLower(user);
    const QString passwordWrap = crypto::wrapWithPassword(key, folded, password, limits);
    const QString recoveryWrap = crypto::wrapWithRecoveryKey(key, folded, recovery);

    const TextConverter converter(key, user);
    const QString nothingChanged = QStringLiteral("Nothing has been changed: your journal is not encrypted.");
    store::Transaction change(db);
    // Read again inside the transaction: the password may have changed since.
    if (storedPassword(db, user, &found).compare(digest, Qt::CaseInsensitive) != 0 || !found)
        return {found ? Conversion::WrongPassword : Conversion::NoSuchUser, {}, {}};
    const bool finished = convertEntries(
        db, user,
        [&](const QVariant& stored, const QDate& date, QLatin1String field) -> QVariant {
            if (stored.isNull())
                return {};
            char32_t bad = 0;
            std::optional<QString> sealed = converter.sealed(stored.toString(), date, field, &bad);
            if (!sealed)
                throwUnreadable(date,
                                QStringLiteral("it holds the character %1, which Scrivlo never writes. The file may be "
                                               "damaged, or another program changed the entry.")
                                    .arg(ansi::describeCharacter(bad)),
                                nothingChanged);
            return *sealed;
        },
        keepGoing);
    if (!finished)
        return {Conversion::Cancelled, {}, {}};
    store::addJournalKeyRow(db, user, passwordWrap, recoveryWrap);
    setStoredPassword(db, user, store::kEncryptedPasswordMarker);
    change.commit();
    return {Conversion::Done, std::move(key), recovery.text()};
}

Conversion stopEncrypting(store::Database& db, const QString& user, const QString& password,
                          const KeepGoing& keepGoing)
{
    if (!store::hasJournalKeys(db))
        return Conversion::NoKeysTable;
    const std::optional<QString> wrap = store::passwordWrapOf(db, user);
    if (!wrap)
        return Conversion::NotEncrypted;
    // The digest that goes back into Users takes the password one code-page
    // byte per character; a password without such bytes cannot be the user's.
    if (ansi::firstNonAnsi(password))
        return Conversion::WrongPassword;
    const std::optional<crypto::JournalKey> key = crypto::unwrapWithPassword(*wrap, ansi::toLower(user), password);
    if (!key)
        return Conversion::WrongPassword;

    const TextConverter converter(*key, user);
    const QString nothingChanged = QStringLiteral("Nothing has been changed: your journal is still encrypted.");
    store::Transaction change(db);
    // The wrap read again inside the transaction: a password changed since
    // would leave a digest of the old one.
    if (store::passwordWrapOf(db, user) != wrap)
        return Conversion::WrongPassword;
    const bool finished = convertEntries(
        db, user,
        [&](const QVariant& stored, const QDate& date, QLatin1String field) -> QVariant {
            if (stored.isNull())
                return {};
            std::optional<QString> scrambled = converter.scrambled(stored.toString(), date, field);
            if (!scrambled)
                throwUnreadable(date,
                                QStringLiteral("its text does not open with your journal key. The file may be damaged, "
                                               "or another program changed the entry or moved it from another date or "
                                               "user."),
                                nothingChanged);
            return *scrambled;
        },
        keepGoing);
    if (!finished)
        return Conversion::Cancelled;
    removeKeyRow(db, user);
    setStoredPassword(db, user, clsMD5().DigestStrToHexStr(password));
    change.commit();
    return Conversion::Done;
}

} // namespace entries
