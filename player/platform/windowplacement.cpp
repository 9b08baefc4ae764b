#include "platform/windowplacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <array>

namespace platform {

namespace {

// `from` moved as little as needed to bring a span of `length` into [low, high]; `low` when
// it does not fit at all.
int slideInto(int from, int length, int low, int high) {
    if (length > high - low + 1) return low;
    return std::clamp(from, low, high - length + 1);
}

QRect fitted(QPoint at, const QSize& size, const QRect& available) {
    return QRect(QPoint(slideInto(at.x(), size.width(), available.left(), available.right()),
                        slideInto(at.y(), size.height(), available.top(), available.bottom())),
                 size);
}

qint64 overlap(const QRect& a, const QRect& b) {
    const QRect both = a.intersected(b);
    return both.isEmpty() ? 0 : qint64(both.width()) * both.height();
}

}  // namespace

QPoint besideWindow(const QRect& main, const QSize& size, const QRect& available) {
    const std::array<QPoint, 3> sides{{
        {main.right() + 1, main.top()},            // right
        {main.left() - size.width(), main.top()},  // left
        {main.left(), main.bottom() + 1},          // below
    }};
    // Right and left slide up and down, below slides sideways: never onto the main window.
    for (std::size_t i = 0; i < sides.size(); ++i) {
        const QRect r = fitted(sides[i], size, available);
        const bool keptSide = i < 2 ? r.left() == sides[i].x() : r.top() == sides[i].y();
        if (keptSide && available.contains(r)) return r.topLeft();
    }
    // No side has room: of the places on the screen beside each side, above, and in its
    // corners, the one covering the main window least (the first of equals).
    const std::array<QPoint, 8> places{{
        sides[0],
        sides[1],
        sides[2],
        {main.left(), main.top() - size.height()},
        available.topLeft(),
        {available.right() + 1 - size.width(), available.top()},
        {available.left(), available.bottom() + 1 - size.height()},
        {available.right() + 1 - size.width(), available.bottom() + 1 - size.height()},
    }};
    QRect best;
    qint64 bestOverlap = -1;
    for (const QPoint& place : places) {
        const QRect r = fitted(place, size, available);
        if (const qint64 o = overlap(r, main); bestOverlap < 0 || o < bestOverlap) {
            best = r;
            bestOverlap = o;
        }
    }
    return best.topLeft();
}

void placeBeside(QWidget& window, const QWidget& main) {
    const QRect mainFrame = main.frameGeometry();
    const QRect mainClient = main.geometry();
    QSize size = window.frameGeometry().size();
    // Not framed yet (never shown): the main window's borders stand in for its own.
    if (size == window.size()) size += mainFrame.size() - mainClient.size();
    const QScreen* screen = main.screen() ? main.screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size);
    window.move(besideWindow(mainFrame, size, available));
}

}  // namespace platform
