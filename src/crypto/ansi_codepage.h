// SPDX-License-Identifier: GPL-3.0-or-later
// The machine's ANSI code page (Windows-1252 on every platform): conversion
// between text and one-byte-per-character strings, character checks for the
// screens, and case mapping that never leaves the code page.
#pragma once

#include <QString>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ansi {

// The Unicode character of a code. Codes that Windows-1252 leaves unassigned
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) give the control character of the same number.
char16_t toUnicode(unsigned char code);

// The code of a character, or nullopt when the page has none for it.
std::optional<unsigned char> fromUnicode(char32_t ch);

// The first character of the text (a whole code point; a lone surrogate counts
// as a character of its own) that has no code in the page, or nullopt when
// every character converts. *position receives the QString index (UTF-16
// unit) where that character starts, and is left alone when all convert.
std::optional<char32_t> firstNonAnsi(const QString& text, qsizetype* position = nullptr);

// A character for messages: the character between double quotes and its
// Unicode number, e.g. "Ω" (U+03A9).
QString describeCharacter(char32_t ch);

// Raised when text holds a character the page cannot represent.
class ConversionError : public std::runtime_error {
public:
    ConversionError(char32_t character, qsizetype position);

    char32_t character() const noexcept { return character_; }
    // QString index (UTF-16 unit) where the character starts.
    qsizetype position() const noexcept { return position_; }

private:
    char32_t character_;
    qsizetype position_;
};

// One byte per character. Throws ConversionError for a character outside the
// page; nothing is ever replaced by a substitute such as '?'.
std::string encode(const QString& text);
// The same into `out`, which holds text.size() bytes (for a buffer the caller
// wipes afterwards). On a throw, `out` may hold the bytes of the characters
// before the one that has no code.
void encode(const QString& text, char* out);

// One character per byte; every byte has a character, so this cannot fail.
QString decode(std::string_view bytes);

// UTF-8 straight to one byte per character, as encode(QString::fromUtf8())
// would give without making the text: false when the bytes are not UTF-8 or
// hold a character outside the page (out then holds the bytes before it).
bool encodeUtf8(std::string_view utf8, std::string& out);

// Case mapping inside the page: a character maps only when both it and its
// single-character lower (upper) form have codes; anything else is returned
// unchanged.
char32_t toLower(char32_t ch);
char32_t toUpper(char32_t ch);

// The lower-case form of a code, as a code.
unsigned char lowerCode(unsigned char code);

// The same, character by character; characters outside the page pass through.
QString toLower(const QString& text);
QString toUpper(const QString& text);

} // namespace ansi
