// Real implementations of the runtime services; see services.h.
#include "app/services.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>

namespace app {

namespace {

Answer realMessageBox(const Message& m)
{
    QMessageBox box;
    box.setWindowTitle(m.title);
    // Qt shows "\r\n" as two breaks on some styles; one line break is meant.
    box.setText(QString(m.text).replace(crlf, QStringLiteral("\n")));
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
        box.setDefaultButton(m.defaultButton == Answer::No ? no : yes);
        // A box with Yes and No is ended by its buttons only.
        box.setEscapeButton(static_cast<QAbstractButton*>(nullptr));
        box.exec();
        return box.clickedButton() == yes ? Answer::Yes : Answer::No;
    }
    box.addButton(QMessageBox::Ok);
    box.exec();
    return Answer::OK;
}

QString realOpenFileDialog()
{
    QFileDialog dialog;
    setUpDatabaseDialog(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void realEndProcess(int code)
{
    std::fflush(nullptr);
    std::_Exit(code);
}

QString realProgramFolder()
{
    return QCoreApplication::applicationDirPath();
}

Services makeReal()
{
    return Services{realMessageBox, realOpenFileDialog, realEndProcess, realProgramFolder};
}

} // namespace

void setUpDatabaseDialog(QFileDialog& dialog)
{
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDirectory(services().programFolder());
    dialog.setNameFilters({QStringLiteral("Scrivlo database (*.mdb)"), QStringLiteral("All files (*)")});
    dialog.selectNameFilter(QStringLiteral("Scrivlo database (*.mdb)"));
}

Services& services()
{
    static Services s = makeReal();
    return s;
}

void useRealServices()
{
    services() = makeReal();
}

Answer messageBox(const QString& text, const QString& title, Buttons buttons, Icon icon, Answer defaultButton)
{
    if (buttons == Buttons::YesNo && defaultButton == Answer::OK)
        defaultButton = Answer::Yes;
    return services().messageBox(Message{text, title, buttons, icon, defaultButton});
}

} // namespace app
