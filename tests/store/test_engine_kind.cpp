// SPDX-License-Identifier: GPL-3.0-or-later
// Which engine a source names: the one rule that the program's command-line
// tool and the store share.
#include "store/engine_kind.h"

#include <gtest/gtest.h>

namespace {

using store::EngineKind;

TEST(EngineKind, OnlyAPostgresUriNamesTheServer)
{
    const struct {
        const char* source;
        EngineKind kind;
    } cases[] = {
        {"postgresql://journal@db.example/scrivlo", EngineKind::Server},
        {"postgres://db.example/scrivlo", EngineKind::Server},
        {"PostgreSQL://db.example/scrivlo", EngineKind::Server},
        {"POSTGRES://", EngineKind::Server},
        {"host=db.example dbname=scrivlo", EngineKind::File},
        {"postgresql:/db.example/scrivlo", EngineKind::File},
        {" postgresql://db.example/scrivlo", EngineKind::File},
        {"/home/ann/postgresql://x", EngineKind::File},
        {"scrivlo.mdb", EngineKind::File},
        {"", EngineKind::File},
    };
    for (const auto& c : cases)
        EXPECT_EQ(store::engineKindOf(QString::fromUtf8(c.source)), c.kind) << c.source;
}

} // namespace
