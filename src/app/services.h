// SPDX-License-Identifier: GPL-3.0-or-later
// The program's runtime services that block, end the run or depend on where
// the program lives: message boxes, the file-open and save-file dialogs, the
// export's date range and progress, the print dialog, ending the process and
// the program's folder and today's date. Each is one replaceable function, so that tests can
// answer a message box or a dialog from a script instead of waiting on a
// real one.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPrinter;

class QFileDialog;

namespace app {

enum class Icon { None, Critical, Question, Exclamation, Information };
enum class Buttons { OK, YesNo };
enum class Answer { OK, Yes, No };

struct Message {
    QString text;
    QString title;
    Buttons buttons = Buttons::OK;
    Icon icon = Icon::None;
    Answer defaultButton = Answer::OK; // Yes for YesNo unless stated otherwise
};

// A save-file dialog: its title, the file name it proposes, and the types
// offered ("HTML (*.html)"...), the first one picked at first.
struct SaveFileRequest {
    QString title;
    QString suggestedName;
    QStringList types;
};
// The full path of the chosen file (empty text: cancelled) and the index of
// the type picked.
struct SaveFileAnswer {
    QString path;
    int type = 0;
};

// The dates of the entries to export: all of them, or those from `from` to
// `to`, both included. The dialog proposes the journal's first and last date.
struct DateRangeRequest {
    QString title;
    QDate first;
    QDate last;
};
struct DateRange {
    std::optional<QDate> from;
    std::optional<QDate> to;
};

// A progress dialog with a Cancel button, open while the object lives.
class Progress {
public:
    virtual ~Progress() = default;
    virtual void setValue(int value) = 0;
    // True once the user has pressed Cancel.
    virtual bool wasCanceled() = 0;
};

struct Services {
    std::function<Answer(const Message&)> messageBox;
    // The file-open dialog: the full path of the chosen file, or empty text.
    std::function<QString()> openFileDialog;
    std::function<SaveFileAnswer(const SaveFileRequest&)> saveFileDialog;
    // Nothing when cancelled.
    std::function<std::optional<DateRange>(const DateRangeRequest&)> dateRangeDialog;
    // A progress dialog with the text, the title and steps from 0 to maximum.
    std::function<std::unique_ptr<Progress>(const QString& text, const QString& title, int maximum)> progressDialog;
    // The print dialog on the printer: true when the user chose to print.
    std::function<bool(QPrinter& printer)> printDialog;
    // Ends the process at once. The real one never returns; a test's does.
    std::function<void(int exitCode)> endProcess;
    std::function<QString()> programFolder;
    // Today's date on this computer (the date the entry screen opens on).
    std::function<QDate()> today;
};

// Sets up the dialog that locates the database: it opens in the program's
// folder and offers "Scrivlo database (*.mdb)" first, then "All files (*)".
void setUpDatabaseDialog(QFileDialog& dialog);

// The services in force; the program starts with the real ones.
Services& services();
// Puts the real services back.
void useRealServices();

// A modal message box; returns the button pressed.
Answer messageBox(const QString& text, const QString& title, Buttons buttons = Buttons::OK, Icon icon = Icon::None,
                  Answer defaultButton = Answer::OK);

// Carriage return plus line feed, the line break of every message.
inline const QString kCrlf = QStringLiteral("\r\n");

// ------------------------------------------------------------------ drafts
// The question asked when the entry screen opens on text that was typed and
// never stored (see screens/entries/drafts.h), and the folder drafts live in.

// One draft left over: its date, when it was typed, whether it was typed over
// a stored entry (edit mode) or as a new one, and its subject.
struct DraftOffer {
    QDate date;
    QDateTime typedAt;
    bool editing = false;
    QString subject;
};
// What to do with the drafts offered (indexes into the list): restore one
// into the entry screen, discard some; the rest are kept for the next time.
struct DraftAnswer {
    std::optional<int> restore;
    std::vector<int> discard;
};

struct DraftServices {
    std::function<DraftAnswer(const std::vector<DraftOffer>&)> question;
    // The folder of this account's drafts.
    std::function<QString()> folder;
};

DraftServices& draftServices();
// Puts the real question and folder back.
void useRealDraftServices();

} // namespace app

// ------------------------------------------------------------ journal keys
// The dialogs of encrypting a journal: a password asked for once, and a
// recovery key shown with the offer to keep it. Replaceable as the services
// above, so that tests answer them from a script.
namespace app {

// A masked password box under a paragraph that says what it is for.
struct PasswordRequest {
    QString text;
    QString title;
};

// What the person chose to do with a recovery key on view.
enum class RecoveryKeyChoice { Close, Save, Print };

struct KeyServices {
    // The password typed, or nothing when cancelled.
    std::function<std::optional<QString>(const PasswordRequest&)> passwordPrompt;
    // The message (with the key in it) and the buttons Save to File…,
    // Print… and Close.
    std::function<RecoveryKeyChoice(const Message&)> recoveryKeyDialog;
};

// The key services in force; the program starts with the real ones.
KeyServices& keyServices();
void useRealKeyServices();

// The words that show a user's recovery key, the only time it is shown.
QString recoveryKeyMessage(const QString& user, const QString& keyText);

} // namespace app
