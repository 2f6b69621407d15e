// SPDX-License-Identifier: GPL-3.0-or-later
// The main menu; see frmMain.h.
#include "screens/signin/frmMain.h"

#include "app/controls.h"
#include "app/runtime.h"
#include "app/shared.h"
#include "app/shutdown.h"
#include "store/dialect.h"
#include "store/store_error.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QToolTip>

#include <optional>

QString FittingLabel::shownText() const
{
    const int room = contentsRect().width();
    return fontMetrics().elidedText(text(), Qt::ElideRight, room);
}

void FittingLabel::paintEvent(QPaintEvent* event)
{
    const QString shown = shownText();
    if (shown == text()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}

bool FittingLabel::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && shownText() != text()) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        return true;
    }
    return QLabel::event(event);
}

namespace {

// The user's number of entries as the file keeps it in EntryCounts (kept up
// to date by the file's own triggers whoever writes Entry), read at once
// however many entries the user has; nothing for a file made before that
// table existed, whose rows must be counted.
std::optional<int> keptEntryCount(store::Database& database, const QString& user)
{
    std::unique_ptr<store::Recordset> rs;
    try {
        rs = database.openRecordset(QStringLiteral("SELECT Entries From EntryCounts WHERE Username = '") +
                                    store::doubledApostrophes(user) + QStringLiteral("'"));
    } catch (const store::StoreError& e) {
        // The statement names a table or field the file does not have.
        if (e.kind() == store::ErrorKind::Statement || e.kind() == store::ErrorKind::MissingTable)
            return std::nullopt;
        throw;
    }
    const int count = rs->eof() ? 0 : rs->field(QStringLiteral("Entries")).toInt();
    rs->close();
    return count;
}

} // namespace

struct frmMain::Controls {
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Image1 = nullptr;
    // A long name would not fit the greeting's one line; it is shortened on
    // screen rather than cut off at both ends.
    FittingLabel* lblWelcome = nullptr;
    QLabel* lblEntry = nullptr;
    QPushButton* cmdOpenDatabase = nullptr;
    QPushButton* cmdUserOptions = nullptr;
    QPushButton* cmdLogoff = nullptr;
    QPushButton* cmdExit = nullptr;
};

namespace {

using C = frmMain::Controls;
constexpr Qt::Alignment kCentred = Qt::AlignHCenter | Qt::AlignTop;
constexpr double kLarge = 9.75;

// In tab order.
const app::ControlRow<C> kLayout[] = {
    {&C::Label1, app::label("Label1", "Quenwick Software", {240, 120, 2175, 375}, kCentred).inPoints(kLarge)},
    {&C::Label2, app::label("Label2", "Scrivlo", {240, 480, 2175, 255}, kCentred).inPoints(kLarge)},
    {&C::Image1, app::control("Image1", {1065, 960, 540, 495})},
    {&C::lblWelcome, app::label("lblWelcome", "", {240, 1800, 2055, 375}, kCentred).inPoints(kLarge)},
    {&C::lblEntry, app::label("lblEntry", "", {240, 2160, 2055, 615}, kCentred)},
    {&C::cmdOpenDatabase, app::button("cmdOpenDatabase", "Open Database", {240, 2760, 2055, 495})},
    {&C::cmdUserOptions, app::button("cmdUserOptions", "User Options", {240, 3360, 2055, 495})},
    {&C::cmdLogoff, app::button("cmdLogoff", "Log Off", {240, 3960, 2055, 495})},
    {&C::cmdExit, app::button("cmdExit", "Exit Scrivlo", {240, 4560, 2055, 495})},
};

} // namespace

frmMain::frmMain() : Screen(app::ScreenId::Main) {}
frmMain::~frmMain() = default;

QString frmMain::picturePath()
{
    return QStringLiteral(":/pictures/menu.png");
}

void frmMain::buildWindow(app::ScreenWindow& w)
{
    // A title bar without a close, minimise or maximise control: the menu is
    // left through its buttons only.
    app::setUpFixedWindow(w, QStringLiteral("Scrivlo"), 2535, 5295, app::CloseButton::Hidden);
    ui_ = std::make_unique<Controls>();
    app::buildControls(w, *ui_, kLayout);
    ui_->Image1->setPixmap(QPixmap(picturePath()));
    ui_->lblEntry->setWordWrap(true);
    ui_->cmdOpenDatabase->setFocus();

    connect(ui_->cmdOpenDatabase, &QPushButton::clicked, this, &frmMain::cmdOpenDatabase_Click);
    connect(ui_->cmdUserOptions, &QPushButton::clicked, this, &frmMain::cmdUserOptions_Click);
    connect(ui_->cmdLogoff, &QPushButton::clicked, this, &frmMain::cmdLogoff_Click);
    connect(ui_->cmdExit, &QPushButton::clicked, this, &frmMain::cmdExit_Click);
}

void frmMain::releaseControls()
{
    ui_.reset();
}

void frmMain::Form_Load()
{
    app::guarded([this] {
        OpenTable();
        EntryCount();
    });
}

void frmMain::Form_Activate()
{
    app::guarded([this] { EntryCount(); });
}

void frmMain::OpenTable()
{
    store::Recordset& rs = app::shared().openShared(QStringLiteral("Entry"));
    rs.setIndex(QStringLiteral("PrimaryKey"));
}

void frmMain::EntryCount()
{
    if (!ui_)
        return;
    app::SharedValues& s = app::shared();
    ui_->lblWelcome->setText(QStringLiteral("Welcome, ") + s.CurrentUser);
    s.SqlText = QStringLiteral("SELECT * From Entry WHERE Username = '") +
                store::doubledApostrophes(s.CurrentUser) + QStringLiteral("'");
    if (!s.SharedDatabase)
        throw store::StoreError(store::ErrorKind::Usage, QStringLiteral("No database is open."));
    // A recordset of its own: the shared one is left as it was.
    const std::unique_ptr<store::Recordset> rs = s.SharedDatabase->openRecordset(s.SqlText);
    int count = rs->recordCount();
    if (count >= 1) {
        // The whole count: as the file keeps it, or else by moving to the
        // last row, after which the count covers every row.
        const std::optional<int> kept = keptEntryCount(*s.SharedDatabase, s.CurrentUser);
        if (kept && *kept >= 1) {
            count = *kept;
        } else {
            rs->moveLast();
            count = rs->recordCount();
        }
    }
    rs->close();
    if (count < 1)
        ui_->lblEntry->setText(QStringLiteral("You have no scrivlo entries"));
    else
        ui_->lblEntry->setText(QStringLiteral("You have ") + QString::number(count) +
                          (count == 1 ? QStringLiteral(" scrivlo entry") : QStringLiteral(" scrivlo entries")));
}

void frmMain::cmdOpenDatabase_Click()
{
    app::guarded([] { app::forms().moveTo(app::ScreenId::Entry, app::ScreenId::Main, app::Leave::Hide); });
}

void frmMain::cmdUserOptions_Click()
{
    app::guarded([] {
        app::shared().ReturnTarget = app::ReturnTarget::Main;
        app::forms().moveTo(app::ScreenId::UserOptions, app::ScreenId::Main);
    });
}

void frmMain::cmdLogoff_Click()
{
    app::guarded([] {
        app::shared().signOut();
        // Loading the log-in screen looks for the database again; giving up
        // there ends the run.
        app::forms().moveTo(app::ScreenId::Login, app::ScreenId::Main);
    });
}

void frmMain::cmdExit_Click()
{
    app::CloseProgram();
}
