// SPDX-License-Identifier: GPL-3.0-or-later
// The screen test fixture; see screen_fixture.h.
#include "screen_fixture.h"

#include "app/shared.h"
#include "app/single_copy.h"

#include <QCoreApplication>
#include <QEvent>

namespace testing_support {

// Clears screens and shared values left by an earlier test, then points the program folder and the
// single-copy lock into this test's temporary database folder.
ScreenFixture::ScreenFixture()
{
    app::forms().destroyAll();
    app::resetShared();
    script.setProgramFolder(db.folder());
    app::setLockFilePath(db.folder() + QStringLiteral("/single-copy.lock"));
}

ScreenFixture::~ScreenFixture()
{
    app::forms().destroyAll();
    app::resetShared();
    app::releaseSingleCopyLock();
    // Deletes queued objects now, so none outlives the fixture.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void ScreenFixture::settle()
{
    // Three rounds, so work queued during one round still runs in the next.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        app::forms().activatePending();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace testing_support
