#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

class QLabel;
class Frmplayer;

// Holds the hidden player window for the whole run. It is built on its first use, as the
// design loads it, so a start-up that plays nothing never sets up the engine. Whoever follows
// the player (the desktop's media service, the main window) connects to created().
class PlayerHost : public QObject {
    Q_OBJECT
public:
    explicit PlayerHost(QObject* parent = nullptr);
    ~PlayerHost() override;

    // The status line the player writes into; set before the player's first use.
    void setStatusLine(QLabel* statusLine);

    Frmplayer& get();             // builds it on first use
    Frmplayer* existing() const;  // null before its first use

Q_SIGNALS:
    // Once, on the window thread, right after the player was built.
    void created(Frmplayer& player);

private:
    QPointer<QLabel> statusLine_;
    std::unique_ptr<Frmplayer> player_;
};
