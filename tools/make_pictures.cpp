// SPDX-License-Identifier: GPL-3.0-or-later
// Draws Scrivlo's own pictures with QPainter and writes them as PNG files:
//   splash.png  400 x 250  the start-up picture: an open journal, a pen and the
//                          program's name on a quiet paper-coloured ground;
//   menu.png     36 x 33   the main menu's small picture: a closed journal
//                          with a bookmark ribbon and a pen.
// The files in resources/ were made by this tool; run it again (build target
// scrivlo_pictures) after changing a drawing.
//
// Usage: scrivlo_make_pictures <output folder>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>

namespace {

const QColor ink(0x2f, 0x3e, 0x4e);
const QColor paper(0xfd, 0xfb, 0xf5);
const QColor rule(0xc9, 0xd8, 0xe6);
const QColor margin(0xe2, 0xa9, 0xa0);
const QColor cover(0x3f, 0x6e, 0x7a);
const QColor coverDark(0x2c, 0x52, 0x5c);
const QColor ribbon(0xb5, 0x4a, 0x3c);
const QColor penBody(0x35, 0x3b, 0x45);
const QColor penGold(0xc8, 0xa2, 0x4b);

// A pen lying from `tip` along `angle` degrees, `length` long.
void drawPen(QPainter& p, QPointF tip, double angle, double length, double width)
{
    p.save();
    p.translate(tip);
    p.rotate(angle);
    const double nib = width * 2.2;
    // Nib.
    QPainterPath nibPath;
    nibPath.moveTo(0, 0);
    nibPath.lineTo(nib, -width / 2);
    nibPath.lineTo(nib, width / 2);
    nibPath.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(penGold);
    p.drawPath(nibPath);
    // Barrel and cap.
    p.setBrush(penBody);
    p.drawRoundedRect(QRectF(nib, -width / 2, length - nib, width), width / 2, width / 2);
    p.setBrush(penGold);
    p.drawRect(QRectF(nib + (length - nib) * 0.55, -width / 2, width * 0.5, width));
    // Clip along the cap.
    p.setBrush(penGold.darker(115));
    p.drawRoundedRect(QRectF(nib + (length - nib) * 0.62, -width / 2 - width * 0.15, (length - nib) * 0.3, width * 0.28),
                      width * 0.14, width * 0.14);
    p.restore();
}

QImage drawSplash()
{
    QImage img(400, 250, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Ground: warm paper at the top fading to a quiet blue-grey.
    QLinearGradient ground(0, 0, 0, 250);
    ground.setColorAt(0, QColor(0xfb, 0xf7, 0xee));
    ground.setColorAt(1, QColor(0xe3, 0xec, 0xf1));
    p.fillRect(img.rect(), ground);

    // A soft light behind the book.
    QRadialGradient glow(QPointF(120, 130), 140);
    glow.setColorAt(0, QColor(255, 255, 255, 170));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(img.rect(), glow);

    // The open journal, tilted a little.
    p.save();
    p.translate(118, 132);
    p.rotate(-6);
    const QRectF left(-92, -62, 90, 124);
    const QRectF right(2, -62, 90, 124);
    // Shadow and cover edge.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 28));
    p.drawRoundedRect(QRectF(-95, -57, 196, 130), 6, 6);
    p.setBrush(cover);
    p.drawRoundedRect(QRectF(-97, -66, 194, 133), 5, 5);
    // Pages.
    for (const QRectF& page : {left, right}) {
        QLinearGradient shade(page.topLeft(), page.topRight());
        const bool isLeft = page.left() < 0;
        shade.setColorAt(isLeft ? 1 : 0, QColor(0xe8, 0xe3, 0xd6));
        shade.setColorAt(isLeft ? 0.8 : 0.2, paper);
        shade.setColorAt(isLeft ? 0 : 1, paper);
        p.setBrush(shade);
        p.drawRect(page);
        // Ruled lines.
        p.setPen(QPen(rule, 0.8));
        for (double y = page.top() + 20; y < page.bottom() - 6; y += 9)
            p.drawLine(QPointF(page.left() + 8, y), QPointF(page.right() - 8, y));
        p.setPen(Qt::NoPen);
    }
    // Margin line on the right-hand page.
    p.setPen(QPen(margin, 0.9));
    p.drawLine(QPointF(right.left() + 16, right.top() + 6), QPointF(right.left() + 16, right.bottom() - 4));
    // A few lines of handwriting on both pages.
    p.setPen(QPen(QColor(0x4a, 0x5d, 0x74), 1.1, Qt::SolidLine, Qt::RoundCap));
    auto scribble = [&p](double x0, double y, double length, double phase) {
        QPainterPath path;
        path.moveTo(x0, y);
        for (double x = x0; x < x0 + length; x += 3)
            path.quadTo(x + 1.5, y - 2.6 + 1.2 * std::sin(x * 0.7 + phase), x + 3, y);
        p.drawPath(path);
    };
    scribble(left.left() + 10, left.top() + 18, 58, 0.0);
    scribble(left.left() + 10, left.top() + 27, 70, 1.3);
    scribble(left.left() + 10, left.top() + 36, 64, 2.1);
    scribble(left.left() + 10, left.top() + 45, 40, 0.7);
    scribble(left.left() + 10, left.top() + 63, 68, 2.9);
    scribble(left.left() + 10, left.top() + 72, 52, 1.1);
    scribble(right.left() + 20, right.top() + 18, 50, 0.4);
    scribble(right.left() + 20, right.top() + 27, 60, 1.8);
    scribble(right.left() + 20, right.top() + 36, 30, 2.6);
    // Spine fold.
    p.setPen(QPen(QColor(0xb8, 0xb0, 0x9c), 1.2));
    p.drawLine(QPointF(0, -62), QPointF(0, 62));
    // Ribbon bookmark hanging from the top of the spine.
    QPainterPath tail;
    tail.moveTo(3, -66);
    tail.lineTo(9, -66);
    tail.cubicTo(11, -10, 14, 40, 18, 78);
    tail.lineTo(14, 74);
    tail.lineTo(11, 80);
    tail.cubicTo(8, 40, 5, -10, 3, -66);
    p.setPen(Qt::NoPen);
    p.setBrush(ribbon);
    p.drawPath(tail);
    p.restore();

    // The pen resting across the right-hand page.
    drawPen(p, QPointF(150, 92), 52, 84, 7);

    // The program's name and a quiet line beneath it.
    QFont title(QStringLiteral("DejaVu Serif"));
    title.setPixelSize(46);
    title.setItalic(true);
    p.setFont(title);
    p.setPen(ink);
    const QRectF titleBox(228, 78, 166, 60);
    p.drawText(titleBox, Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("Scrivlo"));
    p.setPen(QPen(QColor(0xb5, 0x4a, 0x3c, 200), 1.2));
    p.drawLine(QPointF(262, 143), QPointF(360, 143));
    QFont line(QStringLiteral("DejaVu Sans"));
    line.setPixelSize(12);
    p.setFont(line);
    p.setPen(QColor(0x55, 0x66, 0x77));
    p.drawText(QRectF(228, 150, 166, 20), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("a journal for every day"));

    // Thin border, as the window has no frame of its own.
    p.setPen(QPen(QColor(0x8a, 0x99, 0xa6), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(0.5, 0.5, 399, 249));
    p.end();
    return img;
}

QImage drawMenuPicture()
{
    QImage img(36, 33, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Page block, seen at the fore-edge.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe9, 0xe4, 0xd6));
    p.drawRoundedRect(QRectF(9, 3, 20, 27), 1.5, 1.5);
    // Cover.
    QLinearGradient c(5, 0, 27, 0);
    c.setColorAt(0, coverDark);
    c.setColorAt(0.25, cover);
    c.setColorAt(1, cover.lighter(115));
    p.setBrush(c);
    p.drawRoundedRect(QRectF(5, 1, 22, 28), 2, 2);
    // Spine band and a label on the cover.
    p.setBrush(coverDark);
    p.drawRect(QRectF(5, 1, 3.5, 28));
    p.setBrush(paper);
    p.drawRoundedRect(QRectF(12, 7, 12, 6), 1, 1);
    p.setPen(QPen(rule.darker(130), 0.8));
    p.drawLine(QPointF(14, 10), QPointF(22, 10));
    // Ribbon.
    p.setPen(Qt::NoPen);
    p.setBrush(ribbon);
    QPainterPath tail;
    tail.moveTo(20, 29);
    tail.lineTo(23, 29);
    tail.lineTo(23, 33);
    tail.lineTo(21.5, 31.6);
    tail.lineTo(20, 33);
    tail.closeSubpath();
    p.drawPath(tail);
    // Pen across the corner.
    drawPen(p, QPointF(17, 30), -52, 22, 3.2);
    p.end();
    return img;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: scrivlo_make_pictures <output folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.exists()) {
        std::fprintf(stderr, "no such folder: %s\n", argv[1]);
        return 1;
    }
    bool ok = drawSplash().save(out.filePath(QStringLiteral("splash.png")), "PNG");
    ok = drawMenuPicture().save(out.filePath(QStringLiteral("menu.png")), "PNG") && ok;
    if (!ok) {
        std::fprintf(stderr, "could not write the pictures to %s\n", argv[1]);
        return 1;
    }
    return 0;
}
