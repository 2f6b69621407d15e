// SPDX-License-Identifier: GPL-3.0-or-later
// Numeric network addresses; see addresses.h. Both systems have inet_pton
// and the same address structures; only the headers that declare them
// differ.
#include "platform/addresses.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

namespace platform {

bool isLoopbackAddress(const QString& text)
{
    const QByteArray a = text.trimmed().toLatin1();
    in_addr v4 {};
    if (inet_pton(AF_INET, a.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6 {};
    if (inet_pton(AF_INET6, a.constData(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6))
            return true;
        // An IPv4 address written as IPv6 (::ffff:127.0.0.1).
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

} // namespace platform
