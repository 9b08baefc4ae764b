#include "test.h"

#include "contract.h"
#include "medianames.h"
#include "platform/desktop.h"
#include "platform/messages.h"
#include "pluginprobe.h"
#include "programfolder.h"
#include "twips.h"

#include <QFileInfo>
#include <QLabel>

test::test(QWidget* parent)
    : QWidget(parent), Label1(new QLabel(QStringLiteral("Testing..."), this)) {
    setWindowTitle(QStringLiteral("Testing..."));
    setFixedSize(twips::size(1950, 390));
    Label1->setGeometry(twips::rect(600, 120, 1215, 255));
}

// Asks, opens the page on Yes, and ends the program whatever the answer.
bool test::offer(const QString& question, const QString& page) {
    if (platform::ask(this, question)) platform::openAddress(this, zuno::vendorUrl(page));
    platform::endProgramNow();
    return false;
}

bool test::Load() {
    // The help pages name the Debian packages that carry the missing GStreamer elements.
    if (!pluginprobe::missing(pluginprobe::realAudioRequirements()).isEmpty())
        return offer(QStringLiteral("检测到你的机器可能没有安装%1，是否要下载最新播放器来播放？")
                         .arg(medianames::realplay()),
                     QStringLiteral("/help/realplay.html"));
    if (!pluginprobe::missing(pluginprobe::windowsMediaRequirements()).isEmpty())
        return offer(QStringLiteral("检测到没有安装%1，是否要下载最新播放器来播放？")
                         .arg(medianames::windowsMedia()),
                     QStringLiteral("/help/wmplayer.html"));
    if (!QFileInfo(zuno::programFile(QStringLiteral("radio.mdb"))).isFile())
        return offer(QStringLiteral("没有数据库文件，是否下载最新版？"),
                     QStringLiteral("/radio/zunoradio.rar"));
    close();
    return true;
}
