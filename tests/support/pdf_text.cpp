// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the text of a PDF file; see pdf_text.h. Only what Qt writes is
// understood: numbered objects, streams compressed with Flate or not, Type0
// fonts with Identity-H glyph numbers and a ToUnicode map, and pages that
// show glyphs with "Tj" and "TJ" after "Tf" and "Td".
#include "pdf_text.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QtEndian>

namespace testing_support {
namespace {

struct PdfObject {
    QString dict;      // the object without its stream, as Latin-1 text
    QByteArray stream; // the stream's bytes, uncompressed
};

QByteArray inflate(const QByteArray& deflated)
{
    // qUncompress takes zlib's data after the expected size (big-endian),
    // and makes room for more when the guess is short.
    QByteArray framed(4, '\0');
    qToBigEndian<quint32>(quint32(deflated.size()) * 4 + 64, framed.data());
    return qUncompress(framed + deflated);
}

QMap<int, PdfObject> objectsOf(const QByteArray& file)
{
    QMap<int, PdfObject> objects;
    const QString text = QString::fromLatin1(file);
    static const QRegularExpression start(QStringLiteral("(?:^|\\s)(\\d+) 0 obj\\b"));
    qsizetype at = 0;
    for (QRegularExpressionMatch m = start.match(text, at); m.hasMatch(); m = start.match(text, at)) {
        const qsizetype bodyStart = m.capturedEnd();
        const qsizetype bodyEnd = text.indexOf(QLatin1String("endobj"), bodyStart);
        if (bodyEnd < 0)
            break;
        const QString body = text.mid(bodyStart, bodyEnd - bodyStart);
        PdfObject o;
        const qsizetype streamAt = body.indexOf(QLatin1String("stream"));
        if (streamAt < 0) {
            o.dict = body;
        } else {
            o.dict = body.left(streamAt);
            qsizetype dataStart = streamAt + 6;
            if (body.mid(dataStart, 2) == QLatin1String("\r\n"))
                dataStart += 2;
            else if (body.mid(dataStart, 1) == QLatin1String("\n"))
                dataStart += 1;
            const qsizetype dataEnd = body.lastIndexOf(QLatin1String("endstream"));
            const QByteArray data = body.mid(dataStart, dataEnd - dataStart).toLatin1();
            o.stream = o.dict.contains(QLatin1String("/FlateDecode")) ? inflate(data) : data;
        }
        objects.insert(m.captured(1).toInt(), o);
        at = bodyEnd;
    }
    return objects;
}

QString utf16FromHex(const QString& hex)
{
    QString s;
    for (qsizetype i = 0; i + 4 <= hex.size(); i += 4)
        s += QChar(char16_t(hex.mid(i, 4).toUShort(nullptr, 16)));
    return s;
}

// A ToUnicode map: glyph number to text.
QMap<quint32, QString> toUnicodeMap(const QByteArray& cmap)
{
    QMap<quint32, QString> map;
    const QString text = QString::fromLatin1(cmap);
    static const QRegularExpression section(QStringLiteral("begin(bfchar|bfrange)(.*?)endbf"),
                                            QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression pair(QStringLiteral("<([0-9A-Fa-f]+)>\\s*<([0-9A-Fa-f]+)>"));
    static const QRegularExpression range(
        QStringLiteral("<([0-9A-Fa-f]+)>\\s*<([0-9A-Fa-f]+)>\\s*(?:<([0-9A-Fa-f]+)>|\\[([^\\]]*)\\])"));
    static const QRegularExpression item(QStringLiteral("<([0-9A-Fa-f]+)>"));
    for (const QRegularExpressionMatch& s : section.globalMatch(text)) {
        if (s.captured(1) == QLatin1String("bfchar")) {
            for (const QRegularExpressionMatch& p : pair.globalMatch(s.captured(2)))
                map.insert(p.captured(1).toUInt(nullptr, 16), utf16FromHex(p.captured(2)));
            continue;
        }
        for (const QRegularExpressionMatch& r : range.globalMatch(s.captured(2))) {
            const quint32 first = r.captured(1).toUInt(nullptr, 16);
            const quint32 last = r.captured(2).toUInt(nullptr, 16);
            if (!r.captured(3).isEmpty()) {
                const QString base = utf16FromHex(r.captured(3));
                for (quint32 g = first; g <= last && !base.isEmpty(); ++g) {
                    QString t = base;
                    t.back() = QChar(char16_t(base.back().unicode() + (g - first)));
                    map.insert(g, t);
                }
            } else {
                quint32 g = first;
                for (const QRegularExpressionMatch& i : item.globalMatch(r.captured(4)))
                    if (g <= last)
                        map.insert(g++, utf16FromHex(i.captured(1)));
            }
        }
    }
    return map;
}

} // namespace

QString pdfTextOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QMap<int, PdfObject> objects = objectsOf(file.readAll());

