// SPDX-License-Identifier: GPL-3.0-or-later
// Texts between Qt and the Windows API, for the Windows bodies of the
// platform layer only.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <QDir>
#include <QString>

namespace platform {

// A path for the wide-character calls: native separators, UTF-16 (the
// returned pointer lives as long as the temporary string of the full
// expression that holds the call).
struct WidePath {
    explicit WidePath(const QString& path) : text(QDir::toNativeSeparators(path)) {}
    operator const wchar_t*() const { return reinterpret_cast<const wchar_t*>(text.utf16()); }
    QString text;
};
inline WidePath wide(const QString& path)
{
    return WidePath(path);
}

// A text (not a path) for the wide-character calls; the pointer lives as
// long as text.
inline const wchar_t* wideText(const QString& text)
{
    return reinterpret_cast<const wchar_t*>(text.utf16());
}

inline QString fromWide(const wchar_t* text)
{
    return QString::fromWCharArray(text);
}

// The system's own sentence for an error code.
inline QString systemMessage(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                              FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message = length ? QString::fromWCharArray(text, int(length)).trimmed()
                             : QStringLiteral("Windows error %1.").arg(error);
    if (text)
        ::LocalFree(text);
    return message;
}

} // namespace platform
