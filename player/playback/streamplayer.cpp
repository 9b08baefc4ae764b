#include "streamplayer.h"

#include "playlistfetcher.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcStream, "zunoradio.playback.streamplayer")

// Errors met with real and test servers (GStreamer 1.22, libsoup 3), and what they mean here:
// - connection refused / unknown host: souphttpsrc "Could not connect to server" / "Could not
//   resolve server name" at once: the candidate failed, the next one is tried.
// - 404 and other error statuses: "Not Found" (GST_RESOURCE_ERROR_NOT_FOUND) at once.
// - a clean close by a live server: end-of-stream, no error; after sound it ends playback.
// - a reset mid-stream: souphttpsrc retries once with a Range header, a live server ignores it:
//   "Server does not support seeking".
// - a stall with the socket open: 15 s of silence (souphttpsrc timeout), then the same error.
// - a playlist served without a playlist name: typefind gives text/uri-list or text/plain and
//   decodebin fails with "Could not determine type of stream" or a missing decoder: the
//   address is fetched again and read as a playlist.
// - garbage bytes: typefind fails the same way; the playlist reader finds no entries.

namespace {
bool isTypeError(const GError* error) {
    if (error->domain == GST_STREAM_ERROR)
        return error->code == GST_STREAM_ERROR_TYPE_NOT_FOUND ||
               error->code == GST_STREAM_ERROR_CODEC_NOT_FOUND ||
               error->code == GST_STREAM_ERROR_WRONG_TYPE ||
               error->code == GST_STREAM_ERROR_DEMUX || error->code == GST_STREAM_ERROR_FORMAT;
    return error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_MISSING_PLUGIN;
}

bool isListFormat(playlist::Format format) {
    return format != playlist::Format::None && format != playlist::Format::Hls;
}
}  // namespace

StreamPlayer::StreamPlayer(QObject* parent) : QObject(parent), fetcher_(new PlaylistFetcher(this)) {
    startTimeout_.setSingleShot(true);
    startTimeout_.setInterval(kStartTimeoutMs);
    connect(&startTimeout_, &QTimer::timeout, this, [this] {
        qCInfo(lcStream) << "no sound in time from" << current_.url;
        failCurrent(false);
    });
    connect(fetcher_, &PlaylistFetcher::finished, this, &StreamPlayer::onPlaylist);
}

StreamPlayer::~StreamPlayer() = default;

QUrl StreamPlayer::streamAddress(const QString& address) {
    QUrl url(address.trimmed(), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mms") || scheme == QLatin1String("mmsh")) {
        url.setScheme(QStringLiteral("http"));
        if (url.port() == 1755) url.setPort(-1);  // the MMS port; their HTTP side is on 80
    }
    return url;
}

QUrl StreamPlayer::currentStream() const {
    return playbin_ ? current_.url : QUrl();
}

void StreamPlayer::setStage(Stage stage) {
    if (stage == stage_) return;
    stage_ = stage;
    Q_EMIT stageChanged(stage);
}

void StreamPlayer::start(const QString& address) {
    stop();
    const QString trimmed = address.trimmed();
    Candidate first;
    first.url = streamAddress(trimmed);
    first.fromMms = trimmed.startsWith(QLatin1String("mms"), Qt::CaseInsensitive);
    attempts_ = 0;
    if (playlist::isStreamScheme(first.url))
        candidates_.append(first);
    else
        qCInfo(lcStream) << "not a stream address:" << address;
    setStage(Stage::Starting);
    tryNext();
}

void StreamPlayer::stop() {
    candidates_.clear();
    fetcher_->cancel();
    startTimeout_.stop();
    playbin_.reset();
    setStage(Stage::Stopped);
}

void StreamPlayer::finish() {
    stop();
}

