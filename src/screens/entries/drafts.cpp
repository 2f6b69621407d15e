// SPDX-License-Identifier: GPL-3.0-or-later
// Drafts of the typed text; see drafts.h.
//
// A draft file is four lines of ASCII:
//   Scrivlo draft 1
//   scrambled | sealed
//   the protected record
//   (scrambled only) a BLAKE2b check of the third line
// The record is JSON naming the database, the folded user, the date, the
// mode, when it was typed and the two texts. Scrambled, it is the record's
// UTF-8 bytes through the classic scrambler, in base64, and the check finds a
// changed byte; sealed, it is crypto::sealText with associated data that
// names a draft, the database, the folded user and the date, so that a
// draft moved to another name does not open.
#include "screens/entries/drafts.h"

#include "crypto/ansi_codepage.h"
#include "crypto/journal_key.h"
#include "crypto/scramble.h"
#include "platform/files.h"
#include "screens/entries/journal.h"
#include "store/database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <sodium.h>

#include <cerrno>
#include <cstring>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace drafts {

namespace {

constexpr QByteArrayView kHeader = "Scrivlo draft 1";
constexpr QByteArrayView kScrambled = "scrambled";
constexpr QByteArrayView kSealed = "sealed";
constexpr char kSuffix[] = ".draft";
constexpr char kSetAsideSuffix[] = ".unreadable";
// Far above any draft a person types; a larger file is not read.
constexpr qint64 kMaxDraftFile = 256 * 1024 * 1024;

std::function<void(WriteStep)>& beforeStep()
{
    static std::function<void(WriteStep)> hook;
    return hook;
}

void reach(WriteStep step)
{
    if (beforeStep())
        beforeStep()(step);
}

// Each part preceded by its length, so that no two different lists of parts
// give the same bytes.
QByteArray lengthPrefixed(std::initializer_list<QByteArray> parts)
{
    QByteArray out;
    for (const QByteArray& part : parts) {
        out += QByteArray::number(part.size());
        out += ':';
        out += part;
    }
    return out;
}

QByteArray blake2b(QByteArrayView bytes, std::size_t size)
{
    if (::sodium_init() < 0)
        throw crypto::CryptoError("The cryptography library (libsodium) could not be started.");
    QByteArray digest(qsizetype(size), '\0');
    ::crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), size,
                         reinterpret_cast<const unsigned char*>(bytes.data()), std::size_t(bytes.size()), nullptr, 0);
    return digest;
}

QByteArray associatedData(const QString& databaseId, const QString& foldedUser, const QDate& date)
{
    return lengthPrefixed({QByteArrayLiteral("scrivlo-draft"), databaseId.toUtf8(), foldedUser.toUtf8(),
                           date.toString(Qt::ISODate).toLatin1()});
}

std::string scrambled(QByteArrayView bytes)
{
    return ScrambleBytes(std::string_view(bytes.data(), std::size_t(bytes.size())),
                         entries::kScrambleKey.toStdString());
}

// The folder made (or checked) for this account alone: a folder, not a link,
// owned by this account, which nobody else may enter.
bool makePrivateFolder(const QString& folder, QString* error)
{
    const QFileInfo info(folder);
    if (!QDir().mkpath(info.absolutePath())) {
        *error = QStringLiteral("The folder %1 cannot be made.").arg(QDir::toNativeSeparators(info.absolutePath()));
        return false;
    }
#ifdef Q_OS_WIN
    // The local application data folder lies in the account's own profile,
    // which only the account may enter.
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("The folder %1 cannot be made.").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    return true;
#else
    struct stat st {};
    // The folder that holds it must not be another account's either: that
    // account could put another folder, or a link, in its place.
    const QByteArray parent = QFile::encodeName(info.absolutePath());
    if (::stat(parent.constData(), &st) != 0 || (st.st_uid != ::geteuid() && st.st_uid != 0)) {
        *error = QStringLiteral("%1 belongs to another account; drafts are not kept there.").arg(info.absolutePath());
        return false;
    }
    const QByteArray path = QFile::encodeName(folder);
    // Made with the mode it keeps: the umask can only take bits away.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("The folder %1 cannot be made: %2")
                     .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        *error = QStringLiteral("%1 is not a folder of this account; drafts are not kept there.").arg(folder);
        return false;
    }
    if ((st.st_mode & 07777) != 0700 && ::chmod(path.constData(), 0700) != 0) {
        *error = QStringLiteral("The folder %1 cannot be made private.").arg(folder);
        return false;
    }
    return true;
