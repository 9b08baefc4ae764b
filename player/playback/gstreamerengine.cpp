#include "gstreamerengine.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcEngine, "zunoradio.playback.gstreamerengine")

namespace playback {
namespace {
// Decides the `notAudio` flag of failed(). It is true when a stream error says no decoder or
// demuxer takes the data, or when a plugin is missing. Any other error, such as a network failure,
// reports false.
bool isTypeError(const GError* error) {
    if (error->domain == GST_STREAM_ERROR)
        return error->code == GST_STREAM_ERROR_TYPE_NOT_FOUND ||
               error->code == GST_STREAM_ERROR_CODEC_NOT_FOUND ||
               error->code == GST_STREAM_ERROR_WRONG_TYPE ||
               error->code == GST_STREAM_ERROR_DEMUX || error->code == GST_STREAM_ERROR_FORMAT;
    return error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_MISSING_PLUGIN;
}
}  // namespace

GstreamerEngine::GstreamerEngine(QObject* parent) : PlaybackEngine(parent) {}

GstreamerEngine::~GstreamerEngine() = default;

bool GstreamerEngine::open(quint64 generation, const QUrl& url, const resolve::Headers& headers) {
    // The old Playbin goes before the new one is built. If the new one is invalid, nothing stays
    // open, as open() promises.
    playbin_.reset();
    url_ = url;
    gstreamer::Playbin::Options options;
    options.userAgent = headers.userAgent;
    options.pragma = headers.pragma;
    playbin_ = std::make_unique<gstreamer::Playbin>(this, generation,
                                                    url.toString(QUrl::FullyEncoded), options);
    if (!playbin_->isValid()) {
        playbin_.reset();
        return false;
    }
    playbin_->setTap(tap_);
    // A new stream starts paused with no cushion minimum. asked_ is reset so that the next
    // applyState() always sends its state to the fresh pipeline, even if the old pipeline was last
    // asked for the same state.
    wantPlaying_ = false;
    cushionMinimumUs_ = 0;
    asked_ = GST_STATE_VOID_PENDING;
    return true;
}

void GstreamerEngine::drop() {
    playbin_.reset();
}

void GstreamerEngine::setPlaying(bool playing) {
    wantPlaying_ = playing;
    applyState();
}

void GstreamerEngine::setCushionMinimumUs(qint64 us) {
    cushionMinimumUs_ = us;
    if (playbin_) playbin_->setCushionMinimumUs(us);
    applyState();
}

void GstreamerEngine::watchCushion(qint64 lowUs, qint64 refillUs) {
    if (playbin_) playbin_->setCushionWatch(lowUs, refillUs);
}

void GstreamerEngine::watchStartCushion(qint64 levelUs) {
    if (playbin_) playbin_->setStartWatch(levelUs);
}

// On the owner's thread: paused while the cushion is short of its minimum, so the sink prerolls
// and the cushion fills; playing once it holds it (the pipeline tells by a message).
void GstreamerEngine::applyState() {
    if (!playbin_) return;
    // With a minimum of 2,000,000 us and 500,000 us buffered, the pipeline stays PAUSED even
    // though playing is wanted. A minimum of 0 never holds it.
    const bool held = cushionMinimumUs_ > 0 && playbin_->bufferedUs() < cushionMinimumUs_;
    const GstState state = wantPlaying_ && !held ? GST_STATE_PLAYING : GST_STATE_PAUSED;
    // Repeated calls, for example one per cushion notice, send nothing unless the wanted state
    // changed.
    if (state == asked_) return;
    asked_ = state;
    if (playbin_->setState(state) == GST_STATE_CHANGE_FAILURE)
        qCInfo(lcEngine) << "pipeline refused to change state:" << url_;  // the error follows
}

void GstreamerEngine::setVolume(double linear) {
    if (playbin_) playbin_->setVolume(linear);
}

qint64 GstreamerEngine::lastAudioUs() const {
    return playbin_ ? playbin_->lastAudioUs() : 0;
}

qint64 GstreamerEngine::bufferedUs() const {
    return playbin_ ? playbin_->bufferedUs() : 0;
}

bool GstreamerEngine::inputEnded() const {
    return playbin_ && playbin_->inputEnded();
}

bool GstreamerEngine::hasDuration() const {
    return playbin_ && playbin_->hasDuration();
}

void GstreamerEngine::setTap(std::shared_ptr<gstreamer::StreamTap> tap) {
    tap_ = std::move(tap);
    if (playbin_) playbin_->setTap(tap_);
}

GstCaps* GstreamerEngine::compressedCaps() const {
    return playbin_ ? playbin_->compressedCaps() : nullptr;
}

void GstreamerEngine::customEvent(QEvent* event) {
    if (event->type() != gstreamer::BusMessageEvent::eventType()) return;
    auto* bus = static_cast<gstreamer::BusMessageEvent*>(event);
    // A message from a replaced pipeline, or any message after drop(), stops here. This is why
    // handleBusMessage() and the handlers below may use playbin_ without checking it.
    if (!playbin_ || bus->generation() != playbin_->generation()) return;  // a replaced pipeline
    handleBusMessage(bus->message());
}

void GstreamerEngine::handleBusMessage(GstMessage* message) {
    const quint64 generation = playbin_->generation();
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR:
            onError(message);
            break;
        case GST_MESSAGE_EOS:
            Q_EMIT ended(generation);
            break;
        case GST_MESSAGE_STATE_CHANGED:
            onStateChanged(message);
            break;
        case GST_MESSAGE_ELEMENT:
            onElement(message);
            break;
        case GST_MESSAGE_TAG:
            onTag(message);
            break;
        case GST_MESSAGE_STREAM_START:
            Q_EMIT streamStarted(generation);
            break;
        case GST_MESSAGE_APPLICATION: {
            const GstStructure* s = gst_message_get_structure(message);
            if (s && gst_structure_has_name(s, gstreamer::Playbin::sourceSetupMessageName()))
                Q_EMIT opening(generation);
            // The cushion now holds its minimum, so the minimum is cleared and applyState() can
            // move to PLAYING if playing is wanted.
            if (s && gst_structure_has_name(s, gstreamer::Playbin::cushionReadyMessageName())) {
                cushionMinimumUs_ = 0;
                applyState();
            }
            if (s && gst_structure_has_name(s, gstreamer::Playbin::cushionLowMessageName()))
                Q_EMIT cushionLow(generation);
            if (s && gst_structure_has_name(s, gstreamer::Playbin::cushionRefilledMessageName()))
                Q_EMIT cushionRefilled(generation);
            gint64 fillingUs = 0;
            // cushionReached is reported only when the notice carries its filling-us field.
            if (s && gst_structure_has_name(s, gstreamer::Playbin::cushionReachedMessageName()) &&
                gst_structure_get_int64(s, "filling-us", &fillingUs))
                Q_EMIT cushionReached(generation, fillingUs);
            break;
        }
        default:
            break;
    }
}

