#pragma once

#include "cast/renderer.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QTimer;

namespace cast {

// Finds the media renderers on the network, live: SSDP through GUPnP, on every usable interface
// (a context manager) or on one named interface. Every GUPnP callback runs on the thread's GLib
// main context, which Qt's event dispatcher runs on Linux: the window thread. Descriptions are
// fetched here, not by GUPnP's control point, so their size and time stay bounded.
class RendererFinder : public QObject {
    Q_OBJECT
public:
    static constexpr int kDescriptionTimeoutMs = 5000;
    // A renderer that says bye-bye and alive again within this time stays (devices, Rygel among
    // them, say bye-bye once as they start).
    static constexpr int kGoneGraceMs = 2000;

    // `interfaceName` empty: every interface the context manager offers.
    explicit RendererFinder(const QString& interfaceName = {}, QObject* parent = nullptr);
    ~RendererFinder() override;

    // Starts listening and searching; false when no interface could be used.
    bool start();
    // Asks the network again (a renderer answers within its MX delay).
    void search();

    QList<Renderer> renderers() const { return renderers_.values(); }
    Renderer renderer(const QString& udn) const { return renderers_.value(udn); }

    // Called by the GLib callbacks (private in spirit).
    void onAvailable(void* context, const QString& usn, const QString& location);
    void onUnavailable(const QString& usn);
    void onContextAvailable(void* context);
    void onContextUnavailable(void* context);

Q_SIGNALS:
    void rendererFound(const cast::Renderer& renderer);
    void rendererChanged(const cast::Renderer& renderer);
    void rendererLost(const QString& udn, const QString& name);
    // A device answered the search but its description was refused (log detail).
    void descriptionRefused(const QString& location, const QString& why);

private:
    void fetchDescription(void* context, const QString& udn, const QUrl& location);

    struct Browser;
    QString interfaceName_;
    void* manager_ = nullptr;  // GUPnPContextManager
    QList<Browser*> browsers_;
    QNetworkAccessManager* network_;
    QHash<QString, Renderer> renderers_;  // by UDN
    QHash<QString, QString> pending_;     // UDN -> location being fetched
    QHash<QString, QTimer*> going_;       // UDN -> its bye-bye's grace
};

}  // namespace cast
