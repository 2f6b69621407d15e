// SPDX-License-Identifier: GPL-3.0-or-later
// The file system on Windows; see files.h.
#include "platform/files.h"

#include "platform/windows_text.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <io.h>

#include <aclapi.h>
#include <sddl.h>

#include <memory>

namespace platform {

namespace {

// Opens a handle that only asks for the file's attributes, sharing
// everything, so that looking never gets in another program's way.
HANDLE openToLook(const QString& path, DWORD flags)
{
    // FILE_FLAG_BACKUP_SEMANTICS is needed for a folder to open at all. flags adds
    // FILE_FLAG_OPEN_REPARSE_POINT when a link itself is to be looked at.
    return ::CreateFileW(wide(path), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

std::optional<FileId> identityOfHandle(HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info {};
    if (h == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(h, &info))
        return std::nullopt;
    // The identity is the volume serial number and the 64-bit file index, joined from its high and
    // low halves.
    return FileId{info.dwVolumeSerialNumber, (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

FileLookup lookup(const QString& path, DWORD flags)
{
    const HANDLE h = openToLook(path, flags);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // These two errors play the part of ENOENT and ENOTDIR on Linux. Any other failure gives
        // Unknown.
        const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return {missing ? Lookup::Missing : Lookup::Unknown, {}};
    }
    const std::optional<FileId> id = identityOfHandle(h);
    ::CloseHandle(h);
    // The handle is closed before this point. A file that opened but gave no information counts as
    // Unknown.
    return id ? FileLookup{Lookup::Found, *id} : FileLookup{Lookup::Unknown, {}};
}

// The SMB file systems' statfs number on Linux.
constexpr long kSmbType = 0x517B;

// Permissions that name only this user (and the system itself, as every
// private file in a user's profile does): a security descriptor for a new
// file, owned by the caller, freed with LocalFree.
PSECURITY_DESCRIPTOR ownerOnlyDescriptor()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return nullptr;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<char[]> buffer(new char[size ? size : 1]);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (size && ::GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) {
        LPWSTR sid = nullptr;
        // The user's SID is turned into text so that it can go into the SDDL string. That text is
        // freed at once.
        if (::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &sid)) {
            // P: the folder's permissions are not inherited; FA: full access.
            const QString sddl = QStringLiteral("D:P(A;;FA;;;%1)(A;;FA;;;SY)").arg(fromWide(sid));
            ::LocalFree(sid);
            // On failure the descriptor is set back to null. createNewFile then refuses to make an
            // owner-only file.
            if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(wideText(sddl), SDDL_REVISION_1, &descriptor,
                                                                         nullptr))
                descriptor = nullptr;
        }
    }
    ::CloseHandle(token);
    // The token is closed on every path once it was opened. The result is null when any step
    // failed.
    return descriptor;
}

} // namespace

FileLookup identityOf(const QString& path)
{
    return lookup(path, 0);
}

FileLookup identityOfName(const QString& path)
{
    return lookup(path, FILE_FLAG_OPEN_REPARSE_POINT);
}

std::optional<FileId> identityOfOpen(int fd)
{
    if (fd < 0)
        return std::nullopt;
    // _get_osfhandle gives the Windows handle behind the C runtime descriptor. For a bad
    // descriptor it gives INVALID_HANDLE_VALUE, which identityOfHandle turns into no identity.
    return identityOfHandle(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)));
}

long fileSystemType(const QString& path)
{
    wchar_t root[MAX_PATH + 1] = {};
    // The path is made absolute first, then its volume's root ("C:\" or a share's root) is found.
    if (!::GetVolumePathNameW(wide(QFileInfo(path).absoluteFilePath()), root, MAX_PATH))
        return 0;
    // Any remote drive gets the SMB number; the drive's real protocol is not asked.
    return ::GetDriveTypeW(root) == DRIVE_REMOTE ? kSmbType : 0;
}

