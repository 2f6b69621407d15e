// SPDX-License-Identifier: GPL-3.0-or-later
// New private files: the mode they are created with under any umask, in a
// plain folder and in a set-group-ID one (never a permission for "other",
// before a byte is written); putting them in place with or without replacing
// a file of that name; nothing left behind when they are dropped; a temporary
// name that someone else took is neither put in place nor removed. A new
// database file is made the same way.
#include "store/database.h"
#include "store/private_file.h"
#include "file_support.h"
#include "temp_database.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#if SCRIVLO_TESTS_POSIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using store::FileSharing;
using store::NewPrivateFile;
using testing_support::namesIn;
#if SCRIVLO_TESTS_POSIX
using testing_support::modeOf;
using testing_support::Umask;
#endif

namespace {

// A file that cannot be read gives a marker text that no test writes. This way a missing target
// fails a comparison instead of matching empty content.
QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<cannot read>");
}

// Unlike the size-checked helper of the blank-database tests, this one does not check how many
// bytes were written.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// Modes and the umask: Linux (Windows: test_private_file_windows.cpp).
#if SCRIVLO_TESTS_POSIX
TEST(NewPrivateFile, IsCreatedWithoutAPermissionForOtherUnderAnyUmask)
{
    // Each case gives the umask, whether the folder is set-group-ID, the sharing asked for, and
    // the permission bits expected. OwnerOnly gives 0600 in every row. FolderGroup adds group bits
    // only in a set-group-ID folder, and only those the umask leaves: with 0660 as the base, umask
    // 022 gives 0640, 002 gives 0660, 077 gives 0600 and 027 gives 0640. The "other" bits are 0 in
    // every row, even under umask 000.
    const struct {
        mode_t umask;
        bool setGroupId;
        FileSharing sharing;
        mode_t expected;
    } cases[] = {
        {022, false, FileSharing::OwnerOnly, 0600},   {000, false, FileSharing::OwnerOnly, 0600},
        {077, false, FileSharing::OwnerOnly, 0600},   {022, true, FileSharing::OwnerOnly, 0600},
        {000, true, FileSharing::OwnerOnly, 0600},    {022, false, FileSharing::FolderGroup, 0600},
        {000, false, FileSharing::FolderGroup, 0600}, {022, true, FileSharing::FolderGroup, 0640},
        {002, true, FileSharing::FolderGroup, 0660},  {000, true, FileSharing::FolderGroup, 0660},
        {077, true, FileSharing::FolderGroup, 0600},  {027, true, FileSharing::FolderGroup, 0640},
    };
    QTemporaryDir dir;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "umask " << std::oct << c.umask << (c.setGroupId ? ", set-group-ID" : "")
                                          << (c.sharing == FileSharing::OwnerOnly ? ", owner only" : ", folder group"));
        // Each case gets its own numbered folder, so the name checks see only this case's file.
        const QString folder = QDir(dir.path()).filePath(QString::number(++n));
        ASSERT_TRUE(QDir().mkdir(folder));
        // 02770 gives a set-group-ID folder open to owner and group; 0700 gives a plain folder for
        // the owner alone.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), c.setGroupId ? 02770 : 0700), 0);
        const QString target = QDir(folder).filePath(QStringLiteral("journal.pdf"));
        // The mask is set before the file is opened, because a file's mode is fixed when it is
        // created.
        Umask mask(c.umask);
        NewPrivateFile file(target, c.sharing);
        ASSERT_TRUE(file.open()) << file.errorString().toStdString();
        // Before a byte is written: the mode it was created with, under a
        // hidden name of its own in the same folder, and nothing else there.
        struct stat st {};
        // fstat on the open handle shows the mode the file was created with, before any write or
        // rename.
        ASSERT_EQ(::fstat(file.handle(), &st), 0);
        // Masked with 07777 to keep the permission, set-ID and sticky bits and drop the file-type
        // bits.
        EXPECT_EQ(st.st_mode & 07777, c.expected) << std::oct << (st.st_mode & 07777);
        EXPECT_EQ(st.st_size, 0);
        EXPECT_EQ(st.st_uid, ::geteuid());
        // The temporary sits in the target's own folder, so putting it in place stays within that
        // one folder.
        EXPECT_EQ(QFileInfo(file.temporaryPath()).absolutePath(), QFileInfo(target).absolutePath());
        EXPECT_TRUE(QFileInfo(file.temporaryPath()).fileName().startsWith(u'.'));
        EXPECT_EQ(namesIn(folder), QStringList{QFileInfo(file.temporaryPath()).fileName()});
        file.device().write("private text");
        // No file of the target's name exists yet, so this also covers Replace when there is
        // nothing to replace.
        ASSERT_TRUE(file.putInPlace(NewPrivateFile::Placing::Replace)) << file.errorString().toStdString();
        // The mode the file was created with survives putting it in place.
        EXPECT_EQ(modeOf(target), c.expected);
        EXPECT_EQ(contentOf(target), QByteArray("private text"));
        EXPECT_EQ(namesIn(folder), QStringList{QStringLiteral("journal.pdf")});
    }
}

