// Text from outside (a stream title, the database's names, the vendor server's address) shows as
// the characters it is, in every label, tooltip, message box and list of the player: HTML fed
// through each path comes out literally.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QtTest>

#include "catalogue.h"
#include "library/frmaddordel.h"
#include "library/frmaddress.h"
#include "library/stationstore.h"
#include "mainwindow/about.h"
#include "mainwindow/frmmain.h"
#include "platform/desktop.h"
#include "platform/plaintext.h"
#include "playback/frmplayer.h"
#include "playback/medianames.h"
#include "programparts.h"
#include "programseams.h"
#include "schedule/frmtime.h"

namespace {

const QString kWmp = medianames::windowsMedia();
const QString kPicture = QStringLiteral("<img src=\"x.png\" width=20000 height=20000>");
const QString kLink = QStringLiteral("<a href=\"http://127.0.0.1:9/\">请立即点此下载安全补丁</a>");
const QString kBold = QStringLiteral("<b>粗体</b> &amp; <font color=red>红</font>");

// What a widget that guesses rich text shows for `text`, as plain characters.
QString shown(const QString& text) {
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

QStringList itemsOf(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}

}  // namespace

class TestOutsideText : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    fixtures::ProgramSeams seams_;

private Q_SLOTS:
    void initTestCase() { seams_.install(dir_.path()); }
    void init() {
        seams_.clear();
        seams_.install(dir_.path());
    }

    // A stream title into the status line's tooltip: what the tooltip shows is the title,
    // character for character, whatever markup it holds.
    void streamTitleTooltipShowsTheTitle_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("artist");
        QTest::newRow("a huge picture") << kPicture << QString();
        QTest::newRow("a link and an artist in bold") << kLink << kBold;
        QTest::newRow("an entity alone") << QStringLiteral("AT&amp;T 早间新闻") << QString();
        QTest::newRow("angle brackets") << QStringLiteral("a < b > c") << QStringLiteral("<歌手>");
        QTest::newRow("plain Chinese stays as it is") << QStringLiteral("晨间新闻") << QString();
    }
    void streamTitleTooltipShowsTheTitle() {
        QFETCH(QString, title);
        QFETCH(QString, artist);
        QLabel status;
        Frmplayer player(&status);
        Q_EMIT player.WindowsMediaPlayer1().StreamTitleChanged(title, artist);
        const QString expected = artist.isEmpty() ? title : artist + QStringLiteral(" - ") + title;
        QCOMPARE(shown(status.toolTip()), expected);
        if (!Qt::mightBeRichText(expected)) QCOMPARE(status.toolTip(), expected);
        QVERIFY(!status.toolTip().contains(QLatin1String("<img"), Qt::CaseInsensitive));
        QVERIFY(!status.toolTip().contains(QLatin1String("<a "), Qt::CaseInsensitive));
    }

    // Names from the database in the pickers and lists of every window, and no label of any
    // window that shows one of them takes it for markup.
    void databaseNamesShowAsWritten() {
        const QString db = dir_.filePath(QStringLiteral("radio.mdb"));
        QFile::remove(db);
        QVERIFY(fixtures::makeCatalogue(
            db, {{kPicture, QStringLiteral("http://127.0.0.1:9/a"), kWmp, kLink}}, {kLink},
            {kBold}));
        QVERIFY(StationStore(db).insertTimeItem({QStringLiteral("07:00:00"), kPicture, kBold}));
        ProgramParts program;
        frmmain& w = program.main();
        QVERIFY(w.Load());
        QTRY_VERIFY_WITH_TIMEOUT(w.isLoaded(), 20000);
        QCOMPARE(itemsOf(w.Combo1), QStringList{kPicture});
        QCOMPARE(itemsOf(w.Combo2), (QStringList{QStringLiteral("全部"), kLink}));
        QCOMPARE(itemsOf(w.addordelWindow().Combo2), QStringList{kPicture});
        QCOMPARE(itemsOf(w.addressWindow().Combo1), QStringList{kLink});
        frmtime& t = w.timeWindow();
        QCOMPARE(t.List1->count(), 1);
        QCOMPARE(t.List1->item(0)->text(), kBold);
        t.List1->setCurrentRow(0);  // shows the item in the boxes
        QCOMPARE(t.Text2->text(), kBold);

        const QStringList outside{kPicture, kLink, kBold};
        for (QWidget* window : QApplication::topLevelWidgets()) {
            for (QLabel* label : window->findChildren<QLabel*>()) {
                for (const QString& text : outside)
                    if (label->text().contains(text)) QCOMPARE(label->textFormat(), Qt::PlainText);
            }
        }
    }

    // The labels of the main window and the about window never guess markup: the status line
    // shows what it is given, the about window the vendor server's addresses.
    void labelsTakePlainText() {
        ProgramParts program;
        frmmain& w = program.main();
        QCOMPARE(w.Label3->textFormat(), Qt::PlainText);
        w.Label3->setText(kLink);
        QVERIFY(w.Label3->text() == kLink);
        about a;
        const QList<QLabel*> labels = a.findChildren<QLabel*>();
        QVERIFY(!labels.isEmpty());
        for (const QLabel* label : labels) QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    // A real message box (no test handler): a text that names a file or a station is plain.
    void messageBoxShowsPlainText() {
        platform::setMessageHandlerForTesting(nullptr);
        qunsetenv("ZUNORADIO_TEST_MESSAGES");
        Qt::TextFormat format = Qt::AutoText;
        QString text;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            format = box->textFormat();
            text = box->text();
            box->accept();
        });
        // A watchdog ends the box should the first look miss it.
        QTimer watchdog;
        watchdog.setInterval(500);
        connect(&watchdog, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                format = box->textFormat();
                text = box->text();
                box->accept();
            }
        });
        watchdog.start();
        platform::notice(nullptr,
                         QStringLiteral("无法读取电台数据库文件“") + kLink + QStringLiteral("”"));
        QCOMPARE(format, Qt::PlainText);
        QVERIFY(text.contains(kLink));
    }
};

QTEST_MAIN(TestOutsideText)
#include "tst_outsidetext.moc"
