#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPixmap>

// A numbered list of pictures, as the window's image lists: items and
// controls name their picture by its index.
class TImageList {
public:
    explicit TImageList(const QList<QPixmap>& pixmaps);
    int Count() const { return int(Pixmaps.size()); }
    // An empty picture for an index outside the list.
    QPixmap Pixmap(int index) const;
    QIcon Icon(int index) const;

private:
    QList<QPixmap> Pixmaps;
    QList<QIcon> Icons;
};

// Status pictures of the service rows, 24 x 24: 0 idle, 1 running.
const TImageList& ImageListServices24x24();
// Pictures of the tray menu's items: 0 stop, 1 start, 7 SSL on and running,
// 8 SSL off, 9 SSL on and idle, 19 web interface. The other indexes stay
// blank until their items are made.
const TImageList& ImageListMenuTray();

// A colour written as $BBGGRR (blue in the high byte).
QColor ColorFromBgr(int bgr);
