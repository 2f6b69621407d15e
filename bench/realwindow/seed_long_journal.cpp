// SPDX-License-Identifier: GPL-3.0-or-later
// Puts a long journal into a blank database file for the real-window
// measure of the find window and export (measure_find.py): one user with one
// entry a day ending today, each body about 2,000 characters of varied words
// in sentences and paragraphs, the subject a few words. Probe words go into
// a known share of the entries, so that a search finds a known number.
//
// The rows are stored as the entry screen stores them (the program's own
// line breaks and scrambling) in one transaction, in date order.
//
// Usage: scrivlo_realwindow_seed <database> <user> <password> <entries> <word>/<every>...
//   <word>/<every>  the word goes into every <every>-th entry (counted from
//                   the newest), at a varying place of the body, now and then
//                   in the subject, now and then capitalised; /0 never: a word
//                   that no search may find.
// Prints, as one line of JSON, the number of entries and for each probe word
// the number of entries whose subject or body holds it, letter case ignored:
//   {"entries": 3650, "found": {"lantern": 365, "lanternq": 0}}
#include "crypto/clsMD5.h"
#include "journal_seed.h"
#include "screens/entries/journal.h"
#include "store/database.h"
#include "store/store_error.h"

#include <QCoreApplication>
#include <QDate>
#include <QStringList>
#include <array>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Everyday words of a diary; none holds a probe word (checked at start).
constexpr std::array kWords = {
    "morning", "evening", "afternoon", "night", "today", "yesterday", "tomorrow", "week", "weekend", "month",
    "garden", "kitchen", "window", "door", "table", "chair", "stairs", "roof", "street", "corner",
    "market", "bakery", "station", "library", "school", "office", "church", "bridge", "river", "field",
    "hill", "forest", "meadow", "beach", "harbour", "village", "town", "city", "road", "path",
    "rain", "snow", "wind", "sun", "cloud", "fog", "storm", "frost", "weather", "sky",
    "tea", "coffee", "bread", "soup", "apples", "pears", "cheese", "cake", "dinner", "breakfast",
    "letter", "parcel", "book", "newspaper", "radio", "piano", "song", "picture", "photograph", "map",
    "mother", "father", "sister", "brother", "aunt", "uncle", "cousin", "neighbour", "friend", "doctor",
    "teacher", "baker", "postman", "children", "baby", "dog", "cat", "horse", "birds", "sheep",
    "walked", "talked", "wrote", "read", "cooked", "cleaned", "painted", "mended", "planted", "watered",
    "visited", "called", "waited", "worked", "rested", "slept", "laughed", "worried", "listened", "watched",
    "bought", "sold", "carried", "found", "lost", "opened", "closed", "finished", "started", "forgot",
    "remembered", "thought", "hoped", "decided", "promised", "noticed", "counted", "folded", "washed", "swept",
    "quiet", "busy", "cold", "warm", "wet", "dry", "bright", "dark", "early", "late",
    "long", "short", "slow", "quick", "happy", "tired", "glad", "sorry", "careful", "gentle",
    "old", "new", "small", "large", "green", "blue", "yellow", "grey", "white", "brown",
    "and", "but", "then", "so", "because", "while", "after", "before", "until", "although",
    "the", "a", "our", "my", "her", "his", "their", "this", "that", "every",
    "in", "on", "at", "by", "with", "from", "to", "over", "under", "near",
    "very", "rather", "almost", "again", "still", "only", "soon", "never", "always", "perhaps",
    "we", "they", "she", "he", "I", "it", "someone", "everyone", "nobody", "all",
    "was", "were", "had", "felt", "seemed", "looked", "came", "went", "stayed", "left",
    "fence", "gate", "shed", "barn", "well", "pond", "orchard", "lane", "square", "fountain",
    "candle", "lamp", "stove", "blanket", "basket", "bucket", "ladder", "hammer", "needle", "thread",
    "ticket", "train", "bus", "bicycle", "boat", "car", "journey", "holiday", "visit", "errand",
    "plan", "list", "money", "rent", "bill", "work", "lesson", "meeting", "party", "wedding",
    "birthday", "christmas", "spring", "summer", "autumn", "winter", "march", "april", "june", "october",
};

constexpr std::array kEndings = {".", ".", ".", ".", "!", "?", ";"};

std::mt19937 draw(20260101);

QString word()
{
    return QString::fromLatin1(kWords[draw() % kWords.size()]);
}