#endif
}

// The four lines of a draft file.
QByteArray fileBytes(const QString& databaseId, const QString& foldedUser, const Draft& draft,
                     const crypto::JournalKey* key)
{
    QJsonObject record{
        {QStringLiteral("database"), databaseId},
        {QStringLiteral("user"), foldedUser},
        {QStringLiteral("date"), draft.date.toString(Qt::ISODate)},
        {QStringLiteral("mode"), draft.editing ? QStringLiteral("edit") : QStringLiteral("add")},
        {QStringLiteral("typed"), draft.typedAt.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("subject"), draft.subject},
        {QStringLiteral("body"), draft.body},
    };
    QByteArray plain = QJsonDocument(record).toJson(QJsonDocument::Compact);
    QByteArray out = kHeader.toByteArray() + '\n';
    if (key) {
        out += kSealed.toByteArray() + '\n';
        out += crypto::sealText(*key, plain, associatedData(databaseId, foldedUser, draft.date)).toLatin1() + '\n';
    } else {
        const std::string bytes = scrambled(plain);
        const QByteArray payload = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())).toBase64();
        out += kScrambled.toByteArray() + '\n';
        out += payload + '\n';
        out += blake2b(payload, 32).toHex() + '\n';
    }
    crypto::wipe(plain);
    return out;
}

// The draft in a file's bytes, when they are whole and belong to this user,
// database and date.
std::optional<Draft> readDraft(const QByteArray& bytes, const QString& databaseId, const QString& foldedUser,
                               const QDate& date, const crypto::JournalKey* key)
{
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.size() < 4 || lines[0] != kHeader)
        return std::nullopt;
    QByteArray plain;
    if (lines[1] == kSealed) {
        if (!key)
            return std::nullopt;
        std::optional<QByteArray> opened =
            crypto::openText(*key, QString::fromLatin1(lines[2]), associatedData(databaseId, foldedUser, date));
        if (!opened)
            return std::nullopt;
        plain = *opened;
        crypto::wipe(*opened);
    } else if (lines[1] == kScrambled) {
        if (lines.size() < 5 || blake2b(lines[2], 32).toHex() != lines[3])
            return std::nullopt;
        std::string bytes = scrambled(QByteArray::fromBase64(lines[2]));
        plain = QByteArray(bytes.data(), qsizetype(bytes.size()));
        ::sodium_memzero(bytes.data(), bytes.size());
    } else {
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(plain, &parseError);
    crypto::wipe(plain);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject record = document.object();
    const QString mode = record.value(QStringLiteral("mode")).toString();
    Draft draft;
    draft.date = QDate::fromString(record.value(QStringLiteral("date")).toString(), Qt::ISODate);
    draft.editing = mode == QLatin1String("edit");
    draft.typedAt = QDateTime::fromString(record.value(QStringLiteral("typed")).toString(), Qt::ISODateWithMs);
    draft.subject = record.value(QStringLiteral("subject")).toString();
    draft.body = record.value(QStringLiteral("body")).toString();
    if (record.value(QStringLiteral("database")).toString() != databaseId ||
        record.value(QStringLiteral("user")).toString() != foldedUser || draft.date != date ||
        (mode != QLatin1String("edit") && mode != QLatin1String("add")) || !draft.typedAt.isValid() ||
        !record.value(QStringLiteral("subject")).isString() || !record.value(QStringLiteral("body")).isString())
        return std::nullopt;
    return draft;
}

QString temporaryName()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString name = QString::fromLatin1(kTemporaryPrefix);
    for (int i = 0; i < 12; ++i)
        name += QLatin1Char(letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))]);
    return name;
}

