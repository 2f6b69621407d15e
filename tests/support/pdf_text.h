// SPDX-License-Identifier: GPL-3.0-or-later
// The text of a PDF file as Qt's PDF writer makes it, read without Qt: the
// fonts' ToUnicode maps applied to the glyphs that the pages show, one line
// per line of text. For the systems that have no pdftotext (Windows), and
// checked against pdftotext where it is.
#pragma once

#include <QString>

namespace testing_support {

// The text of the PDF file at path; empty when it cannot be read.
QString pdfTextOf(const QString& path);

} // namespace testing_support
