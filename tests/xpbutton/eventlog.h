/*
 * Records each event an XPButton raises as one text line, in the order raised, so a test can
 * compare the whole sequence with a single QStringList. Each handler appends its line first and
 * only then calls the matching optional hook. The log therefore shows the values as the button
 * raised them, while anything the hook assigns through the references is what the button reads
 * afterwards. Mouse events share one formatter.
 */
#pragma once

#include <QStringList>

#include <functional>

#include "xpbutton/xpbutton.h"

// Records the events a button raises as short lines ("MouseDown 1 0 10 5", "Click"), in order.
// The hooks run inside the handlers, the way a host changes a by-reference parameter.
struct EventLog {
    // Filled only by the handlers connected in the constructor; tests clear it between steps when
    // they want a fresh sequence.
    QStringList lines;
    // Optional hooks, skipped when empty; each gets the same references the button passed, so
    // assigning to them rewrites the value the button reads back.
    std::function<void(short& keyCode, short& shift)> onKeyDown;
    std::function<void(short& keyAscii)> onKeyPress;
    std::function<void(short& button)> onMouseDown;
    std::function<void(short& button)> onMouseUp;

    explicit EventLog(XPButton* b) {
        // Formats name, button, shift, x and y; the coordinates go through double so that 10.0
        // prints as 10, giving lines such as MouseDown 1 0 10 5.
        const auto mouse = [this](const char* name, short button, short shift, float x, float y) {
            lines << QStringLiteral("%1 %2 %3 %4 %5")
                         .arg(QLatin1String(name))
                         .arg(button)
                         .arg(shift)
                         .arg(double(x))
                         .arg(double(y));
        };
        // Each connection uses the button as its context, so it lasts as long as the button; the
        // log must stay alive while the button can still raise events.
        QObject::connect(b, &XPButton::Click, b, [this] { lines << QStringLiteral("Click"); });
        QObject::connect(b, &XPButton::DoubleClick, b,
                         [this] { lines << QStringLiteral("DoubleClick"); });
        QObject::connect(b, &XPButton::KeyDown, b, [this](short& code, short& shift) {
            lines << QStringLiteral("KeyDown %1 %2").arg(code).arg(shift);
            if (onKeyDown) onKeyDown(code, shift);
        });
        QObject::connect(b, &XPButton::KeyPress, b, [this](short& ascii) {
            lines << QStringLiteral("KeyPress %1").arg(ascii);
            if (onKeyPress) onKeyPress(ascii);
        });
        QObject::connect(b, &XPButton::KeyUp, b, [this](short& code, short& shift) {
            lines << QStringLiteral("KeyUp %1 %2").arg(code).arg(shift);
        });
        QObject::connect(b, &XPButton::MouseDown, b,
                         [this, mouse](short& button, short& shift, float& x, float& y) {
                             mouse("MouseDown", button, shift, x, y);
                             if (onMouseDown) onMouseDown(button);
                         });
        QObject::connect(b, &XPButton::MouseMove, b,
                         [mouse](short& button, short& shift, float& x, float& y) {
                             mouse("MouseMove", button, shift, x, y);
                         });
        QObject::connect(b, &XPButton::MouseUp, b,
                         [this, mouse](short& button, short& shift, float& x, float& y) {
                             mouse("MouseUp", button, shift, x, y);
                             if (onMouseUp) onMouseUp(button);
                         });
        QObject::connect(b, &XPButton::MouseEnters, b, [this](int x, int y) {
            lines << QStringLiteral("MouseEnters %1 %2").arg(x).arg(y);
        });
        QObject::connect(b, &XPButton::MouseLeaves, b, [this](int x, int y) {
            lines << QStringLiteral("MouseLeaves %1 %2").arg(x).arg(y);
        });
    }
};
