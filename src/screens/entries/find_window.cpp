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
// entries it reads from the store (one statement) between looks at the clock.
constexpr qint64 kSliceMs = 8;
constexpr int kSliceStep = 64;
// How often rows found after the first ones are added to the list.
constexpr qint64 kListEveryMs = 100;
} // namespace

FindWindow::FindWindow(QWidget* parent, Searcher searcher, Picker picker)
    : QWidget(parent, Qt::Window), searcher_(std::move(searcher)), picker_(std::move(picker))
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
    lblFound->setWordWrap(true);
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
        // Enter typed before the first results came: search on until one
        // comes or the search is over.
        while (!item && searching()) {
            searchSlice();
            item = lstFound->currentItem();
        }
        pick(item ? item : lstFound->topLevelItem(0));
    });
    // Enter on a row, and a double-click (whichever signal the style gives it).
    connect(lstFound, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) { pick(item); });
    connect(lstFound, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { pick(item); });
}

FindWindow::~FindWindow() = default;

void FindWindow::open()
{
    // Another computer may have changed the journal since the window was
    // last open.
    recent_.clear();
    show();
    raise();
    activateWindow();
    txtFind->setFocus();
    txtFind->selectAll();
    startSearch();
}

void FindWindow::reload()
{
    search_.reset();
    recent_.clear();
    if (isVisible())
        startSearch();
}

void FindWindow::hideEvent(QHideEvent* event)
{
    timer_.stop();
    search_.reset();
    pending_.clear();
    recent_.clear();
    QWidget::hideEvent(event);
}

int FindWindow::found() const
{
    return lstFound->topLevelItemCount();
}

void FindWindow::startSearch()
{
    timer_.stop();
    search_.reset();
    pending_.clear();
    shownAt_.invalidate();
    lstFound->clear();
    if (txtFind->text().isEmpty() || !isVisible()) {
        lblFound->clear();
        emit searchFinished();
        return;
    }
    search_ = searcher_(txtFind->text(), &recent_);
    lblFound->setText(QStringLiteral("Searching…"));
    timer_.start();
}

void FindWindow::searchSlice()
{
    // No other slice starts while this one runs: a failure's message box
    // runs an event loop of its own.
    timer_.stop();
    if (!search_)
        return;
    EntrySearch* const search = search_.get();
    QElapsedTimer clock;
    clock.start();
    bool failed = true;
    app::guarded([&] {
        while (!search->finished()) {
            search->step(kSliceStep, pending_);
            if (clock.elapsed() >= kSliceMs)
                break;
        }
        failed = false;
    });
    if (search_.get() != search)
        return;  // the search was started again or stopped meanwhile
    // The first rows at once; later ones every so often, so that the list
    // is not laid out and painted again after every slice.
    const bool last = failed || search_->finished();
    if (last || lstFound->topLevelItemCount() == 0 || !shownAt_.isValid() || shownAt_.elapsed() >= kListEveryMs)
        showPending();
    if (failed) {
        // The store could not be read (the message has been shown): what was
        // found stays listed, and the next keystroke tries again.
        search_.reset();
        lblFound->setText(QStringLiteral("The search stopped: your entries could not be read."));
        emit searchFinished();
        return;
    }
    if (search_->finished())
        finishSearch();
    else
        timer_.start();
}

void FindWindow::showPending()
{
    if (pending_.empty())
        return;
    QList<QTreeWidgetItem*> items;
    items.reserve(qsizetype(pending_.size()));
    for (const FoundEntry& f : pending_) {
        auto* item = new QTreeWidgetItem({f.date.toString(QStringLiteral("dd MMM yyyy")), f.subject, f.context});
        item->setData(0, Qt::UserRole, f.date);
        item->setToolTip(2, f.context);
        items << item;
    }
    pending_.clear();
    const bool first = lstFound->topLevelItemCount() == 0;
    lstFound->addTopLevelItems(items);
    if (first)
        lstFound->setCurrentItem(lstFound->topLevelItem(0));
    shownAt_.start();
}

void FindWindow::finishSearch()
{
    const int n = lstFound->topLevelItemCount();
    QString said = n == 0   ? QStringLiteral("Nothing found.")
                   : n == 1 ? QStringLiteral("1 entry found.")
                            : QStringLiteral("%1 entries found.").arg(n);
    // An entry that cannot be read is said, not hidden.
    const std::vector<QDate>& unreadable = search_->unreadable();
    if (!unreadable.empty()) {
        said += QStringLiteral(" The entry of %1 cannot be read").arg(longDate(unreadable.front()));
        said += unreadable.size() == 1 ? QStringLiteral(".")
                                       : QStringLiteral(", nor %1 more.").arg(unreadable.size() - 1);
        lblFound->setToolTip(said);
    } else {
        lblFound->setToolTip(QString());
    }
    lblFound->setText(said);
    search_.reset();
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
