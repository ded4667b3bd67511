/*
 * Paints the status dots and tray pictures in code and hands them out by index. Each picture is
 * drawn on a transparent square by a callback, then stored in a list that keeps a pixmap and an
 * icon under the same index. The two shared lists are built on first use, which must come after
 * the application object exists, since pixmaps need it.
 */
#include "ui/pictures.h"

#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace {

// A null paint leaves the square transparent, which is how the blank indexes are made.
QPixmap Draw(int size, const std::function<void(QPainter&)>& paint) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (paint) paint(p);
    return pixmap;
}

QPixmap Dot(int size, const QColor& color) {
    return Draw(size, [&](QPainter& p) {
        p.setPen(QPen(color.darker(150), 1));
        p.setBrush(color);
        // At size 24 the circle is 17 across and runs from 3.5 to 20.5, with the same margin on
        // each side.
        p.drawEllipse(QRectF(3.5, 3.5, size - 7, size - 7));
    });
}

// A padlock; an open one has its shackle lifted to one side.
QPixmap Padlock(const QColor& color, bool open) {
    return Draw(16, [&](QPainter& p) {
        p.setPen(QPen(color.darker(140), 1.6));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, so this is the upper half of the oval.
        p.drawArc(QRectF(open ? 6.5 : 4.5, 1.5, 7, 8), 0, 180 * 16);
        p.drawLine(QPointF(open ? 13.5 : 11.5, 5.5), QPointF(open ? 13.5 : 11.5, 7.5));
        // The open shackle sits 2 units further right and stands on its right leg only.
        if (!open) p.drawLine(QPointF(4.5, 5.5), QPointF(4.5, 7.5));
        p.setPen(QPen(color.darker(140), 1));
        p.setBrush(color);
        p.drawRoundedRect(QRectF(2.5, 7.5, 11, 7.5), 1.5, 1.5);
    });
}

} // namespace

// Icons is filled in step with Pixmaps, so the bounds check on Count serves both.
TImageList::TImageList(const QList<QPixmap>& pixmaps) : Pixmaps(pixmaps) {
    for (const QPixmap& pixmap : Pixmaps)
        Icons.append(QIcon(pixmap));
}

QPixmap TImageList::Pixmap(int index) const {
    return index >= 0 && index < Count() ? Pixmaps[index] : QPixmap();
}

QIcon TImageList::Icon(int index) const {
    return index >= 0 && index < Count() ? Icons[index] : QIcon();
}

const TImageList& ImageListServices24x24() {
    // The list is not destroyed at exit, when its pixmaps would be released after the application
    // object had gone.
    static const TImageList* list =
        new TImageList({Dot(24, QColor(160, 160, 160)), Dot(24, QColor(40, 170, 60))});
    return *list;
}

const TImageList& ImageListMenuTray() {
    static const TImageList* list = [] {
        QList<QPixmap> pixmaps;
        // All 25 places are filled first, so that the assignments below hit existing entries.
        for (int i = 0; i < 25; ++i)
            pixmaps.append(Draw(16, nullptr));
        pixmaps[0] = Draw(16, [](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(200, 40, 40));
            p.drawRoundedRect(QRectF(3, 3, 10, 10), 1.5, 1.5);
        });
        pixmaps[1] = Draw(16, [](QPainter& p) {
            QPainterPath triangle;
            triangle.moveTo(4, 2.5);
            triangle.lineTo(13.5, 8);
            triangle.lineTo(4, 13.5);
            triangle.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(40, 160, 60));
            p.drawPath(triangle);
        });
        pixmaps[7] = Padlock(QColor(40, 170, 60), false);
        pixmaps[8] = Padlock(QColor(170, 170, 170), true);
        pixmaps[9] = Padlock(QColor(230, 160, 30), false);
        pixmaps[19] = Draw(16, [](QPainter& p) {
            p.setPen(QPen(QColor(30, 90, 200), 1.3));
            p.setBrush(QColor(200, 220, 250));
            p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
            p.drawEllipse(QRectF(5, 1.5, 6, 13));
            p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
        });
        return new TImageList(pixmaps);
    }();
    return *list;
}

QColor ColorFromBgr(int bgr) {
    // Red is the low byte: 0x800000 gives red 0, green 0 and blue 128.
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}
