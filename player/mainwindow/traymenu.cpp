#include "mainwindow/traymenu.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace {

// Qt on X11 reports the right button on the icon when it goes down (Context); the window comes
// back when it goes up. The icon's window holds the pointer from the press, so the release
// reaches the program; it is watched for program-wide, on the user-interface thread.
class RightReleaseWatch : public QObject {
public:
    RightReleaseWatch(std::function<void()> released, QObject* parent)
        : QObject(parent), released_(std::move(released)) {
        qApp->installEventFilter(this);
        // A release that never arrives (another program took the pointer) must not leave the
        // watch behind: after a while the button's state decides.
        QTimer::singleShot(kGiveUpMs, this, [this] {
            if (!(QGuiApplication::mouseButtons() & Qt::RightButton)) finish();
            deleteLater();
        });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
            finish();
        return false;
    }

private:
    static constexpr int kGiveUpMs = 10000;

    void finish() {
        if (done_) return;
        done_ = true;
        qApp->removeEventFilter(this);
        deleteLater();
        // After the release has been handled: the icon's window is removed by the restore.
        QMetaObject::invokeMethod(parent(), released_, Qt::QueuedConnection);
    }

    std::function<void()> released_;
    bool done_ = false;
};

}  // namespace

TrayMenu::TrayMenu(QWidget& window) : QObject(&window), window_(window) {
    menu_ = new QMenu(&window);
    menu_->setObjectName(QStringLiteral("contextMenu"));
}

void TrayMenu::popUp(const QPoint& at) {
    if (menu_->isEmpty() || !window_.isVisible()) return;
    menu_->popup(at);
}

void TrayMenu::trayadd(QWidget* owner, const QString& tip) {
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
                if (reason == QSystemTrayIcon::Trigger) {
                    restoreFromTray();
                } else if (reason == QSystemTrayIcon::Context) {
                    // Reported on the press: restore on the release. A host that reports the
                    // click as a whole (the button is up already) restores at once.
                    const auto restoreWithMenu = [this] {
                        restoreFromTray();
                        popUp(QCursor::pos());
                    };
                    if (QGuiApplication::mouseButtons() & Qt::RightButton)
                        new RightReleaseWatch(restoreWithMenu, this);
                    else
                        restoreWithMenu();
                }
            },
            Qt::QueuedConnection);
    }
    tray_->setToolTip(tip);
    tray_->show();
}

void TrayMenu::traydel() {
    if (tray_) tray_->hide();  // removing an icon that is not there does nothing
}

void TrayMenu::restoreFromTray() {
    traydel();
    window_.setWindowState(window_.windowState() & ~Qt::WindowMinimized);
    window_.show();
    window_.raise();
    window_.activateWindow();
}

void TrayMenu::windowMinimized() {
    // A menu left open would hold the pointer and swallow the next click on the icon.
    menu_->hide();
    // Without a notification area the window must stay reachable: it just minimises.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    trayadd(&window_, QStringLiteral("Zuno收音机"));
    if (!tray_->isVisible()) return;  // no icon came up: stay reachable as well
    // Hiding from inside the state change confuses some window managers: do it right after.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (window_.windowState() & Qt::WindowMinimized) window_.hide();
        },
        Qt::QueuedConnection);
}
