// The volume window and its mixer against a real one: PulseAudio with a null sink as the
// default output, reached through ALSA's "default" device (scripts/test-services.sh).
#include <QGroupBox>
#include <QProcess>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QtTest>

#include "cast/castcontroller.h"
#include "mainwindow/clsvolume.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/frmvol.h"
#include "mainwindow/vscrollbar.h"
#include "platform/messages.h"
#include "programparts.h"
#include "programseams.h"

namespace {

QString pactl(const QStringList& arguments) {
    QProcess p;
    p.start(QStringLiteral("pactl"), arguments);
    if (!p.waitForFinished(10000) || p.exitCode() != 0) return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The default sink's volume in the mixer's units (front-left), -1 when unreadable.
int sinkVolume() {
    const auto m =
        QRegularExpression(QStringLiteral("front-left:\\s*(\\d+)"))
            .match(pactl({QStringLiteral("get-sink-volume"), QStringLiteral("@DEFAULT_SINK@")}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

bool setSinkVolume(int volume) {
    pactl({QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"),
           QString::number(volume)});
    return sinkVolume() == volume;
}

// Where a part of the scroll bar is drawn, in its own coordinates.
QPoint centreOf(QScrollBar* bar, QStyle::SubControl part) {
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.subControls = QStyle::SC_All;
    opt.orientation = bar->orientation();
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.sliderPosition = bar->sliderPosition();
    opt.sliderValue = bar->value();
    opt.singleStep = bar->singleStep();
    opt.pageStep = bar->pageStep();
    opt.upsideDown = bar->invertedAppearance();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, bar).center();
}

// Restores an environment variable when the test leaves.
class EnvironmentChange {
public:
    EnvironmentChange(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, value);
    }
    ~EnvironmentChange() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

enum class Gesture { LowerArrow, TrackBelowThumb, LowerThenUpperArrow, ThumbToBottom, EndKey };

}  // namespace

class TestVolume : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    fixtures::ProgramSeams seams_;
    int volumeBefore_ = -1;

    // Opens the volume window the way volButton does and waits until it is on screen.
    frmvol* openVolume(frmmain& main) {
        main.volButton_Click();
        frmvol* v = main.volumeWindow();
        if (v && !QTest::qWaitForWindowExposed(v)) return nullptr;
        return v;
    }

private Q_SLOTS:
    void initTestCase() {
        if (!qEnvironmentVariableIsSet("ZUNO_TEST_SERVICES"))
            QSKIP("needs PulseAudio from scripts/test-services.sh (run ./test.sh)");
        seams_.install(dir_.path());
        volumeBefore_ = sinkVolume();
    }
    // The sink is shared with the tests that listen to it: leave it as it was found.
    void cleanupTestCase() {
        if (volumeBefore_ >= 0) setSinkVolume(volumeBefore_);
    }
    void init() {
        seams_.clear();
        QVERIFY(setSinkVolume(30000));
    }

    // Opening sets the slider's range and steps from the mixer but writes nothing.
    void openingReadsTheRangeAndLeavesTheVolume() {
        ProgramParts program;
        frmmain& main = program.main();
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        frmvol* v = openVolume(main);
        QVERIFY(v);
        QCOMPARE(main.volopen, short(1));
        QCOMPARE(v->windowTitle(), QStringLiteral("音量"));
        QCOMPARE(v->height(), main.height());
        QCOMPARE(v->frameGeometry().topLeft(),
                 QPoint(main.frameGeometry().left() + main.frameGeometry().width(),
                        main.frameGeometry().top()));

        const clsVolume& mixer = v->volume();
        QCOMPARE(mixer.prMixerErr(), 0);
        QCOMPARE(mixer.prSpeakerMinVolume(), 0);
        QCOMPARE(mixer.prSpeakerMaxVolume(), 65536);
        QCOMPARE(mixer.prSpeakerVolume(), 0);  // the last value written: none yet

        // 65536 / 2 does not fit the slider's 16-bit range: the top saturates at 32767.
        QCOMPARE(v->vScroll1->Min(), 32767);
        QCOMPARE(v->vScroll1->Max(), 0);
        QCOMPARE(v->vScroll1->Value(), 32767);
        QCOMPARE(v->vScroll1->value(), 0);  // the thumb at the top
        QCOMPARE(v->vScroll1->SmallChange(), 1000);
        QCOMPARE(v->vScroll1->LargeChange(), 1000);
        QCOMPARE(sinkVolume(), 30000);
        QVERIFY(seams_.requests.isEmpty());
    }

    void gesturesSetTwiceTheSlidersValue_data() {
        QTest::addColumn<Gesture>("gesture");
        QTest::addColumn<int>("value");
        QTest::newRow("lower arrow") << Gesture::LowerArrow << 31767;
        QTest::newRow("track below the thumb") << Gesture::TrackBelowThumb << 31767;
        QTest::newRow("lower, then upper arrow") << Gesture::LowerThenUpperArrow << 32767;
        QTest::newRow("thumb dragged to the bottom") << Gesture::ThumbToBottom << 0;
        QTest::newRow("End key") << Gesture::EndKey << 0;
    }
    void gesturesSetTwiceTheSlidersValue() {
        QFETCH(Gesture, gesture);
        QFETCH(int, value);
        ProgramParts program;
        frmmain& main = program.main();
        main.show();
        frmvol* v = openVolume(main);
        QVERIFY(v);
        VScrollBar* bar = v->vScroll1;
        switch (gesture) {
            case Gesture::LowerArrow:
                QTest::mouseClick(bar, Qt::LeftButton, {},
                                  centreOf(bar, QStyle::SC_ScrollBarAddLine));
                break;
            case Gesture::TrackBelowThumb:
                QTest::mouseClick(bar, Qt::LeftButton, {},
                                  centreOf(bar, QStyle::SC_ScrollBarAddPage));
                break;
            case Gesture::LowerThenUpperArrow:
                QTest::mouseClick(bar, Qt::LeftButton, {},
                                  centreOf(bar, QStyle::SC_ScrollBarAddLine));
                QCOMPARE(sinkVolume(), 63534);
                QTest::mouseClick(bar, Qt::LeftButton, {},
                                  centreOf(bar, QStyle::SC_ScrollBarSubLine));
                break;
            case Gesture::ThumbToBottom: {
                const QPoint thumb = centreOf(bar, QStyle::SC_ScrollBarSlider);
                const QPoint below(thumb.x(), bar->height() + 40);
                QTest::mousePress(bar, Qt::LeftButton, {}, thumb);
                QTest::mouseMove(bar, below);
                QVERIFY(bar->isSliderDown());
                // Nothing is written while the thumb moves.
                QCOMPARE(bar->Value(), 32767);
                QCOMPARE(sinkVolume(), 30000);
                QTest::mouseRelease(bar, Qt::LeftButton, {}, below);
                break;
            }
            case Gesture::EndKey:
                bar->setFocus();
                QTest::keyClick(bar, Qt::Key_End);
                break;
        }
        QCOMPARE(bar->Value(), value);
        QCOMPARE(v->volume().prSpeakerVolume(), value * 2);
        QCOMPARE(sinkVolume(), value * 2);
    }

    // A volume changed elsewhere (the desktop's own control) does not stop the same value from
    // being written again.
    void writesAfterAChangeMadeElsewhere() {
        clsVolume mixer;
        QCOMPARE(mixer.meOpenMixer(), 0);
        QCOMPARE(mixer.prMixerErr(), 0);
        QCOMPARE(mixer.prMicMinVolume(), 0);
        QCOMPARE(mixer.prMicMaxVolume(), 65536);
        mixer.prSpeakerVolume(40000);
        QCOMPARE(sinkVolume(), 40000);
        QVERIFY(setSinkVolume(20000));
        mixer.prSpeakerVolume(40000);
        QCOMPARE(sinkVolume(), 40000);
        QCOMPARE(mixer.prSpeakerVolume(), 40000);
    }

    // Built alone under an owner, no main window: it takes the owner's height, its slider sets
    // the mixer, and the close box reports closed before the window goes.
    void standsAloneUnderItsOwner() {
        QWidget owner;
        owner.resize(338, 140);
        QPointer<frmvol> v = new frmvol(&owner);
        QSignalSpy closed(v.data(), &frmvol::closed);
        QCOMPARE(v->height(), owner.height());
        v->show();
        QVERIFY(QTest::qWaitForWindowExposed(v));
        QTest::mouseClick(v->vScroll1, Qt::LeftButton, {},
                          centreOf(v->vScroll1, QStyle::SC_ScrollBarAddLine));
        QCOMPARE(sinkVolume(), 63534);
        QVERIFY(v->close());
        QCOMPARE(closed.count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(v.isNull(), 10000);
        QVERIFY(seams_.requests.isEmpty());
    }

    // volButton hides and shows the same window; the close box unloads it, and the next load
    // starts again at the top without touching the volume.
    void hidingKeepsTheWindowClosingUnloadsIt() {
        ProgramParts program;
        frmmain& main = program.main();
        main.show();
        QPointer<frmvol> v = openVolume(main);
        QVERIFY(v);
        QTest::mouseClick(v->vScroll1, Qt::LeftButton, {},
                          centreOf(v->vScroll1, QStyle::SC_ScrollBarAddLine));
        QCOMPARE(sinkVolume(), 63534);

        main.volButton_Click();
        QVERIFY(!v->isVisible());
        QCOMPARE(main.volopen, short(0));
        main.volButton_Click();
        QCOMPARE(main.volumeWindow(), v.data());
        QCOMPARE(v->vScroll1->Value(), 31767);

        v->close();
        QCOMPARE(main.volopen, short(0));
        QTRY_VERIFY_WITH_TIMEOUT(v.isNull(), 10000);
        frmvol* again = openVolume(main);
        QVERIFY(again);
        QCOMPARE(main.volopen, short(1));
        QCOMPARE(again->vScroll1->Value(), 32767);
        QCOMPARE(again->volume().prSpeakerVolume(), 0);
        QCOMPARE(sinkVolume(), 63534);
    }

    // No mixer: the stop-icon message on every load; the slider keeps its saved range and steps
    // and its changes reach nothing.
    void missingMixerIsReportedOnEveryLoad() {
        ProgramParts program;
        frmmain& main = program.main();
        main.show();
        {
            EnvironmentChange noServer("PULSE_SERVER", "unix:/nonexistent/zuno/pulse.sock");
            QPointer<frmvol> v = openVolume(main);
            QVERIFY(v);
            QCOMPARE(seams_.requests.size(), 1);
            QCOMPARE(seams_.requests[0].title, QStringLiteral("Volume Control"));
            QCOMPARE(seams_.requests[0].text, QStringLiteral("Could not open the mixer."));
            QCOMPARE(seams_.requests[0].icon, platform::MessageIcon::Critical);
            QCOMPARE(seams_.requests[0].buttons, platform::MessageButtons::Ok);
            QVERIFY(v->volume().prMixerErr() != 0);
            QCOMPARE(v->vScroll1->Min(), 32767);
            QCOMPARE(v->vScroll1->Max(), 0);
            QCOMPARE(v->vScroll1->SmallChange(), 1);
            QTest::mouseClick(v->vScroll1, Qt::LeftButton, {},
                              centreOf(v->vScroll1, QStyle::SC_ScrollBarAddLine));
            QCOMPARE(v->vScroll1->Value(), 32766);
            QCOMPARE(v->volume().prSpeakerVolume(), 65532);  // stored though nothing took it

            v->close();
            QTRY_VERIFY_WITH_TIMEOUT(v.isNull(), 10000);
            QVERIFY(openVolume(main));
            QCOMPARE(seams_.requests.size(), 2);
        }
        QCOMPARE(sinkVolume(), 30000);
    }

    // A mixer without a master volume: the range collapses to 0..0, the slider sits at the
    // bottom, and the write that move makes goes nowhere.
    void mixerWithoutMasterCollapsesTheRange() {
        QTemporaryDir config;
        QFile conf(config.filePath(QStringLiteral("asound.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        // The pulse device with its master renamed.
        conf.write(
            "ctl.!default {\n"
            "  type remap\n"
            "  child { type pulse }\n"
            "  remap {\n"
            "    \"name='Master Playback Volume'\" \"name='Speaker Playback Volume'\"\n"
            "    \"name='Master Playback Switch'\" \"name='Speaker Playback Switch'\"\n"
            "  }\n"
            "}\n");
        conf.close();
        EnvironmentChange alsaConfig("ALSA_CONFIG_PATH", conf.fileName().toLocal8Bit());

        ProgramParts program;

        frmmain& main = program.main();
        main.show();
        frmvol* v = openVolume(main);
        QVERIFY(v);
        QVERIFY(seams_.requests.isEmpty());
        QCOMPARE(v->volume().prMixerErr(), 0);
        QCOMPARE(v->volume().prSpeakerMaxVolume(), 0);
        QCOMPARE(v->vScroll1->Min(), 0);
        QCOMPARE(v->vScroll1->Max(), 0);
        QCOMPARE(v->vScroll1->Value(), 0);
        QTest::mouseClick(v->vScroll1, Qt::LeftButton, {},
                          centreOf(v->vScroll1, QStyle::SC_ScrollBarSubLine));
        QCOMPARE(v->volume().prSpeakerVolume(), 0);
        QCOMPARE(sinkVolume(), 30000);
    }

    // While a renderer is chosen under "投送到", the window is the renderer's (0..100) and the
    // mixer is left alone, also when the window is first opened then; "本机" gives it back.
    void followsTheChosenRenderer() {
        ProgramParts program;
        frmmain& main = program.main();
        main.show();
        cast::CastController& cast = main.castController();
        cast.setTarget(QStringLiteral("uuid:not-on-this-network"));
        QVERIFY(cast.volumeTarget());
        frmvol* v = openVolume(main);
        QVERIFY(v);
        QCOMPARE(v->volumeTarget(), cast.volumeTarget());
        QCOMPARE(v->vScroll1->Min(), 100);
        QCOMPARE(v->vScroll1->Max(), 0);
        // A renderer that cannot be asked is told, not waited for.
        QTRY_COMPARE_WITH_TIMEOUT(
            seams_.messages,
            QStringList{QStringLiteral("无法读取投送设备“”的音量。\n投送设备不能调节音量。")},
            5000);
        const int written = v->volume().prSpeakerVolume();
        QTest::mouseClick(v->vScroll1, Qt::LeftButton, {},
                          centreOf(v->vScroll1, QStyle::SC_ScrollBarAddLine));
        QCOMPARE(v->volume().prSpeakerVolume(), written);
        QCOMPARE(sinkVolume(), 30000);

        cast.setTarget(QString());
        QVERIFY(!v->volumeTarget());
        QCOMPARE(v->vScroll1->Min(), qMin(v->volume().prSpeakerMaxVolume() / 2, 32767));
        QCOMPARE(sinkVolume(), 30000);  // handing back writes nothing either
        QTest::mouseClick(v->vScroll1, Qt::LeftButton, {},
                          centreOf(v->vScroll1, QStyle::SC_ScrollBarAddLine));
        QCOMPARE(v->volume().prSpeakerVolume(), v->vScroll1->Value() * 2);
        QTRY_COMPARE_WITH_TIMEOUT(sinkVolume(), v->vScroll1->Value() * 2, 10000);

        // Chosen again with the window open: the renderer's once more.
        cast.setTarget(QStringLiteral("uuid:not-on-this-network"));
        QCOMPARE(v->volumeTarget(), cast.volumeTarget());
        QCOMPARE(v->vScroll1->Min(), 100);
        cast.setTarget(QString());
    }
};

QTEST_MAIN(TestVolume)
#include "tst_volume.moc"
