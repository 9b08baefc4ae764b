// The station and list editors built alone, each on a fixture database, with no main window:
// what they change lands in the file and is reported by catalogueChanged, and closing reports
// closed.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "catalogue.h"
#include "library/frmaddordel.h"
#include "library/frmaddress.h"
#include "library/stationstore.h"
#include "platform/messages.h"
#include "playback/medianames.h"
#include "programseams.h"

namespace {
const QString kWmp = medianames::windowsMedia();
}

class TestEditorWindows : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    fixtures::ProgramSeams seams_;

    QString db() const { return dir_.filePath(QStringLiteral("radio.mdb")); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        seams_.install(dir_.path());
    }
    void cleanup() { QCOMPARE(seams_.ended, 0); }  // the program never ends
    void init() {
        QFile::remove(db());
        QVERIFY(fixtures::makeCatalogue(
            db(), {{QStringLiteral("甲台"), QStringLiteral("http://a/live"), kWmp, QString()}},
            {QStringLiteral("新闻")}));
        seams_.clear();
        seams_.onMessage = nullptr;
    }

    // A change reaches the file and is reported once, after its notice; a refused one is not.
    void stationEditorReportsItsChanges() {
        frmaddordel w(db());
        QSignalSpy changed(&w, &frmaddordel::catalogueChanged);
        int changedAtNotice = -1;
        seams_.onMessage = [&](const platform::MessageRequest&) {
            changedAtNotice = int(changed.count());
        };

        w.Text1->setText(QStringLiteral("乙台"));
        w.Text2->setText(QStringLiteral("http://b/live"));
        w.Combo1->setCurrentIndex(0);
        w.Combo3->setEditText(QStringLiteral("新闻"));
        w.XPButton1_Click();
        QCOMPARE(seams_.messages, QStringList{"添加成功"});
        QCOMPARE(changedAtNotice, 0);
        QCOMPARE(changed.count(), 1);
        const auto stored = StationStore(db()).findStation(QStringLiteral("乙台"));
        QVERIFY(stored);
        QCOMPARE(stored->url, QStringLiteral("http://b/live"));
        QCOMPARE(stored->address, QStringLiteral("新闻"));

        w.XPButton1_Click();  // the same address again
        QCOMPARE(seams_.messages.last(), QStringLiteral("已经有这个电台了"));
        QCOMPARE(changed.count(), 1);

        w.Combo2->setEditText(QStringLiteral("甲台"));
        w.XPButton2_Click();
        QCOMPARE(seams_.messages.last(), QStringLiteral("删除成功"));
        QCOMPARE(changed.count(), 2);
        QVERIFY(!StationStore(db()).findStation(QStringLiteral("甲台")));
    }

    void listEditorReportsItsChanges() {
        frmaddress w(db());
        QSignalSpy changed(&w, &frmaddress::catalogueChanged);
        w.Text1->setText(QStringLiteral("体育"));
        w.XPButton2_Click();
        QCOMPARE(seams_.messages, QStringList{"添加成功"});
        QCOMPARE(changed.count(), 1);
        QVERIFY(StationStore(db()).hasList(QStringLiteral("体育")));

        w.XPButton2_Click();
        QCOMPARE(seams_.messages.last(), QStringLiteral("已经有这个列表了"));
        QCOMPARE(changed.count(), 1);

        w.Combo1->addItem(QStringLiteral("新闻"));
        w.Combo1->setCurrentIndex(0);
        w.XPButton1_Click();
        QCOMPARE(seams_.messages.last(), QStringLiteral("删除成功"));
        QCOMPARE(changed.count(), 2);
        QVERIFY(!StationStore(db()).hasList(QStringLiteral("新闻")));
    }

    // Closed with the close box: closed, then destroyed. Closed while its success notice is
    // open: the change is still reported, and only then is the window destroyed.
    void closing_data() {
        QTest::addColumn<bool>("duringNotice");
        QTest::newRow("idle") << false;
        QTest::newRow("during the success notice") << true;
    }
    void closing() {
        QFETCH(bool, duringNotice);
        QWidget owner;
        QPointer<frmaddordel> station = new frmaddordel(db(), &owner);
        QPointer<frmaddress> list = new frmaddress(db(), &owner);
        QSignalSpy stationClosed(station.data(), &frmaddordel::closed);
        QSignalSpy listClosed(list.data(), &frmaddress::closed);
        QSignalSpy stationChanged(station.data(), &frmaddordel::catalogueChanged);
        QSignalSpy listChanged(list.data(), &frmaddress::catalogueChanged);
        station->show();
        list->show();
        if (duringNotice) {
            QPointer<QWidget> closing;
            seams_.onMessage = [&](const platform::MessageRequest&) {
                // A close deletes later: let deferred deletions run inside the notice, as the
                // box's own event loop would.
                QVERIFY(closing->close());
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            };
            closing = station.data();
            station->Combo2->setEditText(QStringLiteral("甲台"));
            station->XPButton2_Click();
            QVERIFY(station);
            QCOMPARE(stationChanged.count(), 1);
            closing = list.data();
            list->Text1->setText(QStringLiteral("体育"));
            list->XPButton2_Click();
            QVERIFY(list);
            QCOMPARE(listChanged.count(), 1);
        } else {
            QVERIFY(station->close());
            QVERIFY(list->close());
        }
        QCOMPARE(stationClosed.count(), 1);
        QCOMPARE(listClosed.count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(station.isNull() && list.isNull(), 10000);
    }
};

QTEST_MAIN(TestEditorWindows)
#include "tst_editorwindows.moc"
