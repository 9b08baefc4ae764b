#include "tcpconnectprobe.h"

namespace playback {

TcpConnectProbe::TcpConnectProbe() {
    QObject::connect(&socket_, &QTcpSocket::connected, &socket_, [this] { answer(true); });
    QObject::connect(&socket_, &QTcpSocket::errorOccurred, &socket_, [this] { answer(false); });
}

void TcpConnectProbe::connectTo(const QString& host, quint16 port) {
    socket_.connectToHost(host, port);
}

}  // namespace playback
