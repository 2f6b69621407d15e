// SPDX-License-Identifier: GPL-3.0-or-later
// The shutdown routine; see shutdown.h.
#include "app/shutdown.h"

#include "app/forms.h"
#include "app/shared.h"

namespace app {

void CloseProgram()
{
    SharedValues& s = shared();
    // The journal key is wiped first, whatever the unloading does.
    s.CurrentKey.reset();
    forms().unloadAll();
    // Recordsets still open are dropped; the database is closed.
    s.SharedRecordset.reset();
    if (s.SharedDatabase)
        s.SharedDatabase->close();
    endProcess(0);
}

} // namespace app
