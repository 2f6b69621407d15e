// The program's runtime services that block, end the run or depend on where
// the program lives: message boxes, the file-open dialog, ending the process
// and the program's folder. Each is one replaceable function, so that tests
// can answer a message box from a script instead of waiting on a real one.
#pragma once

#include <QString>
#include <functional>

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

struct Services {
    std::function<Answer(const Message&)> messageBox;
    // The file-open dialog: the full path of the chosen file, or empty text.
    std::function<QString()> openFileDialog;
    // Ends the process at once. The real one never returns; a test's does.
    std::function<void(int exitCode)> endProcess;
    std::function<QString()> programFolder;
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
inline const QString crlf = QStringLiteral("\r\n");

} // namespace app