void StreamPlayer::tryNext() {
    playbin_.reset();
    startTimeout_.stop();
    while (!candidates_.isEmpty() && attempts_ < kMaxAttempts) {
        const Candidate next = candidates_.takeFirst();
        ++attempts_;
        const bool list = next.asPlaylist || isListFormat(playlist::formatFromUrl(next.url));
        if (!list) {
            play(next);
            return;
        }
        if (next.depth >= playlist::kMaxDepth) {
            qCInfo(lcStream) << "playlists nested too deep at" << next.url;
            continue;
        }
        current_ = next;
        setStage(Stage::Resolving);
        fetcher_->fetch(next.url);
        return;
    }
    finish();
}

void StreamPlayer::onPlaylist(bool ok, const QByteArray& data, const QByteArray& contentType,
                              const QUrl& finalUrl) {
    if (!ok) {
        tryNext();
        return;
    }
    const auto sniffed = playlist::sniff(data);
    if (sniffed == playlist::Format::Hls ||
        (sniffed == playlist::Format::None &&
         playlist::formatFromContentType(contentType) == playlist::Format::Hls)) {
        Candidate hls = current_;
        hls.asPlaylist = false;
        play(hls);  // GStreamer plays HLS from its own address
        return;
    }
    auto hint = playlist::formatFromUrl(current_.url);
    if (!isListFormat(hint)) hint = playlist::formatFromContentType(contentType);
    const QList<QUrl> entries = playlist::parse(data, finalUrl, hint);
    qCInfo(lcStream) << "playlist" << current_.url << "has" << entries.size() << "entries";
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        Candidate entry;
        entry.url = streamAddress(entries[i].toString());
        entry.depth = current_.depth + 1;
        entry.fromMms = entries[i].scheme().startsWith(QLatin1String("mms"), Qt::CaseInsensitive);
        candidates_.prepend(entry);
    }
    tryNext();
}

