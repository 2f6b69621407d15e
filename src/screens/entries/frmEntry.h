// The entry screen: the signed-in user picks a date and reads the one entry
// stored for it, adds an entry for a date that has none, or edits or deletes
// the entry of the picked date. The screen is in one of three modes (search,
// add, edit); the window is sizable and lays its controls out for its size.
#pragma once

#include "app/forms.h"

#include <QDate>
#include <QSize>
#include <QString>
#include <functional>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace store { class Recordset; }

namespace entries {

// The date the screen opens on. The system's date unless replaced (tests fix
// it so that "today" is known).
std::function<QDate()>& todayFunction();

// The key that scrambles every stored subject and body.
inline const QString ScrambleKey = QStringLiteral("OvlnaRvvpt");

// Line breaks: the body box works with "\n", the store keeps the classic
// "\r\n". A stored "\r\n" is shown as one line break.
QString storedLineBreaks(const QString& shown);
QString shownLineBreaks(const QString& stored);

} // namespace entries

class frmEntry : public app::Screen {
    Q_OBJECT
public:
    frmEntry() : Screen(app::ScreenId::Entry) {}

    void Form_Load() override;
    void Form_Resize() override;
    bool Form_QueryUnload() override;
    // The window keeps the outer size its layout gave it: the client area
    // gives way to the new frame, and the controls are laid out again.
    void frameChanged() override;

    void dtpDate_Change();
    void cmdAdd_Click();
    void cmdEdit_Click();
    void cmdAccept_Click();
    void cmdDelete_Click();
    void cmdCancel_Click();
    void cmdReturn_Click();

    // Fills the two boxes from the stored entry of the picked date, or
    // empties them. Changes nothing else.
    void SearchDate();
    // Search mode, showing the stored entry of the picked date.
    void RestoreSetting();

    // "Add" or "Edit": what Accept will do. Empty before the first Add or
    // Edit, and never cleared.
    QString EntryAction;

protected:
    void buildWindow(app::ScreenWindow& window) override;
    void releaseControls() override;

private:
    // " WHERE Username='<user>' AND [Date] = #mm/dd/yyyy#" for the picked date.
    QString dateCondition() const;
    // Assembles selectFrom and the picked date's condition in SqlText and
    // opens it into SharedRecordset.
    store::Recordset& openPickedDate(const QString& selectFrom);
    // The body as shown, with "\n" line breaks and every character kept.
    QString bodyText() const;
    void setLocked(bool locked);
    // Add or edit mode, under the given title: the date fixed, the boxes open
    // for typing, Accept and Cancel the only buttons.
    void openForTyping(const QString& caption);
    void acceptAdd();
    void acceptEdit();
    // Shows the main menu and unloads this screen; stays when the main menu
    // could not be shown, so that a screen is always visible.
    void returnToMenu();

    QLabel* lblTitle = nullptr;
    QPushButton* cmdReturn = nullptr;
    QLabel* lblDate = nullptr;
    QDateEdit* dtpDate = nullptr;
    QLabel* lblSubject = nullptr;
    QLineEdit* txtSubject = nullptr;
    QLabel* lblEntry = nullptr;
    QPlainTextEdit* txtEntry = nullptr;
    QPushButton* cmdAdd = nullptr;
    QPushButton* cmdEdit = nullptr;
    QPushButton* cmdDelete = nullptr;
    QPushButton* cmdAccept = nullptr;
    QPushButton* cmdCancel = nullptr;

    // Set while the load puts today's date in the picker, which is not a
    // change made by the user.
    bool settingDate_ = false;
    // Set while the resize event changes the window's own size.
    bool resizing_ = false;
    // The outer size, in pixels, that the last layout was made for.
    QSize laidOutFor_;
};
