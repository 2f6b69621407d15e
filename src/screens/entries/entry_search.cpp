// SPDX-License-Identifier: GPL-3.0-or-later
// Finding a text in the user's entries; see entry_search.h.
#include "screens/entries/entry_search.h"

#include "crypto/ansi_codepage.h"
#include "crypto/journal_key.h"
#include "crypto/scramble.h"
#include "crypto/secret_bytes.h"
#include "store/database.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace entries {

namespace {

// The scrambler of every stored text, made once: its keystream is the same
// for every entry.
const TextScrambler& scrambler()
{
    static const TextScrambler kScrambler(ansi::encode(kScrambleKey));
    return kScrambler;
}

// A stored text's code-page bytes unscrambled into out; false when it holds a
// character outside the page (it cannot have been written by this program).
bool unscrambled(const QVariant& stored, std::string& out)
{
    if (stored.isNull()) {
        out.clear();
        return true;
    }
    if (stored.typeId() == QMetaType::QByteArray) {
        const QByteArray utf8 = stored.toByteArray();
        if (!ansi::encodeUtf8(std::string_view(utf8.constData(), size_t(utf8.size())), out))
            return false;
        scrambler().apply(out.data(), out.size());
        return true;
    }
    const QString text = stored.toString();
    out.resize(size_t(text.size()));
    try {
        ansi::encode(text, out.data());
    } catch (const ansi::ConversionError&) {
        return false;
    }
    scrambler().apply(out.data(), out.size());
    return true;
}

// A stored text of an encrypted journal opened into out as its code-page
// bytes; false when it is not sealed, or does not open with the key and the
// entry's identity. The opened bytes are wiped once copied.
bool opened(const crypto::JournalKey& key, const QVariant& stored, const QByteArray& associatedData, std::string& out)
{
    if (stored.isNull()) {
        out.clear();
        return true;
    }
    // A sealed text is printable ASCII, the same in UTF-8 as in Latin-1.
    const QString sealed = stored.typeId() == QMetaType::QByteArray ? QString::fromLatin1(stored.toByteArray())
                                                                     : stored.toString();
    std::optional<QByteArray> plain = crypto::openText(key, sealed, associatedData);
    if (!plain)
        return false;
    out.assign(plain->constData(), size_t(plain->size()));
    crypto::wipe(*plain);
    return true;
}

// "\r\n" as one "\n", in place, as the body is shown.
void shownLineBreaks(std::string& text)
{
    if (text.find('\r') == std::string::npos)
        return;
    size_t to = 0;
    for (size_t from = 0; from < text.size(); ++from) {
        if (text[from] == '\r' && from + 1 < text.size() && text[from + 1] == '\n')
            continue;
        text[to++] = text[from];
    }
    text.resize(to);
}

// Each code's lower-case code, in a table of this file's own so that the
// loop below looks it up without a call.
const std::array<unsigned char, 256> kFolded = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[size_t(c)] = ansi::lowerCode(static_cast<unsigned char>(c));
    return t;
}();

void fold(const std::string& text, std::string& out)
{
    out.resize(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        out[i] = char(kFolded[static_cast<unsigned char>(text[i])]);
}

QString decoded(const std::string& bytes)
{
    return ansi::decode(bytes);
}

} // namespace

namespace {
// Every byte the string holds, up to its capacity (an earlier, longer text
// may still stand there), set to zero.
void wipeAll(std::string& plain)
{
    plain.resize(plain.capacity());
    secret::wipe(plain.data(), plain.size());
    plain.clear();
}
} // namespace

RecentEntries::~RecentEntries()
{
    clear();
}

void RecentEntries::clear()
{
    // Plain texts of the user's entries: wiped, not merely freed.
    for (Entry& e : entries_) {
        wipeAll(e.subject);
        wipeAll(e.body);
    }
    entries_ = {};
    bytes_ = 0;
    whole_ = false;
    full_ = false;
}

size_t RecentEntries::heldSize(size_t textBytes)
{
    return sizeof(Entry) + textBytes;
}

bool RecentEntries::add(const QDate& date, bool unreadable, const std::string& subject, const std::string& body)
{
    const size_t size = heldSize(subject.size() + body.size());
    if (full_ || bytes_ + size > limit_) {
        full_ = true;
        return false;
    }
    entries_.push_back({date, unreadable, subject, body});
    bytes_ += size;
    return true;
}

