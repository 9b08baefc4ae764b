/*
 * Filters every event in the application and swallows mouse, key, wheel, context-menu and shortcut
 * events aimed at any widget of the held window.
 */
#include "platform/inputhold.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace platform {

InputHold::InputHold(QWidget* window) : QObject(window), window_(window) {
    QCoreApplication::instance()->installEventFilter(this);
}

bool InputHold::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride: {
            auto* widget = qobject_cast<QWidget*>(watched);
            // window() leads from a child control to its top-level window, so input to every
            // control on the window is held.
            return widget && widget->window() == window_;
        }
        default:
            return false;
    }
}

}  // namespace platform
