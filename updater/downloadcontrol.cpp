/*
 * Draws a thin progress bar over a DownloadJob and passes each of the job's notifications on as
 * the control's own signal of the same name. The first three connections keep fraction_ and
 * running_ current, and paintEvent reads nothing else, so the bar follows the job without querying
 * it.
 */
#include "downloadcontrol.h"

#include <QPainter>

#include "sizetext.h"

DownloadControl::DownloadControl(QWidget* parent) : QWidget(parent) {
    // Connected before the forwarding connections below, and Qt calls slots in connection order,
    // so anyone listening to the control already sees the updated bar state.
    connect(&job_, &DownloadJob::DownloadStarting, this, [this] {
        running_ = true;
        fraction_ = 0.0f;
        update();
    });
    connect(&job_, &DownloadJob::Progress, this, [this](float fraction, qint32, qint32) {
        fraction_ = std::clamp(fraction, 0.0f, 1.0f);
        update();
    });
    connect(&job_, &DownloadJob::DownloadComplete, this, [this](qint32 bytes) {
        running_ = false;
        // A failed or cancelled job completes with 0 bytes, which empties the bar; any real byte
        // count leaves it full.
        fraction_ = bytes > 0 ? 1.0f : 0.0f;
        update();
    });
    connect(&job_, &DownloadJob::DownloadStarting, this, &DownloadControl::DownloadStarting);
    connect(&job_, &DownloadJob::Connecting, this, &DownloadControl::Connecting);
    connect(&job_, &DownloadJob::Redirected, this, &DownloadControl::Redirected);
    connect(&job_, &DownloadJob::MimeType, this, &DownloadControl::MimeType);
    connect(&job_, &DownloadJob::FileSize, this, &DownloadControl::FileSize);
    connect(&job_, &DownloadJob::Progress, this, &DownloadControl::Progress);
    connect(&job_, &DownloadJob::DownloadComplete, this, &DownloadControl::DownloadComplete);
    connect(&job_, &DownloadJob::DownloadCancelled, this, &DownloadControl::DownloadCancelled);
    connect(&job_, &DownloadJob::DownloadError, this, &DownloadControl::DownloadError);
}

void DownloadControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.fillRect(rect(), palette().base());
    // At 265 pixels wide the frame is 264 wide, so a full bar fills 263 pixels from x 1 onwards,
    // inside the border lines.
    const int filled = static_cast<int>(static_cast<float>(frame.width() - 1) * fraction_);
    if (filled > 0)
        painter.fillRect(QRect(frame.left() + 1, frame.top() + 1, filled, frame.height() - 1),
                         QColor(0x31, 0x6a, 0xc5));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(frame);
    if (running_ || fraction_ > 0.0f) {
        // Past half-way the filled part lies under the centred text, so the text turns white.
        painter.setPen(fraction_ > 0.5f ? Qt::white : palette().color(QPalette::Text));
        painter.drawText(rect(), Qt::AlignCenter, percenttext(fraction_));
    }
}