EntrySearch::EntrySearch(std::shared_ptr<store::Database> db, const QString& user, const QString& text,
                         RecentEntries* recent)
    : db_(std::move(db)), walk_(*db_, user, Order::NewestFirst, EntryWalk::Fields::TextsAsUtf8), recent_(recent),
      user_(user), foldedUser_(ansi::toLower(user)), encrypted_(journalKeyOf(user) != nullptr)
{
    if (ansi::firstNonAnsi(text)) {
        impossible_ = true;
        return;
    }
    fold(ansi::encode(text), needle_);
}

EntrySearch::~EntrySearch()
{
    // The last entry looked at, in plain text, goes with the search.
    for (std::string* plain : {&subject_, &body_, &folded_})
        wipeAll(*plain);
}

bool EntrySearch::finished() const
{
    return impossible_ || needle_.empty() || done_;
}

bool EntrySearch::unscramble(const StoredEntry& e)
{
    if (encrypted_) {
        const crypto::JournalKey* key = journalKeyOf(user_);
        if (!key || !opened(*key, e.subject, crypto::entryAssociatedData(foldedUser_, e.date, kSubjectField),
                            subject_) ||
            !opened(*key, e.body, crypto::entryAssociatedData(foldedUser_, e.date, kBodyField), body_))
            return false;
    } else if (!unscrambled(e.subject, subject_) || !unscrambled(e.body, body_)) {
        return false;
    }
    shownLineBreaks(body_);
    return true;
}

std::optional<qsizetype> EntrySearch::find(const std::string& plain)
{
    fold(plain, folded_);
    const size_t at = std::string_view(folded_).find(needle_);
    if (at == std::string_view::npos)
        return std::nullopt;
    return qsizetype(at);
}

void EntrySearch::look(const QDate& date, const std::string& subject, const std::string& body,
                       std::vector<FoundEntry>& found)
{
    const qsizetype length = qsizetype(needle_.size());
    if (const std::optional<qsizetype> at = find(subject)) {
        const QString shown = decoded(subject);
        found.push_back({date, shown, matchContext(shown, *at, length)});
    } else if (const std::optional<qsizetype> inBody = find(body)) {
        found.push_back({date, decoded(subject), matchContext(decoded(body), *inBody, length)});
    }
}

void EntrySearch::step(int count, std::vector<FoundEntry>& found)
{
    if (finished())
        return;
    // The entries held in memory first, then the store from the first entry
    // after them, adding what it gives to the held entries.
    if (!inStore_) {
        const int held = recent_ ? recent_->size() : 0;
        const int stop = std::min(held, nextRecent_ + count);
        for (; nextRecent_ < stop; ++nextRecent_) {
            const RecentEntries::Entry& e = recent_->entries_[size_t(nextRecent_)];
            if (e.unreadable)
                unreadable_.push_back(e.date);
            else
                look(e.date, e.subject, e.body, found);
        }
        if (nextRecent_ < held)
            return;
        if (recent_ && recent_->whole()) {
            done_ = true;
            return;
        }
        if (held > 0)
            walk_.skipTo(recent_->entries_.back().date);
        inStore_ = true;
        filling_ = recent_ != nullptr;
        if (stop > 0)
            return;
    }
    for (const StoredEntry& e : walk_.next(count)) {
        const bool readable = unscramble(e);
        if (!readable)
            unreadable_.push_back(e.date);
        else
            look(e.date, subject_, body_, found);
        if (filling_)
            filling_ = recent_->add(e.date, !readable, readable ? subject_ : std::string(), readable ? body_ : std::string());
    }
    if (walk_.done()) {
        done_ = true;
        if (filling_)
            recent_->whole_ = true;
    }
}

QString matchContext(const QString& text, qsizetype at, qsizetype length)
{
    constexpr qsizetype kBefore = 40;
    constexpr qsizetype kAfter = 60;
    auto isSpace = [&text](qsizetype p) { return text.at(p).isSpace(); };

    qsizetype start = std::max<qsizetype>(0, at - kBefore);
    if (start > 0) {
        // Start at a word: after the first space past the cut, if there is one
        // before the match.
        qsizetype p = start;
        while (p < at && !isSpace(p))
            ++p;
        if (p < at)
            start = p + 1;
    }
    qsizetype end = std::min(text.size(), at + length + kAfter);
    if (end < text.size()) {
        qsizetype p = end;
        while (p > at + length && !isSpace(p - 1))
            --p;
        if (p > at + length)
            end = p - 1;
    }
    QString shown = text.mid(start, end - start);
    for (QChar& c : shown)
        if (c == u'\n' || c == u'\r' || c == u'\t')
            c = u' ';
    shown = shown.trimmed();
    if (start > 0)
        shown.prepend(QStringLiteral("… "));
    if (end < text.size())
        shown.append(QStringLiteral(" …"));
    return shown;
}

} // namespace entries