void GstreamerEngine::onError(GstMessage* message) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    qCWarning(lcEngine) << "stream error at" << url_ << ":" << error->message
                        << (debug ? debug : "");
    const bool typeError = isTypeError(error);
    // The error is freed once its type has been read. The warm output is released before failed()
    // is emitted.
    g_clear_error(&error);
    gstreamer::releaseWarmOutput();  // it may share a connection that has just failed
    g_free(debug);
    Q_EMIT failed(playbin_->generation(), typeError);
}

void GstreamerEngine::onStateChanged(GstMessage* message) {
    // Only the whole pipeline's changes count; its child elements post the same message type.
    // PAUSED to PLAYING reports true, PLAYING to PAUSED reports false, and PAUSED to READY reports
    // nothing.
    if (GST_MESSAGE_SRC(message) != GST_OBJECT(playbin_->element())) return;
    GstState oldState, newState;
    gst_message_parse_state_changed(message, &oldState, &newState, nullptr);
    if (newState == GST_STATE_PLAYING)
        Q_EMIT playingChanged(playbin_->generation(), true);
    else if (oldState == GST_STATE_PLAYING)
        Q_EMIT playingChanged(playbin_->generation(), false);
}

void GstreamerEngine::onElement(GstMessage* message) {
    const GstStructure* s = gst_message_get_structure(message);
    if (!s) return;
    if (gst_structure_has_name(s, "missing-plugin")) {
        gchar* text = gst_structure_to_string(s);
        qCWarning(lcEngine) << "missing plugin:" << text;
        g_free(text);
        return;
    }
    // Element messages other than missing-plugin and http-headers are ignored. answered() comes
    // for every header message; it reports false when the response headers or their Content-Type
    // are absent.
    if (!gst_structure_has_name(s, "http-headers")) return;
    const GstStructure* response = nullptr;
    if (gst_structure_has_field_typed(s, "response-headers", GST_TYPE_STRUCTURE))
        response = gst_value_get_structure(gst_structure_get_value(s, "response-headers"));
    const gchar* type = response ? gst_structure_get_string(response, "Content-Type") : nullptr;
    const bool playlist = type && resolve::isListFormat(playlist::formatFromContentType(type));
    if (playlist) qCDebug(lcEngine) << url_ << "is served as" << type;
    Q_EMIT answered(playbin_->generation(), playlist);
}

// ICY StreamTitle (icydemux, already decoded from GB18030 when it was not UTF-8: see
// ensureInitialised), Vorbis comments and ID3 tags all arrive as title and artist tags. The
// many other tags (station name, genre, bitrate, codec) are not a title and are ignored.
void GstreamerEngine::onTag(GstMessage* message) {
    GstTagList* tags = nullptr;
    gst_message_parse_tag(message, &tags);
    // A tag not in the list becomes absent rather than empty, so StreamTags can tell a missing tag
    // from a blank one. The value is trimmed, so "  Song " becomes "Song", and a tag of only
    // spaces is present but empty.
    const auto text = [tags](const char* tag) -> std::optional<QString> {
        gchar* value = nullptr;
        if (!gst_tag_list_get_string(tags, tag, &value)) return std::nullopt;
        QString read = QString::fromUtf8(value).trimmed();
        g_free(value);
        return read;
    };
    StreamTags found{text(GST_TAG_TITLE), text(GST_TAG_ARTIST)};
    gst_tag_list_unref(tags);
    // Tag messages that carry neither a title nor an artist, such as bitrate-only updates, produce
    // no report.
    if (found.title || found.artist) Q_EMIT tagsFound(playbin_->generation(), found);
}

}  // namespace playback
