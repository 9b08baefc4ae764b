#pragma once

#include <QHash>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <functional>

class Frmplayer;
class QAction;
class QActionGroup;
class QLabel;
class QWidget;

namespace cast {

class CastController;
class RendererFinder;
struct Renderer;

// The "投送到" entry of the main window's right-click menu (the tray opens the same menu):
// "本机" and every renderer found, by its friendly name, the chosen one checked. Choosing a
// renderer hands the player's stations to it (Frmplayer::setOutput); "本机" takes them back.
// The search starts the first time the menu opens. On the window thread.
class CastMenu : public QObject {
    Q_OBJECT
public:
    // Adds the entry to `contextMenu`; `player` gives the player window (made on first use).
    CastMenu(QMenu* contextMenu, std::function<Frmplayer&()> player, QLabel* statusLine,
             QWidget* window);
    ~CastMenu() override;

    QMenu* menu() const { return menu_; }
    CastController& controller() const { return *controller_; }
    // Starts looking for renderers (the menu does so when it first opens).
    void startSearch();
    // As if the user chose the entry: empty for "本机".
    void choose(const QString& udn);

private:
    void addRenderer(const Renderer& renderer);
    void removeRenderer(const QString& udn);
    void onFailed(const QString& message);
    void setStatus(const QString& text);

    QPointer<QMenu> menu_;
    std::function<Frmplayer&()> player_;
    QPointer<QLabel> statusLine_;
    QPointer<QWidget> window_;
    RendererFinder* finder_;
    CastController* controller_;
    QActionGroup* group_;
    QAction* local_;
    QHash<QString, QAction*> actions_;  // by UDN
    bool searching_ = false;
    bool asking_ = false;
};

}  // namespace cast