#endif

TEST(NewPrivateFile, ReplacesAFileOfItsNameOnlyWhenAskedTo)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("backup.mdb"));
    writeFile(target, "older");
    {
        NewPrivateFile file(target, FileSharing::OwnerOnly);
        ASSERT_TRUE(file.open());
        file.device().write("newer");
        // NoReplace fails when the final name is taken. finalNameTaken gives the reason, and
        // errorString gives a fixed text.
        EXPECT_FALSE(file.putInPlace(NewPrivateFile::Placing::NoReplace));
        EXPECT_TRUE(file.finalNameTaken());
        EXPECT_EQ(file.errorString(), QStringLiteral("A file of that name is already there."));
    }
    // Once the scope has closed, the unplaced file is gone: only the older file remains, with its
    // own content.
    EXPECT_EQ(contentOf(target), QByteArray("older"));
    EXPECT_EQ(namesIn(dir.path()), QStringList{QStringLiteral("backup.mdb")});

    NewPrivateFile file(target, FileSharing::OwnerOnly);
    ASSERT_TRUE(file.open());
    file.device().write("newer");
    ASSERT_TRUE(file.putInPlace(NewPrivateFile::Placing::Replace)) << file.errorString().toStdString();
    EXPECT_EQ(contentOf(target), QByteArray("newer"));
#if SCRIVLO_TESTS_POSIX
    // After a replacement, the target has the new file's 0600 and not the mode of the file it
    // replaced.
    EXPECT_EQ(modeOf(target), 0600u);
#endif
    EXPECT_EQ(namesIn(dir.path()), QStringList{QStringLiteral("backup.mdb")});
}

TEST(NewPrivateFile, AFileThatIsNotPutInPlaceLeavesNothing)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("entry.pdf"));
    {
        // dropped is never put in place or discarded. discarded is discarded at once, so while
        // both exist only dropped's temporary is left in the folder.
        NewPrivateFile dropped(target, FileSharing::OwnerOnly);
        ASSERT_TRUE(dropped.open());
        dropped.device().write("half");
        NewPrivateFile discarded(target, FileSharing::OwnerOnly);
        ASSERT_TRUE(discarded.open());
        discarded.discard();
        EXPECT_EQ(namesIn(dir.path()).size(), 1);
    }
    // Destroying dropped removed its temporary as well.
    EXPECT_TRUE(namesIn(dir.path()).isEmpty());

    // A target in a folder that does not exist makes open fail, with a message.
    NewPrivateFile nowhere(dir.filePath(QStringLiteral("no-such-folder/entry.pdf")), FileSharing::OwnerOnly);
    EXPECT_FALSE(nowhere.open());
    EXPECT_FALSE(nowhere.errorString().isEmpty());
}

TEST(NewPrivateFile, ATemporaryNameThatSomeoneElseTookIsNeitherPutInPlaceNorRemoved)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("entry.pdf"));
    NewPrivateFile file(target, FileSharing::OwnerOnly);
    ASSERT_TRUE(file.open());
    file.device().write("private text");
    file.device().flush();
    // Another program moves the file away and puts its own under the name.
    const QString temporary = file.temporaryPath();
    // The temporary is renamed away and a different file is made under its name. putInPlace must
    // see that the name no longer refers to the file it opened.
    ASSERT_TRUE(QFile::rename(temporary, dir.filePath(QStringLiteral("moved"))));
    writeFile(temporary, "someone else's");
    EXPECT_FALSE(file.putInPlace(NewPrivateFile::Placing::Replace));
    EXPECT_EQ(file.errorString(), QStringLiteral("The file being written was removed or replaced by another program."));
    // Nothing is put at the target, and the other program's file stays where it is, with its
    // content.
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(contentOf(temporary), QByteArray("someone else's"));
}

#if SCRIVLO_TESTS_POSIX
TEST(NewPrivateFile, ANewDatabaseGivesOtherNothing)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain"));
    const QString shared = dir.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkdir(plain));
    ASSERT_TRUE(QDir().mkdir(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 02770), 0);
    Umask mask(022);
    // createDatabase is expected to follow the same rules. Under umask 022 that gives 0600 in a
    // plain folder and 0640 in a set-group-ID one, with no temporary or journal left beside the
    // file.
    store::createDatabase(QDir(plain).filePath(QStringLiteral("scrivlo.mdb")), testing_support::schemaText());
    store::createDatabase(QDir(shared).filePath(QStringLiteral("scrivlo.mdb")), testing_support::schemaText());
    EXPECT_EQ(modeOf(QDir(plain).filePath(QStringLiteral("scrivlo.mdb"))), 0600u);
    EXPECT_EQ(modeOf(QDir(shared).filePath(QStringLiteral("scrivlo.mdb"))), 0640u);
    EXPECT_EQ(namesIn(plain), QStringList{QStringLiteral("scrivlo.mdb")});
    EXPECT_NO_THROW(store::Database::open(QDir(plain).filePath(QStringLiteral("scrivlo.mdb"))));
}
#endif
