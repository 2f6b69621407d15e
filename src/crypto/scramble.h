// SPDX-License-Identifier: GPL-3.0-or-later
// Symmetric text scrambling keyed by a password: each character's code is
// XORed with a keystream from the classic BASIC generator seeded from the
// key, so scrambling twice with the same key gives the text back.
#pragma once

#include <QString>

#include <string>
#include <string_view>

// Bytes in, bytes out, one for one. Throws std::overflow_error if the key sum
// leaves the signed 32-bit range (only possible for keys of millions of bytes).
std::string ScrambleBytes(std::string_view bytes, std::string_view keyBytes);

// Text and key taken as Windows-1252 codes; the result has exactly as many
// characters as the text. Throws ansi::ConversionError when the text or key
// holds a character outside the code page.
QString ScrambleText(const QString& text, const QString& key);
