// SPDX-License-Identifier: GPL-3.0-or-later
// Real implementations of the runtime services; see services.h.
#include "app/services.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>

namespace app {

namespace {

// Builds a QMessageBox from the Message and maps its answer back. For Yes and No, the answer is
// Yes only when the Yes button was clicked. An OK box returns OK however it was closed.
Answer realMessageBox(const Message& m)
{
    // Unlike the other dialogs in this file, the box is given no parent window.
    QMessageBox box;
    box.setWindowTitle(m.title);
    // Qt shows "\r\n" as two breaks on some styles; one line break is meant.
    box.setText(QString(m.text).replace(kCrlf, QStringLiteral("\n")));
    // Each of the five Icon values has a case; Exclamation is shown with Qt's Warning icon.
    switch (m.icon) {
    case Icon::None: box.setIcon(QMessageBox::NoIcon); break;
    case Icon::Critical: box.setIcon(QMessageBox::Critical); break;
    case Icon::Question: box.setIcon(QMessageBox::Question); break;
    case Icon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case Icon::Information: box.setIcon(QMessageBox::Information); break;
    }
    if (m.buttons == Buttons::YesNo) {
        QPushButton* yes = box.addButton(QMessageBox::Yes);
        QPushButton* no = box.addButton(QMessageBox::No);
        // No is the default only when asked for. Any other defaultButton, OK included, falls to
        // Yes, which matches what messageBox() passes in.
        box.setDefaultButton(m.defaultButton == Answer::No ? no : yes);
        // A box with Yes and No is ended by its buttons only.
        box.setEscapeButton(static_cast<QAbstractButton*>(nullptr));
        box.exec();
        // Any way of closing that is not a click on Yes counts as No.
        return box.clickedButton() == yes ? Answer::Yes : Answer::No;
    }
    box.addButton(QMessageBox::Ok);
    box.exec();
    return Answer::OK;
}

// Takes its starting folder and filters from setUpDatabaseDialog. Returns empty text on Cancel or
// when no file was selected; otherwise the first selected path.
QString realOpenFileDialog()
{
    QFileDialog dialog;
    setUpDatabaseDialog(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

// Opens a save dialog on the request's filters with the suggested name filled in. Returns an empty
// answer (empty path, type 0) on Cancel.
SaveFileAnswer realSaveFileDialog(const SaveFileRequest& request)
{
    QFileDialog dialog(QApplication::activeWindow(), request.title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(request.types);
    dialog.selectFile(request.suggestedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    SaveFileAnswer answer;
    answer.path = dialog.selectedFiles().constFirst();
    // indexOf gives -1 when the chosen filter text is not one of the request's types, and that is
    // clamped to 0. For example, types {"HTML (*.html)", "Text (*.txt)"} with Text chosen give 1.
    answer.type = int(std::max<qsizetype>(0, request.types.indexOf(dialog.selectedNameFilter())));
    return answer;
}

// Has three outcomes: nothing on Cancel, a DateRange with both ends unset (every entry) when the
// box is unchecked, and otherwise the two chosen dates.
std::optional<DateRange> realDateRangeDialog(const DateRangeRequest& request)
{
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(request.title);
    auto* only = new QCheckBox(QStringLiteral("Only the entries of these days"), &dialog);
    auto* from = new QDateEdit(request.first, &dialog);
    auto* to = new QDateEdit(request.last, &dialog);
    // Both date edits start disabled and follow the check box through its toggled signal, so the
    // dates can be picked only while it is checked.
    for (QDateEdit* d : {from, to}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd MMM yyyy"));
        d->setEnabled(false);
        QObject::connect(only, &QCheckBox::toggled, d, &QWidget::setEnabled);
    }
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("From:"), from);
    form->addRow(QStringLiteral("To:"), to);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(only);
    layout->addLayout(form);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    if (!only->isChecked())
        return DateRange{};
    // min and max put the dates in order, so a From later than To still gives a range whose start
    // is not after its end.
    return DateRange{std::min(from->date(), to->date()), std::max(from->date(), to->date())};
}

// Wraps a QProgressDialog that lives exactly as long as this object, so the dialog closes when the
// caller's unique_ptr is dropped.
class RealProgress : public Progress {
public:
    RealProgress(const QString& text, const QString& title, int maximum)
        : dialog_(text, QStringLiteral("Cancel"), 0, maximum, QApplication::activeWindow())
    {
        dialog_.setWindowTitle(title);
        // Modal to the whole program: while the work goes on (its statements
        // reading or changing the journal), no other window takes input.
        // Modal to its window only, it blocked nothing when no window was
        // active as it opened (just after the file dialog closed): Return
        // to Menu and Log Off could then close the journal under an export.
        dialog_.setWindowModality(Qt::ApplicationModal);
        // The dialog appears only once the work has lasted about 400 ms, so short runs show
        // nothing.
        dialog_.setMinimumDuration(400);
        // With autoClose and autoReset off, reaching the maximum neither hides nor resets the
        // dialog: it stays until the object is destroyed, and wasCanceled stays readable.
        dialog_.setAutoClose(false);
        dialog_.setAutoReset(false);
        // Setting the minimum value starts the clock that the minimum duration counts from.
        dialog_.setValue(0);
    }
    // setValue lets the dialog's own events, the Cancel button among them, run.
    void setValue(int value) override { dialog_.setValue(value); }
    // The flag changes only while events are processed, for example during setValue, so a loop
    // that never calls setValue never sees Cancel.
    bool wasCanceled() override { return dialog_.wasCanceled(); }

private:
    QProgressDialog dialog_;
};

// The caller owns the dialog and ends it by destroying the returned object.
std::unique_ptr<Progress> realProgressDialog(const QString& text, const QString& title, int maximum)
{
    return std::make_unique<RealProgress>(text, title, maximum);
}

// True only when the user accepts; the settings chosen in the dialog are written into the printer
// passed in.
bool realPrintDialog(QPrinter& printer)
{
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    return dialog.exec() == QDialog::Accepted;
}

void realEndProcess(int code)
{
    // Flushes every open C output stream first, because _Exit neither flushes them nor runs atexit
    // handlers or static destructors.
    std::fflush(nullptr);
    std::_Exit(code);
}

QString realProgramFolder()
{
    // The folder that holds the executable.
    return QCoreApplication::applicationDirPath();
}

QDate realToday()
{
    return QDate::currentDate();
}

Services makeReal()
{
    // The functions are matched to Services' fields by position, so this order must follow the
    // struct's field order.
    return Services{realMessageBox,     realOpenFileDialog, realSaveFileDialog, realDateRangeDialog, realProgressDialog,
                    realPrintDialog,    realEndProcess,     realProgramFolder,  realToday};
}

} // namespace

void setUpDatabaseDialog(QFileDialog& dialog)
{
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Asks services() for the program folder, so a test's programFolder replaces the real one here
    // too.
    dialog.setDirectory(services().programFolder());
    dialog.setNameFilters({QStringLiteral("Scrivlo database (*.mdb)"), QStringLiteral("All files (*)")});
    dialog.selectNameFilter(QStringLiteral("Scrivlo database (*.mdb)"));
}

Services& services()
{
    // Made on first use. Tests may overwrite its members, and they stay overwritten until
    // useRealServices.
    static Services s = makeReal();
    return s;
}

void useRealServices()
{
    // Replaces every member at once, including any that a test put in.
    services() = makeReal();
}

Answer messageBox(const QString& text, const QString& title, Buttons buttons, Icon icon, Answer defaultButton)
{
    // Turns OK into Yes for a Yes/No box, so the Message never pairs Yes/No buttons with an OK
    // default.
    if (buttons == Buttons::YesNo && defaultButton == Answer::OK)
        defaultButton = Answer::Yes;
    return services().messageBox(Message{text, title, buttons, icon, defaultButton});
}

} // namespace app

// ------------------------------------------------------------------ drafts

namespace app {

namespace {

QString describeOffer(const DraftOffer& offer)
{
    const QLocale locale;
    const QString kind = offer.editing ? QStringLiteral("changes to the entry") : QStringLiteral("a new entry");
    // The typing time is converted to local time before it is formatted with the locale's short
    // format.
    return QStringLiteral("%1: %2, typed %3").arg(locale.toString(offer.date, QStringLiteral("dddd, d MMMM yyyy")), kind,
                                                  locale.toString(offer.typedAt.toLocalTime(), QLocale::ShortFormat));
}

// Builds the answer in lambdas that capture by reference. That holds because exec() blocks until
// the dialog closes, while answer and the dialog still exist.
DraftAnswer realDraftQuestion(const std::vector<DraftOffer>& offers)
{
    DraftAnswer answer;
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(QStringLiteral("Unsaved Text"));
    auto* text = new QLabel(QStringLiteral("Scrivlo kept text that you typed and did not store. Pick a day and "
                                           "press Restore to go on with it, or Discard to throw it away. Text you "
                                           "leave here is offered again next time."),
                            &dialog);
    text->setWordWrap(true);
    auto* list = new QListWidget(&dialog);
    for (std::size_t i = 0; i < offers.size(); ++i) {
        auto* item = new QListWidgetItem(describeOffer(offers[i]) + QStringLiteral("\n    ") + offers[i].subject, list);
        // Each item keeps its index into offers, so deleting items on Discard does not shift the
        // indexes that are reported.
        item->setData(Qt::UserRole, int(i));
    }
    // With no offers there is no current item, and Restore and Discard then do nothing.
    list->setCurrentRow(0);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* restore = buttons->addButton(QStringLiteral("Restore"), QDialogButtonBox::AcceptRole);
    QPushButton* discard = buttons->addButton(QStringLiteral("Discard"), QDialogButtonBox::ActionRole);
    QPushButton* later = buttons->addButton(QStringLiteral("Later"), QDialogButtonBox::RejectRole);
    restore->setDefault(true);
    // Restore closes the dialog only when an item is current. Discards made earlier stay in the
    // answer.
    QObject::connect(restore, &QPushButton::clicked, &dialog, [&] {
        if (QListWidgetItem* item = list->currentItem()) {
            answer.restore = item->data(Qt::UserRole).toInt();
            dialog.accept();
        }
    });
    QObject::connect(discard, &QPushButton::clicked, &dialog, [&] {
        if (QListWidgetItem* item = list->currentItem()) {
            answer.discard.push_back(item->data(Qt::UserRole).toInt());
            // Removes the discarded item from the list so it cannot be chosen again. The last
            // discard closes the dialog.
            delete item;
            if (list->count() == 0)
                dialog.accept();
        }
    });
    QObject::connect(later, &QPushButton::clicked, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(text);
    layout->addWidget(list);
    layout->addWidget(buttons);
    dialog.resize(520, 260);
    // The result of exec is not checked: Later or closing the window still returns whatever was
    // restored or discarded so far.
    dialog.exec();
    return answer;
}

QString realDraftFolder()
{
#ifdef Q_OS_WIN
    // On Windows, a drafts subfolder of the per-user local application data folder.
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/drafts");
#else
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // Only an absolute path counts, as the desktop's base folder rules say.
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    // Elsewhere, the program's own subfolder of $XDG_STATE_HOME, or of ~/.local/state when that
    // variable is unset or relative.
    return state + QStringLiteral("/scrivlo");
#endif
}

} // namespace

DraftServices& draftServices()
{
    // Holds the real question and folder until a test replaces them.
    static DraftServices s{realDraftQuestion, realDraftFolder};
    return s;
}

void useRealDraftServices()
{
    draftServices() = DraftServices{realDraftQuestion, realDraftFolder};
}

} // namespace app

// ------------------------------------------------------------ journal keys

namespace app {

namespace {

std::optional<QString> realPasswordPrompt(const PasswordRequest& request)
{
    // A dialog of its own rather than QInputDialog, whose label does not wrap:
    // a paragraph of explanation would make it wider than the screen.
    QDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(request.title);
    auto* text = new QLabel(QString(request.text).replace(kCrlf, QStringLiteral("\n")), &dialog);
    text->setWordWrap(true);
    auto* password = new QLineEdit(&dialog);
    password->setEchoMode(QLineEdit::Password);
    text->setBuddy(password);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(text);
    layout->addWidget(password);
    layout->addWidget(buttons);
    // The minimum width lets the long paragraph wrap. adjustSize then fits the height to the
    // wrapped lines.
    dialog.setMinimumWidth(460);
    dialog.adjustSize();
    // Focus goes to the password box before exec, so typing starts there.
    password->setFocus();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // OK with an empty box returns empty text, not nothing; only Cancel gives nothing.
    return password->text();
}

RecoveryKeyChoice realRecoveryKeyDialog(const Message& m)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(m.title);
    box.setText(QString(m.text).replace(kCrlf, QStringLiteral("\n")));
    box.setIcon(QMessageBox::Information);
    // The key can be selected and copied, as well as saved or printed.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPushButton* save = box.addButton(QStringLiteral("Save to File…"), QMessageBox::ActionRole);
    QPushButton* print = box.addButton(QStringLiteral("Print…"), QMessageBox::ActionRole);
    QPushButton* close = box.addButton(QMessageBox::Close);
    // Close is the default, so Return neither saves nor prints the key.
    box.setDefaultButton(close);
    box.exec();
    if (box.clickedButton() == save)
        return RecoveryKeyChoice::Save;
    if (box.clickedButton() == print)
        return RecoveryKeyChoice::Print;
    // Close, Escape or closing the window all come here.
    return RecoveryKeyChoice::Close;
}

KeyServices makeRealKeyServices()
{
    return KeyServices{realPasswordPrompt, realRecoveryKeyDialog};
}

} // namespace

KeyServices& keyServices()
{
    // Holds the real prompt and recovery key dialog until a test replaces them.
    static KeyServices s = makeRealKeyServices();
    return s;
}

void useRealKeyServices()
{
    keyServices() = makeRealKeyServices();
}

QString recoveryKeyMessage(const QString& user, const QString& keyText)
{
    // Each pair of kCrlf leaves a blank line before and after the key. The message boxes show each
    // kCrlf as one line break.
    return QStringLiteral("The journal of %1 is encrypted with the password. Its recovery key, shown only this once, "
                          "opens it in place of a forgotten password:")
               .arg(user) +
           kCrlf + kCrlf + keyText + kCrlf + kCrlf +
           QStringLiteral("Write it down and keep it safe: a forgotten password and a lost recovery key mean a "
                          "lost journal.");
}

} // namespace app
