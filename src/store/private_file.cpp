// SPDX-License-Identifier: GPL-3.0-or-later
// A new file private from its first byte; see private_file.h.
#include "store/private_file.h"

#include "platform/files.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

namespace store {

namespace {

QString randomName()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString name = QStringLiteral(".scrivlo-new-");
    for (int i = 0; i < 10; ++i)
        name += QLatin1Char(letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))]);
    return name;
}

} // namespace

// The final path is made absolute at once, and open() creates the temporary file in that path's
// folder, so the rename in putInPlace stays within one folder.
NewPrivateFile::NewPrivateFile(const QString& finalPath, FileSharing sharing)
    : final_(QFileInfo(finalPath).absoluteFilePath()), sharing_(sharing)
{
}

// Once putInPlace has succeeded, placed_ is set and nothing is removed.
NewPrivateFile::~NewPrivateFile()
{
    if (!placed_)
        discard();
}

// Each failure leaves error_ set for errorString().
bool NewPrivateFile::open()
{
    const QDir folder = QFileInfo(final_).absoluteDir();
    // Up to 100 names are tried: a name already taken tries another, but any other failure from
    // createNewFile ends the attempt at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = folder.absoluteFilePath(randomName());
        const platform::NewFile made = platform::createNewFile(candidate, sharing_ == FileSharing::FolderGroup);
        if (made.fd < 0) {
            if (made.nameTaken)
                continue;
            error_ = made.error;
            return false;
        }
        fd_ = made.fd;
        temporary_ = candidate;
        // DontCloseHandle: closing device_ leaves fd_ open, so the descriptor can still be synced
        // and checked afterwards; discard or putInPlace closes it.
        if (!device_.open(fd_, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
            error_ = device_.errorString();
            // temporary_ is already set here, so discard removes the file just made.
            discard();
            return false;
        }
        return true;
    }
    error_ = QStringLiteral("No free temporary name was found in the folder.");
    return false;
}

bool NewPrivateFile::nameLeadsToFile() const
{
    // False when either identity cannot be read or the name now leads to some other file.
    const std::optional<platform::FileId> mine = platform::identityOfOpen(fd_);
    const platform::FileLookup named = platform::identityOfName(temporary_);
    return mine && named.result == platform::Lookup::Found && named.id == *mine;
}

void NewPrivateFile::discard()
{
    if (device_.isOpen())
        device_.close();
    // Only this program's own file is removed, never one that took its name.
    if (!temporary_.isEmpty() && !placed_ && nameLeadsToFile())
        platform::removeFile(temporary_);
    platform::closeFile(fd_);
    fd_ = -1;
    temporary_.clear();
}

bool NewPrivateFile::putInPlace(Placing how)
{
    // Cleared first, so finalNameTaken describes only this call.
    taken_ = false;
    auto fail = [this](const QString& why) {
        error_ = why;
        discard();
        return false;
    };
    if (fd_ < 0)
        return fail(QStringLiteral("The file was not opened."));
    // Qt's buffer is flushed before the descriptor is synced; otherwise bytes still held by QFile
    // would miss the sync.
    if (device_.isOpen()) {
        if (!device_.flush() || device_.error() != QFileDevice::NoError)
            return fail(device_.errorString());
        device_.close();
    }
    QString why;
    if (!platform::syncFile(fd_, &why))
        return fail(why);
    // The temporary name must still lead to the file this program made and
    // wrote: never put in place a file that someone put there instead.
    if (!nameLeadsToFile())
        return fail(QStringLiteral("The file being written was removed or replaced by another program."));
    switch (platform::renameFile(temporary_, final_, how == Placing::Replace, &why)) {
    case platform::Renamed::Done:
        break;
    case platform::Renamed::NameTaken:
        taken_ = true;
        return fail(QStringLiteral("A file of that name is already there."));
    case platform::Renamed::Failed:
        return fail(why);
    }
    // Set before the descriptor is closed and the name cleared, so neither a later discard nor the
    // destructor removes the placed file.
    placed_ = true;
    platform::closeFile(fd_);
    fd_ = -1;
    // The new name itself is kept on the disk as well.
    platform::syncFolder(QFileInfo(final_).absolutePath());
    temporary_.clear();
    return true;
}

} // namespace store
