#include "playback/playerhost.h"

#include <QLabel>

#include "playback/frmplayer.h"

PlayerHost::PlayerHost(QObject* parent) : QObject(parent) {}

PlayerHost::~PlayerHost() = default;

void PlayerHost::setStatusLine(QLabel* statusLine) {
    statusLine_ = statusLine;
}

Frmplayer& PlayerHost::get() {
    if (!player_) {
        player_ = std::make_unique<Frmplayer>(statusLine_);
        Q_EMIT created(*player_);
    }
    return *player_;
}

Frmplayer* PlayerHost::existing() const {
    return player_.get();
}