    // The fonts by the names the pages give them, each with its map.
    static const QRegularExpression fontList(QStringLiteral("/Font\\s*<<([^>]*)>>"));
    static const QRegularExpression fontEntry(QStringLiteral("/(\\w+)\\s+(\\d+) 0 R"));
    static const QRegularExpression toUnicode(QStringLiteral("/ToUnicode\\s+(\\d+) 0 R"));
    QMap<QString, QMap<quint32, QString>> fonts;
    for (const PdfObject& o : objects)
        for (const QRegularExpressionMatch& list : fontList.globalMatch(o.dict))
            for (const QRegularExpressionMatch& f : fontEntry.globalMatch(list.captured(1))) {
                const QRegularExpressionMatch ref = toUnicode.match(objects.value(f.captured(2).toInt()).dict);
                if (ref.hasMatch())
                    fonts.insert(f.captured(1), toUnicodeMap(objects.value(ref.captured(1).toInt()).stream));
            }

    // The pages' contents in the order of their objects: a new line at each
    // text object and each move to another line.
    static const QRegularExpression contents(QStringLiteral("/Contents\\s+(\\d+) 0 R"));
    static const QRegularExpression op(QStringLiteral(
        "/(\\w+)\\s+[-\\d.]+\\s+Tf|<([0-9A-Fa-f]*)>\\s*Tj|\\[([^\\]]*)\\]\\s*TJ|\\bBT\\b|([-\\d.]+)\\s+([-\\d.]+)\\s+Td"));
    static const QRegularExpression hexString(QStringLiteral("<([0-9A-Fa-f]*)>"));
    QString text;
    for (const PdfObject& page : objects) {
        const QRegularExpressionMatch c = contents.match(page.dict);
        if (!c.hasMatch())
            continue;
        const QString stream = QString::fromLatin1(objects.value(c.captured(1).toInt()).stream);
        QMap<quint32, QString> font;
        auto show = [&](const QString& hex) {
            for (qsizetype i = 0; i + 4 <= hex.size(); i += 4) {
                const QString t = font.value(hex.mid(i, 4).toUInt(nullptr, 16));
                // Qt's map gives the space as a tab.
                text += t == QLatin1String("\t") ? QStringLiteral(" ") : t;
            }
        };
        for (const QRegularExpressionMatch& m : op.globalMatch(stream)) {
            if (m.capturedLength(1) > 0) {
                font = fonts.value(m.captured(1));
            } else if (m.capturedStart(2) >= 0) {
                show(m.captured(2));
            } else if (m.capturedStart(3) >= 0) {
                for (const QRegularExpressionMatch& h : hexString.globalMatch(m.captured(3)))
                    show(h.captured(1));
            } else if (m.capturedStart(4) < 0 || m.captured(5).toDouble() != 0) {
                if (!text.isEmpty() && !text.endsWith(u'\n'))
                    text += u'\n';
            }
        }
        text += u'\n';
    }
    return text;
}

} // namespace testing_support