QString capitalised(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

// A sentence of 6 to 16 words.
QString sentence()
{
    const int n = 6 + int(draw() % 11);
    QString s = capitalised(word());
    for (int i = 1; i < n; ++i) {
        s += (draw() % 9 == 0) ? QStringLiteral(", ") : QStringLiteral(" ");
        s += word();
    }
    return s + QString::fromLatin1(kEndings[draw() % kEndings.size()]);
}

// About 2,000 characters: paragraphs of 3 to 6 sentences, "\n" between
// them; the last sentence ends between 1,900 and 2,100 characters.
QString bodyText()
{
    QString body;
    body.reserve(2200);
    int inParagraph = 0;
    int paragraph = 3 + int(draw() % 4);
    while (body.size() < 1900) {
        QString next = sentence();
        if (body.size() + next.size() > 2100) {
            next.truncate(2100 - body.size() - 1);
            next += u'.';
        }
        if (!body.isEmpty())
            body += (inParagraph == 0) ? QStringLiteral("\n") : QStringLiteral(" ");
        body += next;
        if (++inParagraph == paragraph) {
            inParagraph = 0;
            paragraph = 3 + int(draw() % 4);
        }
    }
    return body;
}

QString subjectText()
{
    const int n = 2 + int(draw() % 3);
    QString s = capitalised(word());
    for (int i = 1; i < n; ++i)
        s += u' ' + word();
    return s;
}

// The word put between two words of the body (or the subject), at a place
// drawn at random, now and then with a capital.
void putWord(QString& text, const QString& probe)
{
    const QString w = (draw() % 4 == 0) ? capitalised(probe) : probe;
    qsizetype at = qsizetype(draw() % quint32(text.size()));
    at = text.indexOf(u' ', at);
    if (at < 0)
        text += u' ' + w;
    else
        text.insert(at, u' ' + w);
}

struct Probe {
    QString word;
    int every = 0;
    int found = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool countOk = false;
    const int count = args.value(4).toInt(&countOk);
    if (args.size() < 5 || !countOk || count < 1) {
        std::fprintf(stderr, "usage: scrivlo_realwindow_seed <database> <user> <password> <entries> <word>/<every>...\n");
        return 2;
    }
    std::vector<Probe> probes;
    for (qsizetype i = 5; i < args.size(); ++i) {
        const QStringList f = args[i].split(u'/');
        bool ok = false;
        const int every = f.value(1).toInt(&ok);
        if (f.size() != 2 || f[0].isEmpty() || !ok || every < 0) {
            std::fprintf(stderr, "not understood: %s\n", qPrintable(args[i]));
            return 2;
        }
        for (const char* w : kWords)
            if (QString::fromLatin1(w).contains(f[0], Qt::CaseInsensitive)) {
                std::fprintf(stderr, "the probe word %s is part of the journal's word %s\n", qPrintable(f[0]), w);
                return 2;
            }
        probes.push_back({f[0], every});
    }

    try {
        auto db = store::Database::open(args[1]);
        clsMD5 md5;
        bench::addUsers(*db, {args[2]}, md5.DigestStrToHexStr(args[3]));
        const QDate today = QDate::currentDate();
        // Oldest first, as days are written; entry i counted from the newest
        // is count - 1 - i here.
        bench::addEntries(*db, count, [&](int i) {
            const int fromNewest = count - 1 - i;
            entries::EntryTexts typed{subjectText(), bodyText()};
            for (const Probe& p : probes)
                if (p.every > 0 && fromNewest % p.every == 0)
                    putWord(draw() % 8 == 0 ? typed.subject : typed.body, p.word);
            for (Probe& p : probes)
                if (typed.subject.contains(p.word, Qt::CaseInsensitive) || typed.body.contains(p.word, Qt::CaseInsensitive))
                    ++p.found;
            const entries::EntryTexts stored =
                entries::scrambledTexts({typed.subject, entries::storedLineBreaks(typed.body)});
            return bench::SeedEntry{today.addDays(-fromNewest), args[2], stored.subject, stored.body};
        });
        db->close();
    } catch (const store::StoreError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }

    QString found;
    for (const Probe& p : probes)
        found += (found.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("\"%1\": %2").arg(p.word).arg(p.found);
    std::printf("{\"entries\": %d, \"found\": {%s}}\n", count, qPrintable(found));
    return 0;
}
