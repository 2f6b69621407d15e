// SPDX-License-Identifier: GPL-3.0-or-later
// The find window; see find_window.h.
#include "screens/entries/find_window.h"

#include "app/runtime.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace entries {

namespace {
// How long one slice of a search may hold the event loop, and how many
// entries it looks at between looks at the clock.
constexpr qint64 kSliceMs = 8;
constexpr int kSliceStep = 64;
} // namespace

FindWindow::FindWindow(QWidget* parent, Loader loader, Picker picker)
    : QWidget(parent, Qt::Window), loader_(std::move(loader)), picker_(std::move(picker))
{
    setObjectName(QStringLiteral("frmFind"));
    setWindowTitle(QStringLiteral("Find in My Entries"));
    setFont(app::screenFont());

    auto* label = new QLabel(QStringLiteral("Find in subjects and entries:"), this);
    txtFind = new QLineEdit(this);
    txtFind->setObjectName(QStringLiteral("txtFind"));
    txtFind->setClearButtonEnabled(true);
    label->setBuddy(txtFind);

    lstFound = new QTreeWidget(this);
    lstFound->setObjectName(QStringLiteral("lstFound"));
    lstFound->setAccessibleName(QStringLiteral("Entries found"));
    lstFound->setColumnCount(3);
    lstFound->setHeaderLabels({QStringLiteral("Date"), QStringLiteral("Subject"), QStringLiteral("Found in")});
    lstFound->setRootIsDecorated(false);
    lstFound->setUniformRowHeights(true);
    lstFound->setAllColumnsShowFocus(true);
    lstFound->setSelectionMode(QAbstractItemView::SingleSelection);
    lstFound->header()->setStretchLastSection(true);
    lstFound->setColumnWidth(0, 90);
    lstFound->setColumnWidth(1, 160);

    lblFound = new QLabel(this);
    lblFound->setObjectName(QStringLiteral("lblFound"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(txtFind);
    layout->addWidget(lstFound, 1);
    layout->addWidget(lblFound);
    resize(560, 380);

    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, [this] { searchSlice(); });
    connect(txtFind, &QLineEdit::textChanged, this, [this] { startSearch(); });
    connect(txtFind, &QLineEdit::returnPressed, this, [this] {
        QTreeWidgetItem* item = lstFound->currentItem();
        if (!item && timer_.isActive())
            searchSlice();  // Enter typed before the first results came: finish the slice now
        pick(item ? item : lstFound->topLevelItem(0));
    });
    // Enter on a row, and a double-click (whichever signal the style gives it).
    connect(lstFound, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) { pick(item); });
    connect(lstFound, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { pick(item); });
}

void FindWindow::open()
{
    index_ = FindIndex(loader_());
    show();
    raise();
    activateWindow();
    txtFind->setFocus();
    txtFind->selectAll();
    startSearch();
}

void FindWindow::reload()
{
    index_ = FindIndex(loader_());
    startSearch();
}

int FindWindow::found() const
{
    return lstFound->topLevelItemCount();
}

void FindWindow::startSearch()
{
    lstFound->clear();
    needle_ = foldedForFind(txtFind->text());
    needleLength_ = needle_.size();
    next_ = 0;
    if (needle_.isEmpty()) {
        timer_.stop();
        lblFound->clear();
        emit searchFinished();
        return;
    }
    lblFound->setText(QStringLiteral("Searching…"));
    timer_.start();
}

void FindWindow::searchSlice()
{
    QElapsedTimer clock;
    clock.start();
    QList<QTreeWidgetItem*> items;
    const int total = index_.size();
    while (next_ < total) {
        const int stop = std::min(total, next_ + kSliceStep);
        for (; next_ < stop; ++next_) {
            const std::optional<FindHit> hit = index_.match(next_, needle_);
            if (!hit)
                continue;
            const JournalEntry& e = index_.entry(next_);
            auto* item = new QTreeWidgetItem(
                {e.date.toString(QStringLiteral("dd MMM yyyy")), e.subject, index_.context(next_, *hit, needleLength_)});
            item->setData(0, Qt::UserRole, e.date);
            item->setToolTip(2, item->text(2));
            items << item;
        }
        if (clock.elapsed() >= kSliceMs)
            break;
    }
    if (!items.isEmpty()) {
        const bool first = lstFound->topLevelItemCount() == 0;
        lstFound->addTopLevelItems(items);
        if (first)
            lstFound->setCurrentItem(lstFound->topLevelItem(0));
    }
    if (next_ < total)
        return;
    timer_.stop();
    const int n = lstFound->topLevelItemCount();
    lblFound->setText(n == 0   ? QStringLiteral("Nothing found.")
                      : n == 1 ? QStringLiteral("1 entry found.")
                               : QStringLiteral("%1 entries found.").arg(n));
    emit searchFinished();
}

void FindWindow::pick(QTreeWidgetItem* item)
{
    if (!item || !isVisible())
        return;
    const QDate date = item->data(0, Qt::UserRole).toDate();
    hide();
    picker_(date);
}

void FindWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    // Up and Down, which the text box leaves alone, move through the list.
    // The row is moved here rather than the key sent on to the list: the
    // list leaves Down on its last row (and Up on its first) alone too, and
    // a key it leaves alone comes back up to this window, so a key sent to it
    // from here would go round for ever. Such a key, from the list or from
    // the text box, stays where it is.
    if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) {
        step(event->key() == Qt::Key_Down ? 1 : -1);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FindWindow::step(int rows)
{
    const int count = lstFound->topLevelItemCount();
    if (count == 0)
        return;
    QTreeWidgetItem* current = lstFound->currentItem();
    const int row = current ? std::clamp(lstFound->indexOfTopLevelItem(current) + rows, 0, count - 1) : 0;
    QTreeWidgetItem* item = lstFound->topLevelItem(row);
    lstFound->setCurrentItem(item);
    lstFound->scrollToItem(item);
}

} // namespace entries
