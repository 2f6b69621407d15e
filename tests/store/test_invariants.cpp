// SPDX-License-Identifier: GPL-3.0-or-later
// The store's asserted invariants stop a broken caller before it writes a
// row out of step with its columns. Q_ASSERT is on in the Debug (sanitizer)
// build only; elsewhere these tests are skipped.
#include "store/sqlite/sqlite_engine.h"
#include "temp_database.h"

#include <gtest/gtest.h>

namespace {

using testing_support::TempDatabase;

[[maybe_unused]] std::shared_ptr<store::detail::Engine> openEngine(const TempDatabase& file)
{
    return store::detail::openSqliteFile(file.path(), 3000, true);
}

TEST(StoreInvariantsDeathTest, ARowChangeWithoutAValueForEachColumnStops)
{
#ifdef QT_NO_DEBUG
    GTEST_SKIP() << "Q_ASSERT is off in this build";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDatabase file;
    const QStringList columns{QStringLiteral("Username"), QStringLiteral("Password")};
    const QVariant name(QStringLiteral("ann"));
    const QVariant password(QStringLiteral("digest"));
    EXPECT_DEATH(openEngine(file)->insert(QStringLiteral("Users"), columns, {&name}), "one value for each column");
    EXPECT_DEATH(openEngine(file)->update(QStringLiteral("Users"), columns, {&name}, 1), "one value for each column");
    // The same insert with both values goes through, and nothing else was written.
    openEngine(file)->insert(QStringLiteral("Users"), columns, {&name, &password});
    EXPECT_EQ(file.count(QStringLiteral("Users")), 1);
#endif
}

} // namespace
