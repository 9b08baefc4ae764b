/*
 * Keeps a live table of media renderers by UDN. SSDP browsers, one per GUPnP context, report
 * announcements and bye-byes through the GLib callbacks. Each new or moved location is fetched
 * over Qt's network access and parsed before the renderer is added. start() either creates a
 * context manager, whose contexts arrive through onContextAvailable, or builds one context for the
 * named interface directly. pending_ holds the location being fetched per UDN, so a reply is
 * dropped once a bye-bye or a newer announcement has replaced it, and going_ holds a grace timer
 * per UDN between a bye-bye and removal.
 */
#include "cast/rendererfinder.h"

#include "cast/description.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <libgssdp/gssdp.h>
#include <libgupnp/gupnp.h>

Q_LOGGING_CATEGORY(lcFinder, "zunoradio.cast.finder")

namespace cast {

// Holds one reference to the context and one to the browser that searches on it; both are released
// together, in the destructor or in onContextUnavailable.
struct RendererFinder::Browser {
    GUPnPContext* context = nullptr;
    GSSDPResourceBrowser* browser = nullptr;
};

namespace {

// GLib callbacks, on the thread's GLib main context (the window thread).
void resourceAvailable(GSSDPResourceBrowser* browser, const char* usn, GList* locations,
                       gpointer self) {
    // Only the first location offered is used; an announcement without a USN or a location is
    // ignored.
    if (!usn || !locations || !locations->data) return;
    auto* finder = static_cast<RendererFinder*>(self);
    finder->onAvailable(gssdp_resource_browser_get_client(browser), QString::fromUtf8(usn),
                        QString::fromUtf8(static_cast<const char*>(locations->data)));
}

void resourceUnavailable(GSSDPResourceBrowser*, const char* usn, gpointer self) {
    if (usn) static_cast<RendererFinder*>(self)->onUnavailable(QString::fromUtf8(usn));
}

void contextAvailable(GUPnPContextManager*, GUPnPContext* context, gpointer self) {
    static_cast<RendererFinder*>(self)->onContextAvailable(context);
}

void contextUnavailable(GUPnPContextManager*, GUPnPContext* context, gpointer self) {
    static_cast<RendererFinder*>(self)->onContextUnavailable(context);
}

// The UDN is the USN's part before the first "::", so "uuid:x::urn:..." gives "uuid:x" and a bare
// UDN stays whole; it is then cut to 128 characters.
QString udnOf(const QString& usn) {
    return usn.section(QStringLiteral("::"), 0, 0).left(128);
}

}  // namespace

RendererFinder::RendererFinder(const QString& interfaceName, QObject* parent)
    : QObject(parent), interfaceName_(interfaceName), network_(new QNetworkAccessManager(this)) {
    // A redirect answer is not followed, so a description is read only from the announced
    // location.
    network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

RendererFinder::~RendererFinder() {
    if (manager_) {
        // The handlers are disconnected before the unref, so a callback cannot reach this object
        // if GLib still holds the manager or a browser.
        g_signal_handlers_disconnect_by_data(manager_, this);
        g_object_unref(manager_);
    }
    for (Browser* b : std::as_const(browsers_)) {
        g_signal_handlers_disconnect_by_data(b->browser, this);
        g_object_unref(b->browser);
        g_object_unref(b->context);
        delete b;
    }
}

bool RendererFinder::start() {
    // A second call does nothing and reports success.
    if (manager_ || !browsers_.isEmpty()) return true;
    if (interfaceName_.isEmpty()) {
        // With no interface named, IPv4 contexts come from the manager, one at a time through
        // contextAvailable; true here does not mean any exists yet.
        manager_ =
            gupnp_context_manager_create_full(GSSDP_UDA_VERSION_1_0, G_SOCKET_FAMILY_IPV4, 0);
        g_signal_connect(manager_, "context-available", G_CALLBACK(contextAvailable), this);
        g_signal_connect(manager_, "context-unavailable", G_CALLBACK(contextUnavailable), this);
        return true;
    }
    GError* error = nullptr;
    GUPnPContext* context = gupnp_context_new_full(interfaceName_.toUtf8().constData(), nullptr, 0,
                                                   GSSDP_UDA_VERSION_1_0, &error);
    if (!context) {
        qCWarning(lcFinder) << "no UPnP context on" << interfaceName_ << ":"
                            << (error ? error->message : "");
        g_clear_error(&error);
        return false;
    }
    // onContextAvailable takes its own reference to the context, so this one is released right
    // after.
    onContextAvailable(context);
    g_object_unref(context);
    return true;
}

void RendererFinder::search() {
    // Only browsers already made rescan; with none yet, nothing is sent.
    for (Browser* b : std::as_const(browsers_)) gssdp_resource_browser_rescan(b->browser);
}

void RendererFinder::onContextAvailable(void* contextPointer) {
    auto* context = static_cast<GUPnPContext*>(contextPointer);
    auto* b = new Browser;
    b->context = GUPNP_CONTEXT(g_object_ref(context));
    // The browser looks for MediaRenderer devices only; setting it active makes it send searches
    // and report announcements.
    b->browser = gssdp_resource_browser_new(GSSDP_CLIENT(context), kMediaRendererType);
    g_signal_connect(b->browser, "resource-available", G_CALLBACK(resourceAvailable), this);
    g_signal_connect(b->browser, "resource-unavailable", G_CALLBACK(resourceUnavailable), this);
    gssdp_resource_browser_set_active(b->browser, TRUE);
    browsers_.append(b);
    qCInfo(lcFinder) << "searching on" << gssdp_client_get_interface(GSSDP_CLIENT(context))
                     << gssdp_client_get_host_ip(GSSDP_CLIENT(context));
}

void RendererFinder::onContextUnavailable(void* contextPointer) {
    // Walks backwards, so removeAt keeps the indexes still to be visited valid.
    for (qsizetype i = browsers_.size() - 1; i >= 0; --i) {
        Browser* b = browsers_[i];
        if (static_cast<void*>(b->context) != contextPointer) continue;
        const QString hostIp =
            QString::fromUtf8(gssdp_client_get_host_ip(GSSDP_CLIENT(b->context)));
        g_signal_handlers_disconnect_by_data(b->browser, this);
        g_object_unref(b->browser);
        g_object_unref(b->context);
        delete b;
        browsers_.removeAt(i);
        // Renderers whose localAddress is this context's host IP are dropped at once, without
        // grace; iterating a copy lets renderers_ change inside the loop. A grace timer left for
        // one of them later finds it gone and only deletes itself.
        const QList<Renderer> all = renderers_.values();
        for (const Renderer& r : all) {
            if (r.localAddress == QHostAddress(hostIp)) {
                renderers_.remove(r.udn);
                Q_EMIT rendererLost(r.udn, r.name);
            }
        }
    }
}

void RendererFinder::onAvailable(void* client, const QString& usn, const QString& location) {
    const QString udn = udnOf(usn);
    // Any alive or search answer ends a pending bye-bye grace, so the renderer stays.
    if (QTimer* grace = going_.take(udn)) delete grace;
    const QUrl url(location);
    // Only plain http descriptions with a host are fetched; an empty UDN is refused as well, with
    // the same reason.
    if (udn.isEmpty() || url.scheme() != u"http" || url.host().isEmpty()) {
        Q_EMIT descriptionRefused(location, QStringLiteral("not an http:// description"));
        return;
    }
    // The same location already on its way, or a known renderer at the same location, fetches
    // nothing; a new location is fetched again and ends in rendererChanged.
    if (pending_.value(udn) == location) return;
    if (renderers_.contains(udn) && renderers_.value(udn).location == url) return;
    fetchDescription(client, udn, url);
}

void RendererFinder::onUnavailable(const QString& usn) {
    const QString udn = udnOf(usn);
    // A bye-bye voids a fetch on its way, whose reply then finds no pending entry and drops.
    // Unknown renderers, and ones already in grace, start no timer.
    pending_.remove(udn);
    if (!renderers_.contains(udn) || going_.contains(udn)) return;
    auto* grace = new QTimer(this);
    grace->setSingleShot(true);
    // After kGoneGraceMs (2000 ms) without a new alive, the renderer is removed and rendererLost
    // is sent; the timer uses deleteLater because its own signal is running.
    connect(grace, &QTimer::timeout, this, [this, udn] {
        if (QTimer* timer = going_.take(udn)) timer->deleteLater();
        const auto it = renderers_.find(udn);
        if (it == renderers_.end()) return;
        const QString name = it->name;
        renderers_.erase(it);
        qCInfo(lcFinder) << "renderer gone:" << udn << name;
        Q_EMIT rendererLost(udn, name);
    });
    going_.insert(udn, grace);
    grace->start(kGoneGraceMs);
}

void RendererFinder::fetchDescription(void* client, const QString& udn, const QUrl& location) {
    // Stored as a string, so the finished handler can tell whether its reply is still the latest
    // fetch for this UDN.
    pending_.insert(udn, location.toString());
    // Our address on the interface that heard the announcement; it becomes the renderer's
    // localAddress.
    const QHostAddress localAddress(
        QString::fromUtf8(gssdp_client_get_host_ip(static_cast<GSSDPClient*>(client))));
    QNetworkRequest request(location);
    request.setTransferTimeout(kDescriptionTimeoutMs);
    QNetworkReply* reply = network_->get(request);
    // The transfer timeout bounds only the pauses between bytes, while this timer bounds the whole
    // fetch. As the reply's child, it is deleted with the reply.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [reply] {
        reply->setProperty("zunoWhy", QStringLiteral("no whole description in time"));
        reply->abort();
    });
    deadline->start(kDescriptionTimeoutMs);
    // Aborts on a declared Content-Length above kMaxDescriptionBytes, or once more than that is
    // buffered. An absent header reads as 0, so readyRead keeps checking as data arrives.
    auto checkSize = [reply] {
        const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (declared > kMaxDescriptionBytes || reply->bytesAvailable() > kMaxDescriptionBytes) {
            reply->setProperty("zunoWhy", QStringLiteral("description too large"));
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, checkSize);
    connect(reply, &QNetworkReply::readyRead, reply, checkSize);
    // zunoWhy carries an abort's reason, and without one a network error gives errorString. A
    // description that parses but names another UDN is refused.
    connect(reply, &QNetworkReply::finished, this, [this, reply, udn, location, localAddress] {
        reply->deleteLater();
        if (pending_.value(udn) != location.toString()) return;  // gone or asked again since
        pending_.remove(udn);
        QString why = reply->property("zunoWhy").toString();
        std::optional<Renderer> renderer;
        if (why.isEmpty() && reply->error() != QNetworkReply::NoError) why = reply->errorString();
        if (why.isEmpty()) {
            renderer = parseDescription(reply->readAll(), location);
            if (!renderer)
                why = QStringLiteral("no media renderer with AVTransport in it");
            else if (renderer->udn != udn)
                why = QStringLiteral("its UDN is not the announced one");
        }
        if (!why.isEmpty()) {
            qCWarning(lcFinder) << "description" << location.toString() << "refused:" << why;
            Q_EMIT descriptionRefused(location.toString(), why);
            return;
        }
        renderer->localAddress = localAddress;
        // A UDN already known has its entry replaced and emits rendererChanged; otherwise
        // rendererFound is emitted.
        const bool known = renderers_.contains(udn);
        renderers_.insert(udn, *renderer);
        qCInfo(lcFinder) << "renderer" << udn << renderer->name << "at" << location.toString();
        if (known)
            Q_EMIT rendererChanged(*renderer);
        else
            Q_EMIT rendererFound(*renderer);
    });
}

}  // namespace cast
