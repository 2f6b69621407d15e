// SPDX-License-Identifier: GPL-3.0-or-later
// Numeric network addresses, read with the system's own parser.
#pragma once

#include <QString>

namespace platform {

// Whether text is a numeric address of this computer: 127.x.y.z, ::1, or
// an IPv4 loopback address written as IPv6 (::ffff:127.0.0.1). A host name
// is not looked up: false.
bool isLoopbackAddress(const QString& text);

} // namespace platform