bool mayCreateFilesIn(const QString& folder)
{
    // A file of a name of its own, removed by the system as soon as it is
    // closed.
    const QString probe = QDir(folder).filePath(QStringLiteral(".scrivlo-probe-%1")
                                                    .arg(QRandomGenerator::system()->generate64(), 16, 16, QChar(u'0')));
    // CREATE_NEW with no sharing fails if the random 16-digit hex name happens to exist, which
    // also reads as false.
    const HANDLE h = ::CreateFileW(wide(probe), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    // Any failure, whether a refusal or an I/O error, counts as not allowed.
    if (h == INVALID_HANDLE_VALUE)
        return false;
    ::CloseHandle(h);
    return true;
}

bool folderSharesItsGroup(const QString&)
{
    return false;
}

void removeIfEmptyFile(const QString& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data {};
    if (!::GetFileAttributesExW(wide(path), GetFileExInfoStandard, &data))
        return;
    // Folders and reparse points (links) are left alone. Only a file with both size halves zero is
    // deleted.
    if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
        data.nFileSizeHigh == 0 && data.nFileSizeLow == 0)
        ::DeleteFileW(wide(path));
}

QString permissionText(const QString& path)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(wide(path), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                                nullptr, &descriptor) != ERROR_SUCCESS)
        return QStringLiteral("unknown");
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    // SE_DACL_PROTECTED is the "P" that ownerOnlyDescriptor sets, meaning the permissions are not
    // inherited. Any file with protected permissions reads as "yours alone", whoever they name.
    const bool own = ::GetSecurityDescriptorControl(descriptor, &control, &revision) && (control & SE_DACL_PROTECTED);
    ::LocalFree(descriptor);
    return own ? QStringLiteral("yours alone") : QStringLiteral("inherited from the folder");
}

bool othersMayUse(const QString&)
{
    return false;
}

NewFile createNewFile(const QString& path, bool groupToo)
{
    // With groupToo, a null descriptor lets the file take the folder's inherited permissions.
    // Otherwise the owner-only descriptor is required, and without it no file is made.
    PSECURITY_DESCRIPTOR descriptor = groupToo ? nullptr : ownerOnlyDescriptor();
    if (!groupToo && !descriptor)
        return {-1, false, QStringLiteral("The file's permissions could not be set to you alone.")};
    // FALSE keeps the handle from being inherited by child processes.
    SECURITY_ATTRIBUTES attributes {sizeof attributes, descriptor, FALSE};
    // CREATE_NEW never opens what was there; with the reparse-point flag a
    // link of that name counts as there.
    const HANDLE h = ::CreateFileW(wide(path), GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &attributes, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // The error is read straight after CreateFileW, before LocalFree can change the last error.
    const DWORD error = ::GetLastError();
    if (descriptor)
        ::LocalFree(descriptor);
    if (h == INVALID_HANDLE_VALUE)
        return {-1, error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS, systemMessage(error)};
    // From here on the C runtime owns the handle, and closing the descriptor closes it. If the
    // hand-over fails, the handle is still this code's own: it is closed and the file just made is
    // deleted.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(h);
        ::DeleteFileW(wide(path));
        return {-1, false, QStringLiteral("The file could not be opened.")};
    }
    return {fd, false, {}};
}

bool syncFile(int fd, QString* error)
{
    // The flush acts on the Windows handle behind the descriptor.
    if (::FlushFileBuffers(reinterpret_cast<HANDLE>(::_get_osfhandle(fd))))
        return true;
    *error = systemMessage(::GetLastError());
    return false;
}

void closeFile(int fd)
{
    // _close also closes the handle that _open_osfhandle took over.
    if (fd >= 0)
        ::_close(fd);
}

void removeFile(const QString& path)
{
    ::DeleteFileW(wide(path));
}

Renamed renameFile(const QString& from, const QString& to, bool replace, QString* error)
{
    // MOVEFILE_WRITE_THROUGH makes the call return only once the rename is on the disk, which is
    // why syncFolder has nothing to do. Without MOVEFILE_REPLACE_EXISTING, a taken name fails with
    // one of the two errors checked below.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (::MoveFileExW(wide(from), wide(to), flags))
        return Renamed::Done;
    const DWORD e = ::GetLastError();
    // Either error code means the target name already exists, reported as NameTaken.
    if (!replace && (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS))
        return Renamed::NameTaken;
    *error = systemMessage(e);
    return Renamed::Failed;
}

void syncFolder(const QString&)
{
    // MOVEFILE_WRITE_THROUGH returns once the rename is on the disk.
}

} // namespace platform
