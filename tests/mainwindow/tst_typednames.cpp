// Names typed into the pickers of the real windows are used exactly as typed, also when a longer
// entry starts with them: typed with key events (and, under the test X server, with real key
// presses from xdotool), then the window's own button pressed with the mouse. Stations point at
// a local address nothing serves, so what played is seen on the player component's address.
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "catalogue.h"
#include "library/frmaddordel.h"
#include "library/frmaddress.h"
#include "library/stationstore.h"
#include "mainwindow/frmmain.h"
#include "platform/desktop.h"
#include "platform/timetext.h"
#include "playback/frmplayer.h"
#include "playback/medianames.h"
#include "programparts.h"
#include "programseams.h"
#include "schedule/frmtime.h"
#include "xpbutton/xpbutton.h"

namespace {

const QString kWmp = medianames::windowsMedia();
const QString kLongUrl = QStringLiteral("http://127.0.0.1:9/long");
const QString kShortUrl = QStringLiteral("http://127.0.0.1:9/short");
const QString kOneOffTime = QStringLiteral("07:00:05");

// Key events carrying the characters, as a keyboard or an input method delivers them.
// (QTest::keyClicks sends Latin-1 only.)
void typeInto(QWidget* w, const QString& text) {
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Types as the user does: into the box that has the keyboard focus in the active window.
void clearAndType(QComboBox* box, const QString& text) {
    box->window()->activateWindow();
    box->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(box->lineEdit()->hasFocus(), 10000);
    box->lineEdit()->clear();
    typeInto(box->lineEdit(), text);
}

void press(XPButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

// Runs xdotool while this program goes on handling its events: xdotool types a character that
// has no key by binding it to a spare key for a moment, and the keys must be read while bound.
bool xdotool(const QStringList& arguments) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), arguments);
    if (!p.waitForStarted(5000)) return false;
    const bool ended = QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000);
    return ended && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A real click at the middle of the widget on the screen.
bool clickOnScreen(QWidget* w) {
    const QPoint at = w->mapToGlobal(w->rect().center());
    return xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

}  // namespace

class TestTypedNames : public QObject {
    Q_OBJECT
private:
    QTemporaryDir root_;
    std::unique_ptr<QTemporaryDir> dir_;
    fixtures::ProgramSeams seams_;
    QTime now_;

    QString db() const { return dir_->filePath(QStringLiteral("radio.mdb")); }

    // The program as main.cpp builds it, used through its main window.
    struct Player {
        std::unique_ptr<ProgramParts> parts = std::make_unique<ProgramParts>();
        frmmain* get() const { return &parts->main(); }
        frmmain* operator->() const { return get(); }
        frmmain& operator*() const { return *get(); }
    };

    Player openPlayer() {
        Player main;
        main->dataconnect(db());
        main->timeWindow().Timer1.stop();  // the test ticks it
        main->show();
        return main;
    }

    // What came of typing `typed` into the picker and pressing its window's button.
    QString typeAndPress(frmmain& main, const QString& picker, const QString& typed) {
        if (picker == QLatin1String("main station")) {
            clearAndType(main.Combo1, typed);
            press(main.play);
            return main.player().WindowsMediaPlayer1().URL();
        }
        if (picker == QLatin1String("station to delete")) {
            main.addbutton_Click();
            frmaddordel& w = main.addordelWindow();
            clearAndType(w.Combo2, typed);
            press(w.XPButton2);
            return StationStore(db()).stationNames().value_or(QStringList()).join(u',');
        }
        if (picker == QLatin1String("new station's list")) {
            main.addbutton_Click();
            frmaddordel& w = main.addordelWindow();
            w.Text1->setText(QStringLiteral("新台"));
            w.Text2->setText(QStringLiteral("http://127.0.0.1:9/new"));
            w.Combo1->setCurrentIndex(w.Combo1->findText(kWmp));
            clearAndType(w.Combo3, typed);
            press(w.XPButton1);
            const auto added = StationStore(db()).findStation(QStringLiteral("新台"));
            return added ? added->address : QStringLiteral("(not added)");
        }
        if (picker == QLatin1String("new list")) {
            main.addressButton_Click();
            frmaddress& w = main.addressWindow();
            w.Text1->clear();
            typeInto(w.Text1, typed);
            press(w.XPButton2);
            return StationStore(db()).listNames().value_or(QStringList()).join(u',');
        }
        if (picker == QLatin1String("one-off station")) {
            main.timebutton_Click();
            frmtime& w = main.timeWindow();
            w.crtime->setText(kOneOffTime);
            clearAndType(w.Combo2, typed);
            press(w.XPButton1);
            now_ = QTime::fromString(kOneOffTime, QStringLiteral("HH:mm:ss"));
            w.Timer1_Timer();
            return main.player().WindowsMediaPlayer1().URL();
        }
        return QStringLiteral("unknown picker");
    }

private Q_SLOTS:
    void initTestCase() {
        seams_.install(root_.path(), fixtures::Look::Program);
        qputenv("XDG_CONFIG_HOME", root_.filePath(QStringLiteral("config")).toUtf8());
        platform::setClockForTesting([this] { return now_; }, QStringLiteral("HH:mm:ss"));
    }
    void init() {
        dir_ = std::make_unique<QTemporaryDir>(root_.filePath(QStringLiteral("t-XXXXXX")));
        QVERIFY(dir_->isValid());
        seams_.setProgramFolder(dir_->path());
        // The longer names come first: a completion takes the first entry that fits.
        QVERIFY(fixtures::makeCatalogue(db(),
                                        {{QStringLiteral("本地测试台"), kLongUrl, kWmp, {}},
                                         {QStringLiteral("本地"), kShortUrl, kWmp, {}}},
                                        {QStringLiteral("音乐")}));
        now_ = QTime(7, 0);
        seams_.clear();
    }

