// SPDX-License-Identifier: GPL-3.0-or-later
// New private files on Windows, where files have permission lists instead of
// modes: a file made for its owner alone has a list of its own (not the
// folder's, which others may be on) that names only this user and the system,
// from before its first byte and still once it is put in place.
#include "store/private_file.h"
#include "file_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

using store::FileSharing;
using store::NewPrivateFile;

namespace {

QString sidText(PSID sid)
{
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text))
        return QStringLiteral("<unreadable SID>");
    const QString s = QString::fromWCharArray(text);
    ::LocalFree(text);
    return s;
}

QString thisUser()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<char[]> buffer(new char[size ? size : 1]);
    QString user;
    if (size && ::GetTokenInformation(token, TokenUser, buffer.get(), size, &size))
        user = sidText(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid);
    ::CloseHandle(token);
    return user;
}

// A file's permission list as the system gives it: whether it is the file's
// own (protected from the folder's), and each entry as "allow SID" or
// "deny SID".
struct PermissionList {
    bool read = false;
    bool own = false;
    QStringList entries;
};

PermissionList permissionsOf(const QString& path)
{
    PermissionList list;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    if (::GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                nullptr, &descriptor) != ERROR_SUCCESS)
        return list;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    list.read = ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    list.own = control & SE_DACL_PROTECTED;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace))
            continue;
        const BYTE type = static_cast<ACE_HEADER*>(ace)->AceType;
        if (type == ACCESS_ALLOWED_ACE_TYPE)
            list.entries << QStringLiteral("allow ") + sidText(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart);
        else if (type == ACCESS_DENIED_ACE_TYPE)
            list.entries << QStringLiteral("deny ") + sidText(&static_cast<ACCESS_DENIED_ACE*>(ace)->SidStart);
        else
            list.entries << QStringLiteral("entry of type %1").arg(type);
    }
    ::LocalFree(descriptor);
    return list;
}

// Wine keeps a file's permission list but not the mark that protects it from
// the folder's: that mark is checked on Windows itself.
bool underWine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

void expectOwnList(const PermissionList& list, const QStringList& expected)
{
    ASSERT_TRUE(list.read);
    if (!underWine())
        EXPECT_TRUE(list.own);
    QStringList entries = list.entries;
    entries.sort();
    EXPECT_EQ(entries, expected) << list.entries.join(u',').toStdString();
}

// The system's own account, which every private file of a profile names.
const QString kLocalSystem = QStringLiteral("S-1-5-18");

} // namespace

TEST(NewPrivateFile, OwnerOnlyNamesThisUserAndTheSystemAloneFromTheStart)
{
    const QString user = thisUser();
    ASSERT_FALSE(user.isEmpty());
    QStringList expected{QStringLiteral("allow ") + user, QStringLiteral("allow ") + kLocalSystem};
    expected.sort();
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("entry.pdf"));
    NewPrivateFile file(target, FileSharing::OwnerOnly);
    ASSERT_TRUE(file.open()) << file.errorString().toStdString();
    // Before a byte is written.
    expectOwnList(permissionsOf(file.temporaryPath()), expected);
    file.device().write("private text");
    ASSERT_TRUE(file.putInPlace(NewPrivateFile::Placing::Replace)) << file.errorString().toStdString();
    expectOwnList(permissionsOf(target), expected);
}