// Writes the bytes to a new file and renames it to `path`, syncing the file
// before and the folder after. The steps go through the test seam.
bool writeWhole(const QString& path, const QByteArray& bytes, QString* error)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QString temporary = folder + u'/' + temporaryName();
    reach(WriteStep::Create);
    const platform::NewFile made = platform::createNewFile(temporary, false);
    if (made.fd < 0) {
        *error = made.error;
        return false;
    }
    // Closed however the write ends, also when a step throws: Windows
    // cannot remove a file that is still open.
    struct OpenFile {
        int fd;
        void close()
        {
            if (fd >= 0)
                platform::closeFile(fd);
            fd = -1;
        }
        ~OpenFile() { close(); }
    } open{made.fd};
    auto fail = [&](const QString& why) {
        *error = why;
        open.close();
        platform::removeFile(temporary);
        return false;
    };
    {
        reach(WriteStep::Write);
        QFile device;
        if (!device.open(made.fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle) ||
            device.write(bytes) != bytes.size() || !device.flush())
            return fail(device.errorString());
    }
    QString why;
    reach(WriteStep::Sync);
    if (!platform::syncFile(made.fd, &why))
        return fail(why);
    open.close();
    reach(WriteStep::Rename);
    if (platform::renameFile(temporary, path, true, &why) != platform::Renamed::Done) {
        platform::removeFile(temporary);
        *error = why;
        return false;
    }
    reach(WriteStep::SyncFolder);
    platform::syncFolder(folder);
    return true;
}

} // namespace

void setBeforeWriteStep(std::function<void(WriteStep)> hook)
{
    beforeStep() = std::move(hook);
}

QString databaseIdentity(const store::Database& db)
{
    if (db.onServer())
        return QStringLiteral("server:") + db.path();
    const QFileInfo info(db.path());
    const QString canonical = info.canonicalFilePath();
    return QStringLiteral("file:") + (canonical.isEmpty() ? info.absoluteFilePath() : canonical);
}

DraftStore::DraftStore(QString folder, QString databaseId, const QString& user)
    : folder_(std::move(folder)), databaseId_(std::move(databaseId)), foldedUser_(ansi::toLower(user))
{
    prefix_ = QString::fromLatin1(blake2b(lengthPrefixed({databaseId_.toUtf8(), foldedUser_.toUtf8()}), 16).toHex());
}

QString DraftStore::pathOf(const QDate& date) const
{
    return folder_ + u'/' + prefix_ + u'-' + date.toString(QStringLiteral("yyyyMMdd")) + QLatin1String(kSuffix);
}

bool DraftStore::save(const Draft& draft, const crypto::JournalKey* key, QString* error)
{
    QString why;
    const bool saved = makePrivateFolder(folder_, &why) &&
                       writeWhole(pathOf(draft.date), fileBytes(databaseId_, foldedUser_, draft, key), &why);
    if (!saved && error)
        *error = why;
    return saved;
}

void DraftStore::remove(const QDate& date)
{
    const QString path = pathOf(date);
    if (QFileInfo::exists(path)) {
        QFile::remove(path);
        platform::syncFolder(folder_);
    }
}

Listing DraftStore::list(const crypto::JournalKey* key) const
{
    Listing listing;
    const QDir dir(folder_);
    if (!dir.exists())
        return listing;
    const QStringList names =
        dir.entryList({prefix_ + QStringLiteral("-*") + QLatin1String(kSuffix)}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString datePart = name.mid(prefix_.size() + 1, 8);
        const QDate date = QDate::fromString(datePart, QStringLiteral("yyyyMMdd"));
        if (!date.isValid() || name != QFileInfo(pathOf(date)).fileName())
            continue;
        const QString path = dir.absoluteFilePath(name);
        QFile file(path);
        std::optional<Draft> draft;
        if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxDraftFile) {
            QByteArray bytes = file.readAll();
            draft = readDraft(bytes, databaseId_, foldedUser_, date, key);
            crypto::wipe(bytes);
        }
        if (draft)
            listing.drafts.push_back(*draft);
        else
            listing.unreadable.push_back({date, path});
    }
    return listing;
}

void DraftStore::removeUnfinishedWrites() const
{
    // The folder is this account's alone: whatever is there under the
    // temporary name was left by this program.
    const QDir dir(folder_);
    for (const QString& name : dir.entryList({QString::fromLatin1(kTemporaryPrefix) + u'*'}, QDir::Files | QDir::Hidden))
        QFile::remove(dir.absoluteFilePath(name));
}

QString DraftStore::setAside(const UnreadableDraft& draft) const
{
    QString target = draft.path + QLatin1String(kSetAsideSuffix);
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = draft.path + u'.' + QString::number(n) + QLatin1String(kSetAsideSuffix);
    QString why;
    if (platform::renameFile(draft.path, target, false, &why) != platform::Renamed::Done)
        return draft.path;
    platform::syncFolder(folder_);
    return target;
}

} // namespace drafts