    void typedTextIsUsedAsTyped_data() {
        QTest::addColumn<QString>("picker");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QStringList>("messages");
        const QString bothStations = QStringLiteral("本地测试台,本地");
        QTest::newRow("play the prefix") << "main station"
                                         << "本地" << kShortUrl << QStringList();
        QTest::newRow("play the longer") << "main station"
                                         << "本地测试台" << kLongUrl << QStringList();
        QTest::newRow("play a name no station has")
            << "main station"
            << "本" << QString() << QStringList{QStringLiteral("错误电台名称")};
        QTest::newRow("delete the prefix")
            << "station to delete"
            << "本地" << QStringLiteral("本地测试台") << QStringList{QStringLiteral("删除成功")};
        QTest::newRow("delete a name no station has")
            << "station to delete"
            << "本" << bothStations << QStringList{QStringLiteral("删除成功")};
        QTest::newRow("list by a prefix of a list")
            << "new station's list"
            << "音" << QStringLiteral("音") << QStringList{QStringLiteral("添加成功")};
        QTest::newRow("list picked by its whole name")
            << "new station's list"
            << "音乐" << QStringLiteral("音乐") << QStringList{QStringLiteral("添加成功")};
        QTest::newRow("new list named by a prefix")
            << "new list"
            << "音" << QStringLiteral("音乐,音") << QStringList{QStringLiteral("添加成功")};
        QTest::newRow("one-off by the prefix") << "one-off station"
                                               << "本地" << kShortUrl << QStringList();
    }
    void typedTextIsUsedAsTyped() {
        QFETCH(QString, picker);
        QFETCH(QString, typed);
        auto main = openPlayer();
        QTEST(typeAndPress(*main, picker, typed), "outcome");
        QTEST(seams_.messages, "messages");
    }

    // Latin names: with a completion that ignores letter case, Enter turned "abc" into "ABC".
    void enterKeepsTheLetterCase() {
        QVERIFY(
            fixtures::execute(db(), QStringLiteral("insert into [radio](name,url,media,address)"
                                                   " values('ABC','http://127.0.0.1:9/u','%1','')")
                                        .arg(kWmp)));
        auto main = openPlayer();
        clearAndType(main->Combo1, QStringLiteral("abc"));
        QTest::keyClick(main->Combo1->lineEdit(), Qt::Key_Return);
        QCOMPARE(main->Combo1->currentText(), QStringLiteral("abc"));
    }

    // Real key presses of Chinese characters on the X server, then a real click on the button.
    void realKeysOnTheScreen_data() {
        QTest::addColumn<QString>("picker");
        QTest::newRow("main station") << "main station";
        QTest::newRow("station to delete") << "station to delete";
    }
    void realKeysOnTheScreen() {
        QFETCH(QString, picker);
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X server from scripts/test-services.sh (run ./test.sh)");
        auto main = openPlayer();
        QComboBox* box = main->Combo1;
        XPButton* button = main->play;
        QWidget* window = main.get();
        if (picker == QLatin1String("station to delete")) {
            main->addbutton_Click();
            box = main->addordelWindow().Combo2;
            button = main->addordelWindow().XPButton2;
            window = &main->addordelWindow();
        }
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(window->isActiveWindow(), 10000);
        box->lineEdit()->clear();
        box->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(box->lineEdit()->hasFocus(), 10000);

        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"),
                         QStringLiteral("本地")}));
        QTRY_COMPARE_WITH_TIMEOUT(box->lineEdit()->text(), QStringLiteral("本地"), 10000);
        QTest::qWait(200);  // nothing completes it a moment later either
        QCOMPARE(box->currentText(), QStringLiteral("本地"));
        QVERIFY(clickOnScreen(button));
        if (picker == QLatin1String("main station")) {
            QTRY_COMPARE_WITH_TIMEOUT(main->player().WindowsMediaPlayer1().URL(), kShortUrl, 10000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(
                StationStore(db()).stationNames().value_or(QStringList()).join(u','),
                QStringLiteral("本地测试台"), 10000);
        }
    }
};

int main(int argc, char** argv) {
    // Real key presses need the real X server; without the test services the key-event cases
    // run on the offscreen platform.
    if (qEnvironmentVariableIsSet("ZUNO_TEST_SERVICES") && qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    else
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestTypedNames test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_typednames.moc"
