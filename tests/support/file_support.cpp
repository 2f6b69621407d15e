// SPDX-License-Identifier: GPL-3.0-or-later
// Symbolic links made by the tests; see file_support.h.
#include "file_support.h"

#include <QFileInfo>

#if !SCRIVLO_TESTS_POSIX
#include <windows.h>
#endif

namespace testing_support {

// On POSIX the result of QFile::link alone decides. On Windows a reported success is checked
// afterwards. An empty string means the link was made, and any other result is the reason it was
// not.
QString makeSymbolicLink(const QString& target, const QString& link)
{
#if SCRIVLO_TESTS_POSIX
    if (QFile::link(target, link))
        return {};
#else
    const std::wstring from = QDir::toNativeSeparators(link).toStdWString();
    const std::wstring to = QDir::toNativeSeparators(target).toStdWString();
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    // QFileInfo sees a folder only if the target already exists. A target that is missing or is a
    // file gets a file link.
    if (QFileInfo(target).isDir())
        flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    if (::CreateSymbolicLinkW(from.c_str(), to.c_str(), flags)) {
        const DWORD attributes = ::GetFileAttributesW(from.c_str());
        // The call counts as a success only if the new path now exists and carries the
        // reparse-point attribute.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return {};
    }
#endif
    // Every failure on either system ends here, with the link's path in the reason.
    return QStringLiteral("this system did not let the test make the symbolic link %1").arg(link);
}

} // namespace testing_support
