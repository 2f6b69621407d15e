// SPDX-License-Identifier: GPL-3.0-or-later
// Which engine a source names; see engine_kind.h.
#include "store/engine_kind.h"

namespace store {

namespace {
constexpr QLatin1String kServerSchemes[] = {QLatin1String("postgresql://"), QLatin1String("postgres://")};
} // namespace

EngineKind engineKindOf(const QString& source)
{
    for (const QLatin1String scheme : kServerSchemes)
        if (source.startsWith(scheme, Qt::CaseInsensitive))
            return EngineKind::Server;
    return EngineKind::File;
}

} // namespace store