void StreamPlayer::play(const Candidate& candidate) {
    current_ = candidate;
    buffering_ = false;
    pipelinePlaying_ = false;
    everPlayed_ = false;
    gstreamer::Playbin::Options options;
    // asfdemux plays nothing from a live HTTP source (its timestamps never meet the clock),
    // so Windows Media addresses keep the default buffering.
    const QString path = candidate.url.path().toLower();
    options.liveHttp = !candidate.fromMms && !path.endsWith(QLatin1String(".asf")) &&
                       !path.endsWith(QLatin1String(".wma")) &&
                       !path.endsWith(QLatin1String(".wmv"));
    if (candidate.fromMms) {
        // Windows Media servers send their ASF stream over HTTP to their own player only.
        options.userAgent = "NSPlayer/12.00.19041.1";
        options.pragma = "xPlayStrm=1";
    }
    playbin_ = std::make_unique<gstreamer::Playbin>(
        this, ++generation_, candidate.url.toString(QUrl::FullyEncoded), options);
    if (!playbin_->isValid()) {
        failCurrent(false);
        return;
    }
    qCInfo(lcStream) << "playing" << candidate.url;
    if (stage_ < Stage::Starting || stage_ > Stage::Opening) setStage(Stage::Starting);
    startTimeout_.start();
    if (playbin_->setState(GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        qCInfo(lcStream) << "pipeline refused to start:" << candidate.url;  // the error follows
}

void StreamPlayer::failCurrent(bool tryAsPlaylist) {
    playbin_.reset();
    const QString scheme = current_.url.scheme();
    if (tryAsPlaylist && !current_.asPlaylist &&
        (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        Candidate again = current_;
        again.asPlaylist = true;
        candidates_.prepend(again);
    }
    tryNext();
}

void StreamPlayer::customEvent(QEvent* event) {
    if (event->type() != gstreamer::BusMessageEvent::eventType()) return;
    auto* bus = static_cast<gstreamer::BusMessageEvent*>(event);
    if (!playbin_ || bus->generation() != playbin_->generation()) return;  // a replaced pipeline
    handleBusMessage(bus->message());
}

void StreamPlayer::handleBusMessage(GstMessage* message) {
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR:
            onError(message);
            break;
        case GST_MESSAGE_EOS:
            onEndOfStream();
            break;
        case GST_MESSAGE_BUFFERING:
            onBuffering(message);
            break;
        case GST_MESSAGE_STATE_CHANGED:
            onStateChanged(message);
            break;
        case GST_MESSAGE_ELEMENT:
            onElement(message);
            break;
        case GST_MESSAGE_STREAM_START:
            if (stage_ < Stage::Connected) setStage(Stage::Connected);
            break;
        case GST_MESSAGE_APPLICATION: {
            const GstStructure* s = gst_message_get_structure(message);
            if (s && gst_structure_has_name(s, gstreamer::Playbin::sourceSetupMessageName()) &&
                stage_ < Stage::Opening)
                setStage(Stage::Opening);
            break;
        }
        default:
            break;
    }
}

void StreamPlayer::onError(GstMessage* message) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    qCWarning(lcStream) << "stream error at" << current_.url << ":" << error->message
                        << (debug ? debug : "");
    const bool typeError = isTypeError(error);
    g_clear_error(&error);
    g_free(debug);
    if (everPlayed_)
        finish();
    else
        failCurrent(typeError);
}

void StreamPlayer::onEndOfStream() {
    qCInfo(lcStream) << "end of stream at" << current_.url;
    if (everPlayed_)
        finish();
    else
        failCurrent(false);
}

// Non-live pipelines (HLS, files) pause while their queue refills. A live source plays on as
// data comes in; once it plays, its buffering messages are only noise. Some streams post no
// buffering messages at all, so reaching PLAYING is what counts as playing.
void StreamPlayer::onBuffering(GstMessage* message) {
    int percent = 0;
    gst_message_parse_buffering(message, &percent);
    const bool live = playbin_->isLive();
    if (live && pipelinePlaying_) return;
    if (percent < 100) {
        if (!buffering_ && !live) playbin_->setState(GST_STATE_PAUSED);
        buffering_ = true;
        setStage(Stage::Buffering);
    } else if (buffering_) {
        buffering_ = false;
        if (!live) playbin_->setState(GST_STATE_PLAYING);
        if (pipelinePlaying_) setStage(Stage::Playing);
    }
}

void StreamPlayer::onStateChanged(GstMessage* message) {
    if (GST_MESSAGE_SRC(message) != GST_OBJECT(playbin_->element())) return;
    GstState oldState, newState;
    gst_message_parse_state_changed(message, &oldState, &newState, nullptr);
    if (newState == GST_STATE_PLAYING) {
        pipelinePlaying_ = true;
        if (!buffering_ || playbin_->isLive()) {
            buffering_ = false;
            everPlayed_ = true;
            startTimeout_.stop();
            setStage(Stage::Playing);
        }
    } else if (oldState == GST_STATE_PLAYING) {
        pipelinePlaying_ = false;
    }
}

void StreamPlayer::onElement(GstMessage* message) {
    const GstStructure* s = gst_message_get_structure(message);
    if (!s) return;
    if (gst_structure_has_name(s, "missing-plugin")) {
        gchar* text = gst_structure_to_string(s);
        qCWarning(lcStream) << "missing plugin:" << text;
        g_free(text);
        return;
    }
    if (!gst_structure_has_name(s, "http-headers") || everPlayed_) return;
    const GstStructure* response = nullptr;
    if (gst_structure_has_field_typed(s, "response-headers", GST_TYPE_STRUCTURE))
        response = gst_value_get_structure(gst_structure_get_value(s, "response-headers"));
    const gchar* type = response ? gst_structure_get_string(response, "Content-Type") : nullptr;
    if (type && isListFormat(playlist::formatFromContentType(type))) {
        qCInfo(lcStream) << current_.url << "is a playlist by its type" << type;
        failCurrent(true);
        return;
    }
    if (stage_ < Stage::Connected) setStage(Stage::Connected);
}
