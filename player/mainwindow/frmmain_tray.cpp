// The main window's notification-area icon: minimising hides the window behind one icon with
// the tip "Zuno收音机"; a left click or a right click on the icon brings the window back and
// removes the icon. There is no menu.
#include <QApplication>
#include <QEvent>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QWindowStateChangeEvent>

#include "mainwindow/frmmain.h"

void frmmain::trayadd(QWidget* owner, const QString& tip) {
    if (!tray_) {
        // A tray shows no icon without a picture: stand in for a program icon that did not load.
        QIcon icon = owner->windowIcon();
        if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
        tray_ = new QSystemTrayIcon(icon, this);
        // Trigger is the left button, Context the right; a double click has already restored
        // the window on its first press and finds no icon. Queued: the icon reports from inside
        // its own mouse handler, and removing the icon there would delete the widget that is
        // still handling the click.
        connect(
            tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context)
                    restoreFromTray();
            },
            Qt::QueuedConnection);
    }
    tray_->setToolTip(tip);
    tray_->show();
}

void frmmain::traydel() {
    if (tray_) tray_->hide();  // removing an icon that is not there does nothing
}

void frmmain::restoreFromTray() {
    traydel();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void frmmain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !(windowState() & Qt::WindowMinimized))
        return;
    // Without a notification area the window must stay reachable: it just minimises.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    trayadd(this, QStringLiteral("Zuno收音机"));
    if (!tray_->isVisible()) return;  // no icon came up: stay reachable as well
    // Hiding from inside the state change confuses some window managers: do it right after.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (windowState() & Qt::WindowMinimized) hide();
        },
        Qt::QueuedConnection);
}
