// SPDX-License-Identifier: GPL-3.0-or-later
// Export, printing and PDF; see journal_output.h.
#include "screens/entries/journal_output.h"

#include "app/controls.h"
#include "app/services.h"
#include "store/database.h"
#include "store/private_file.h"

#include <QDir>
#include <QFileInfo>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPrinter>
#include <QTextDocument>

namespace entries {

namespace {

using app::Buttons;
using app::Icon;

const QString kExportTitle = QStringLiteral("Export My Journal");
// How many dates, and how many whole entries, an export reads at a time.
constexpr int kDatesSlice = 1024;
constexpr int kEntriesSlice = 256;
const QString kPdfTitle = QStringLiteral("Save Entry as PDF");
const QString kPrintTitle = QStringLiteral("Print Entry");

struct FileType {
    ExportFormat format;
    const char* filter;
    const char* suffix;
};
const FileType kExportTypes[] = {
    {ExportFormat::Html, "HTML (*.html *.htm)", "html"},
    {ExportFormat::Markdown, "Markdown (*.md)", "md"},
    {ExportFormat::PlainText, "Plain text (*.txt)", "txt"},
};

QString shortDate(const QDate& d)
{
    return d.toString(QStringLiteral("dd MMM yyyy"));
}

// The chosen path, with the type's suffix added when the name has none.
QString withSuffix(const QString& path, const char* suffix)
{
    return QFileInfo(path).suffix().isEmpty() ? path + u'.' + QLatin1String(suffix) : path;
}

void cannotWrite(const QString& path, const QString& why, const QString& title)
{
    app::messageBox(QStringLiteral("The file could not be written:") + app::kCrlf + QDir::toNativeSeparators(path) +
                        app::kCrlf + app::kCrlf + why + app::kCrlf + app::kCrlf +
                        QStringLiteral("Nothing was written; an earlier file of that name is unchanged."),
                    title, Buttons::OK, Icon::Exclamation);
}

// The document of one entry, as printed.
void fillDocument(QTextDocument& doc, const JournalEntry& entry)
{
    doc.setDefaultFont(QFont(QStringLiteral("Tahoma"), 11));
    doc.setHtml(entryHtml(entry));
    app::wrapLongWordsQuickly(doc);
}

} // namespace

std::function<void()>& fileBeingWrittenHook()
{
    static std::function<void()> hook;
    return hook;
}

bool openPrivately(store::NewPrivateFile& file, const QString& title)
{
    if (!file.open()) {
        cannotWrite(file.finalPath(), file.errorString(), title);
        return false;
    }
    return true;
}

namespace {

// Puts the written file in place of its name (an earlier file of that name
// is replaced in the same step); false, and a message, when that fails.
bool putInPlace(store::NewPrivateFile& file, const QString& title)
{
    file.device().flush();
    if (fileBeingWrittenHook())
        fileBeingWrittenHook()();
    if (!file.putInPlace(store::NewPrivateFile::Placing::Replace)) {
        cannotWrite(file.finalPath(), file.errorString(), title);
        return false;
    }
    return true;
}

} // namespace

void exportMyJournal(store::Database& db, const QString& user)
{
    const auto span = journalSpan(db, user);
    if (!span) {
        app::messageBox(QStringLiteral("You have no entries to export yet."), kExportTitle, Buttons::OK, Icon::Exclamation);
        return;
    }

    QStringList filters;
    for (const FileType& t : kExportTypes)
        filters << QString::fromLatin1(t.filter);
    const app::SaveFileAnswer chosen = app::services().saveFileDialog(
        {kExportTitle, QStringLiteral("My Journal.html"), filters});
    if (chosen.path.isEmpty())
        return;
    // The type picked, unless the name given ends in the suffix of another
    // type: "notes.md" is Markdown whichever type the dialog showed.
    const FileType* type = &kExportTypes[std::clamp(chosen.type, 0, int(std::size(kExportTypes)) - 1)];
    const QString suffix = QFileInfo(chosen.path).suffix().toLower();
    for (const FileType& t : kExportTypes)
        if (suffix == QLatin1String(t.suffix) || (t.format == ExportFormat::Html && suffix == QLatin1String("htm")) ||
            (t.format == ExportFormat::Markdown && suffix == QLatin1String("markdown")))
            type = &t;
    const QString path = withSuffix(chosen.path, type->suffix);

    const std::optional<app::DateRange> range =
        app::services().dateRangeDialog({kExportTitle, span->first, span->second});
    if (!range)
        return;

    // The months and their numbers of entries first (dates only, for the
    // table of contents and the progress), then the entries a slice at a
    // time, each written as it comes.
    std::vector<MonthCount> months;
    int total = 0;
    for (EntryWalk dates(db, user, Order::OldestFirst, EntryWalk::Fields::Dates, range->from, range->to);
         !dates.done();) {
        for (const StoredEntry& e : dates.next(kDatesSlice)) {
            const QDate month(e.date.year(), e.date.month(), 1);
            if (months.empty() || months.back().month != month)
                months.push_back({month, 0});
            ++months.back().entries;
            ++total;
        }
    }
    if (total == 0) {
        app::messageBox(QStringLiteral("You have no entries from %1 to %2.")
                            .arg(shortDate(range->from.value_or(span->first)), shortDate(range->to.value_or(span->second))),
                        kExportTitle, Buttons::OK, Icon::Exclamation);
        return;
    }

    store::NewPrivateFile file(path, store::FileSharing::OwnerOnly);
    if (!openPrivately(file, kExportTitle))
        return;
    bool cancelled = false;
    int written = 0;
    // An entry that cannot be read, or the store failing half-way, throws:
    // the temporary file then goes with `file`, and the caller says why.
    {
        std::unique_ptr<app::Progress> progress = app::services().progressDialog(
            QStringLiteral("Exporting %1 entries…").arg(total), kExportTitle, total);
        EntryWalk walk(db, user, Order::OldestFirst, EntryWalk::Fields::Texts, range->from, range->to);
        const auto next = [&walk, &user] {
            std::vector<JournalEntry> slice;
            for (const StoredEntry& e : walk.next(kEntriesSlice))
                slice.push_back(shownEntry(e, user));
            return slice;
        };
        const bool done = writeExport(file.device(), type->format, user, months, next, [&](int n) {
            progress->setValue(std::min(n, total));
            cancelled = progress->wasCanceled();
            return !cancelled;
        }, &written);
        if (!done) {
            const QString why = file.device().errorString();
            // The temporary file is removed; an old file of that name stays
            // as it was.
            file.discard();
            if (!cancelled)
                cannotWrite(path, why, kExportTitle);
            return;
        }
    }
    if (!putInPlace(file, kExportTitle))
        return;
    app::messageBox(QStringLiteral("Your journal has been exported: %1 %2 to").arg(written).arg(
                        written == 1 ? QStringLiteral("entry") : QStringLiteral("entries")) +
                        app::kCrlf + QDir::toNativeSeparators(path) + app::kCrlf + app::kCrlf +
                        QStringLiteral("The file holds your entries as plain, readable text; only you can open it."),
                    kExportTitle, Buttons::OK, Icon::Information);
}

void printEntry(const JournalEntry& entry)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("Journal entry of ") + shortDate(entry.date));
    printer.setCreator(QStringLiteral("Scrivlo"));
    if (!app::services().printDialog(printer))
        return;
    QTextDocument doc;
    fillDocument(doc, entry);
    const QString chosenFile = printer.outputFileName();
    if (chosenFile.isEmpty()) {
        doc.print(&printer);
        return;
    }
    // Printed to a file: it holds the entry's private text. The printer opens
    // files by name, so it is given a file made beforehand, owner-only from
    // its first byte, through this program's own handle of it (no name in
    // the folder is looked up again), and the file takes the chosen name
    // once it is printed.
    store::NewPrivateFile file(chosenFile, store::FileSharing::OwnerOnly);
    if (!openPrivately(file, kPrintTitle))
        return;
    const QString handle = QStringLiteral("/proc/self/fd/%1").arg(file.handle());
    printer.setOutputFileName(QFileInfo::exists(handle) ? handle : file.temporaryPath());
    doc.print(&printer);
    if (printer.printerState() == QPrinter::Error || QFileInfo(file.temporaryPath()).size() == 0) {
        file.discard();
        cannotWrite(chosenFile, QStringLiteral("The printer could not write the file."), kPrintTitle);
        return;
    }
    putInPlace(file, kPrintTitle);
}

void saveEntryAsPdf(const JournalEntry& entry)
{
    const app::SaveFileAnswer chosen = app::services().saveFileDialog(
        {kPdfTitle, QStringLiteral("Entry %1.pdf").arg(entry.date.toString(Qt::ISODate)), {QStringLiteral("PDF (*.pdf)")}});
    if (chosen.path.isEmpty())
        return;
    const QString path = withSuffix(chosen.path, "pdf");
    store::NewPrivateFile file(path, store::FileSharing::OwnerOnly);
    if (!openPrivately(file, kPdfTitle))
        return;
    {
        QPdfWriter writer(&file.device());
        writer.setTitle(QStringLiteral("Journal entry of ") + shortDate(entry.date));
        writer.setCreator(QStringLiteral("Scrivlo"));
        writer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
        QTextDocument doc;
        fillDocument(doc, entry);
        doc.print(&writer);
    }
    if (file.device().error() != QFileDevice::NoError) {
        const QString why = file.device().errorString();
        file.discard();
        cannotWrite(path, why, kPdfTitle);
        return;
    }
    putInPlace(file, kPdfTitle);
}

} // namespace entries
