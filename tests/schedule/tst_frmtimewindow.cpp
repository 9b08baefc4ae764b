// The schedule window built alone on a fixture database, with a player window of its own and no
// main window: what its listenings start and stop is reported by started and stopped, after the
// player was driven; closing reports closed and only hides it.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTime>
#include <QtTest>

#include "catalogue.h"
#include "library/stationstore.h"
#include "platform/messages.h"
#include "platform/timetext.h"
#include "playback/frmplayer.h"
#include "playback/medianames.h"
#include "programseams.h"
#include "schedule/frmtime.h"

namespace {
const QString kWmp = medianames::windowsMedia();
const QString kUrlA = QStringLiteral("http://127.0.0.1:9/a");
}  // namespace

class TestFrmtimeWindow : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    fixtures::ProgramSeams seams_;
    QTime now_;

    QString db() const { return dir_.filePath(QStringLiteral("radio.mdb")); }

    void tickAt(frmtime& w, const QString& time) {
        now_ = QTime::fromString(time, QStringLiteral("HH:mm:ss"));
        w.Timer1_Timer();
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        seams_.install(dir_.path());
        qputenv("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")).toUtf8());
        now_ = QTime(7, 0);
        platform::setClockForTesting([this] { return now_; }, QStringLiteral("HH:mm:ss"));
        QVERIFY(fixtures::makeCatalogue(
            db(), {{QStringLiteral("甲台"), kUrlA, kWmp, {}},
                   {QStringLiteral("丙台"), kUrlA, QStringLiteral("mp3"), {}}}));
        QVERIFY(StationStore(db()).insertTimeItem(
            {QStringLiteral("09:00:00"), QStringLiteral("丙台"), QStringLiteral("早间")}));
    }
    void cleanup() { QCOMPARE(seams_.ended, 0); }  // the program never ends

    void listeningsReportThroughSignals() {
        QWidget owner;
        owner.resize(338, 126);
        QLabel status;
        Frmplayer player(&status);
        int playerUses = 0;
        frmtime w(
            db(),
            [&]() -> Frmplayer& {
                ++playerUses;
                return player;
            },
            &owner);
        w.Load();
        w.Timer1.stop();  // ticked by hand
        QCOMPARE(w.width(), owner.width());
        QCOMPARE(playerUses, 0);  // loading leaves the player window unloaded

        QSignalSpy started(&w, &frmtime::started);
        QSignalSpy stopped(&w, &frmtime::stopped);
        QString urlAtStart;
        connect(&w, &frmtime::started, this,
                [&] { urlAtStart = player.WindowsMediaPlayer1().URL(); });

        // The one-off listening of a station: started once the component holds its address.
        w.Combo2->addItems({medianames::stopItem(), QStringLiteral("甲台")});
        w.Combo2->setCurrentIndex(1);
        w.crtime->setText(QStringLiteral("08:00:00"));
        w.XPButton1_Click();
        tickAt(w, QStringLiteral("08:00:00"));
        QCOMPARE(started.count(), 1);
        QCOMPARE(urlAtStart, kUrlA);
        QCOMPARE(stopped.count(), 0);

        // The one-off stop entry: stopped.
        w.Combo2->setCurrentIndex(0);
        w.XPButton1_Click();
        tickAt(w, QStringLiteral("08:00:00"));
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(started.count(), 1);

        // A daily item on a station no component plays: neither, and the notice.
        tickAt(w, QStringLiteral("09:00:00"));
        QCOMPARE(started.count(), 1);
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(seams_.messages, QStringList{"错误播放器类型"});
        player.WindowsMediaPlayer1().close();
    }

    void closingOnlyHides() {
        QLabel status;
        Frmplayer player(&status);
        frmtime w(db(), [&]() -> Frmplayer& { return player; });
        w.Timer1.stop();
        QSignalSpy closed(&w, &frmtime::closed);
        w.show();
        QVERIFY(!w.close());  // the close is refused: the window and its timer live on
        QCOMPARE(closed.count(), 1);
        QVERIFY(!w.isVisible());
    }
};

QTEST_MAIN(TestFrmtimeWindow)
#include "tst_frmtimewindow.moc"
