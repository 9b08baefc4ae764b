#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

class QMenu;
class QSystemTrayIcon;
class QWidget;

// The main window's right-click menu and its notification-area icon. Minimising hides the
// window behind one icon with the tip "Zuno收音机"; pressing the left button or releasing the
// right one on the icon brings the window back and removes the icon. The icon has no menu of
// its own: after a right click the window's right-click menu opens where the click was, so
// every entry is reachable from both. The owner adds the menu's entries.
class TrayMenu : public QObject {
    Q_OBJECT
public:
    explicit TrayMenu(QWidget& window);

    QMenu& menu() const { return *menu_; }
    // Present only while the window is hidden in the notification area.
    QSystemTrayIcon* trayIcon() const { return tray_; }

    // The menu at `at`, while the window shows.
    void popUp(const QPoint& at);
    // The window was minimised: it hides behind the icon where there is a notification area.
    void windowMinimized();

private:
    void trayadd(QWidget* owner, const QString& tip);
    void traydel();
    void restoreFromTray();

    QWidget& window_;
    QMenu* menu_;
    QSystemTrayIcon* tray_ = nullptr;
};
