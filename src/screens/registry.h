// SPDX-License-Identifier: GPL-3.0-or-later
// Registers the factories of all six screens with the screen model.
#pragma once

namespace screens {
void registerAll();
}
