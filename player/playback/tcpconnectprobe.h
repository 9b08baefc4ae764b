#pragma once

#include "playbackengine.h"

#include <QTcpSocket>

namespace playback {

// The connect probe over QTcpSocket; its answer comes from the owner thread's event loop.
class TcpConnectProbe : public ConnectProbe {
public:
    TcpConnectProbe();
    void connectTo(const QString& host, quint16 port) override;
    void abort() override { socket_.abort(); }
    bool pending() const override { return socket_.state() != QAbstractSocket::UnconnectedState; }

private:
    QTcpSocket socket_;
};

}  // namespace playback
