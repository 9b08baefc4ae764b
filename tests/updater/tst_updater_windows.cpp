// The updater's two windows in-process: every control where its layout puts it, no Chinese text
// clipped, pictures of both windows (kept in ZUNO_UPDATER_SHOTS when that names a folder), and
// markup from the server and ver.ini shown as the plain text it is.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "downloadcontrol.h"
#include "form1.h"
#include "frmdltest.h"
#include "look.h"
#include "programfolder.h"
#include "updatetestkit.h"

// Runs under Qt Test, which calls initTestCase first and then each slot in the order declared;
// every slot builds a real, shown window and checks it, and hands it to save for a picture. The
// look is set once in initTestCase, so the fixed sizes, positions and pixel colours below depend
// on it. The last slot points the updater at a local server and a temporary program folder through
// environment variables and a testing hook, and clears the folder hook afterwards. A timer answers
// the modal message box raised during loading, so the test never waits on a person.
class UpdaterWindows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void icon();
    void splash();
    void updaterWindow();
    void outsideTextIsPlain();

private:
    void save(QWidget* window, const QString& name);
    // Removed with the test object, so pictures left here last only for the run.
    QTemporaryDir scratch_;
    QString shots_;
};

void UpdaterWindows::initTestCase() {
    updater::setUpdaterLook();
    shots_ = qEnvironmentVariable("ZUNO_UPDATER_SHOTS");
    // With no folder named, pictures go to the scratch folder.
    if (shots_.isEmpty()) shots_ = scratch_.path();
}

void UpdaterWindows::save(QWidget* window, const QString& name) {
    // grab paints the widget off-screen at its current size; a null image means nothing could be
    // painted.
    const QImage picture = window->grab().toImage();
    QVERIFY(!picture.isNull());
    // The format follows the file suffix, so every name passed here ends in .png.
    QVERIFY(picture.save(shots_ + QLatin1Char('/') + name));
}

// A label shows its whole text when the text's size fits in the label.
static void verifyUnclipped(const QLabel* label) {
    // Flags of 0 mean no word wrap, so a line wider than the label fails; for example, text
    // needing 120 pixels in a 100-pixel label fails and prints that text.
    const QSize needed = label->fontMetrics().size(0, label->text());
    QVERIFY2(needed.width() <= label->width() && needed.height() <= label->height(),
             qPrintable(label->text()));
}

void UpdaterWindows::icon() {
    const QPixmap icon = QApplication::windowIcon().pixmap(64, 64);
    QVERIFY(!icon.isNull());
    // Checks that the pixel at (32, 40) in the 64×64 icon is not fully transparent.
    QVERIFY(icon.toImage().pixelColor(32, 40).alpha() > 0);  // drawn, not an empty square
    QVERIFY(icon.save(shots_ + QStringLiteral("/icon.png")));
}

void UpdaterWindows::splash() {
    Form1 splash;
    // Shown first so the window has its final size before it is measured.
    splash.show();
    QCOMPARE(splash.size(), QSize(352, 74));
    QCOMPARE(splash.Command1->geometry(), QRect(152, 40, 49, 25));
    QCOMPARE(splash.Label1->pos(), QPoint(48, 16));
    verifyUnclipped(splash.Label1);
    QVERIFY(splash.rect().contains(splash.Label1->geometry()));
    // (5, 60) lies left of Command1, which starts at x 152, and below Label1, so it shows the bare
    // window background.
    QCOMPARE(splash.grab().toImage().pixelColor(5, 60), QColor(255, 255, 192));
    save(&splash, QStringLiteral("splash.png"));
}

void UpdaterWindows::updaterWindow() {
    frmDLTest window(nullptr);
    // Fills the four version labels with long sample texts, and adjustSize grows each label to
    // fit, so the clipping and frame checks below test real lengths.
    window.Label7->setText(QStringLiteral("当前程序版本：6.04"));
    window.Label8->setText(QStringLiteral("最新程序版本：6.10"));
    window.Label9->setText(QStringLiteral("当前数据库版本：6.04"));
    window.Label10->setText(QStringLiteral("最新数据库版本：6.05"));
    for (QLabel* label : {window.Label7, window.Label8, window.Label9, window.Label10})
        label->adjustSize();
    window.show();
    QCOMPARE(window.size(), QSize(297, 210));
    QCOMPARE(window.Frame2->geometry(), QRect(8, 8, 281, 57));
    QCOMPARE(window.Frame1->geometry(), QRect(8, 72, 281, 121));
    QCOMPARE(window.Option1->geometry(), QRect(96, 20, 17, 17));
    QCOMPARE(window.Option2->geometry(), QRect(184, 20, 17, 17));
    QCOMPARE(window.Check1->geometry(), QRect(16, 40, 17, 17));
    QCOMPARE(window.DL->geometry(), QRect(16, 136, 265, 17));
    QCOMPARE(window.cmdBegin->geometry(), QRect(72, 160, 49, 25));
    QCOMPARE(window.cmdCancel->geometry(), QRect(168, 160, 49, 25));
    QCOMPARE(window.lstOut->geometry(), QRect(240, 144, 8, 14));
    QCOMPARE(window.Label5->geometry(), QRect(42, 197, 232, 17));
    // What the layout hides stays hidden: the address picker, and the progress label beyond the
    // right edge.
    QVERIFY(!window.cboURL->isVisible());
    // Placed at or past the right edge, the progress label is out of sight.
    QVERIFY(window.lblProg->x() >= window.width());
    QVERIFY(!window.Option1->isChecked() && !window.Option2->isChecked() &&
            !window.Check1->isChecked());
    // Both buttons stay disabled until an option is picked; clicking Option1 below enables
    // cmdBegin.
    QVERIFY(!window.cmdBegin->isEnabled() && !window.cmdCancel->isEnabled());
    QCOMPARE(window.Label5->text(), QStringLiteral("准备就绪"));
    for (const QLabel* label :
         {window.Label1, window.Label2, window.Label3, window.Label4, window.Label5, window.Label6,
          window.Label7, window.Label8, window.Label9, window.Label10})
        verifyUnclipped(label);
    // Each option's name sits beside it, inside its frame.
    QVERIFY(window.Frame1->rect().contains(window.Label6->geometry()));
    // rect() is in the frame's own coordinates while geometry() is in the parent's, so this holds
    // only while each label is a child of its frame.
    QVERIFY(window.Frame2->rect().contains(window.Label10->geometry()));
    save(&window, QStringLiteral("frmDLTest.png"));

    window.Option1->click();
    QVERIFY(window.cmdBegin->isEnabled());
    // Picking an option sets the address picker to that option's file; these are the paths whose
    // .ini files outsideTextIsPlain serves.
    QVERIFY(window.cboURL->currentText().endsWith(QLatin1String("/radio/zunoradio")));
    window.Option2->click();
    QVERIFY(window.cboURL->currentText().endsWith(QLatin1String("/radio/radio.mdb")));
}

void UpdaterWindows::outsideTextIsPlain() {
    // Rendered as markup, the picture alone would make any label or box 2000 pixels tall.
    const QString markup = QStringLiteral(
        "<img src=\"x.png\" width=\"2000\" height=\"2000\"><a href=\"http://127.0.0.1:9/\">"
        "<font size=\"7\" color=\"red\">请立即点此下载安全补丁</font></a>");
    // 500 is far below the 2000-pixel picture and far above one line of text.
    const auto isSmall = [](const QSize& size) { return size.height() < 500; };
    QTemporaryDir folder;
    QTemporaryDir runtime;
    QTemporaryDir www;
    // The program folder's ver.ini gives the current versions: a bold tag for the program, the
    // full markup for the database.
    QVERIFY(kit::writeFile(folder.filePath(QStringLiteral("ver.ini")),
                           "[Main]\nexever=<b>6.04</b>\nmdbver=" + markup.toUtf8() + "\n"));
    QVERIFY(QDir(www.path()).mkdir(QStringLiteral("radio")));
    QVERIFY(kit::writeFile(www.filePath(QStringLiteral("radio/zunoradio.ini")), markup.toUtf8()));
    QVERIFY(kit::writeFile(www.filePath(QStringLiteral("radio/radio.mdb.ini")), markup.toUtf8()));
    kit::UpdateServer server;
    QVERIFY(server.start(www.path()));
    qputenv("ZUNORADIO_SERVER", server.address().toUtf8());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    qunsetenv("ZUNORADIO_TEST_MESSAGES");
    zuno::setProgramFolderForTesting(folder.path());

    // The verdict's message box, looked at and answered as soon as it shows.
    QStringList boxes;
    QList<Qt::TextFormat> formats;
    QList<QSize> sizes;
    QTimer answer;
    // Every 50 ms it looks for a modal QMessageBox; other modal widgets are skipped, and each box
    // seen is recorded and closed with Ok.
    connect(&answer, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            boxes << label->text();
            formats << label->textFormat();
            sizes << box->sizeHint();
        }
        box->done(QMessageBox::Ok);
    });
    answer.start(50);

    frmDLTest window(nullptr);
    // load returns only after the box is closed; the timer fires inside the box's own event loop.
    window.load();
    answer.stop();
    zuno::setProgramFolderForTesting(QString());
    // One box only, holding the server's version and ver.ini's version unchanged.
    QCOMPARE(boxes, QStringList{QStringLiteral("检测到主程序新版本：") + markup +
                                QStringLiteral("，当前版本是<b>6.04</b>。建议升级主程序！")});
    QCOMPARE(formats, QList<Qt::TextFormat>{Qt::PlainText});
    // value(0) gives an invalid size instead of reading out of range; an empty list has already
    // failed above.
    QVERIFY(isSmall(sizes.value(0)));
    QCOMPARE(window.Label7->text(), QStringLiteral("当前程序版本：<b>6.04</b>"));
    QCOMPARE(window.Label8->text(), QStringLiteral("最新程序版本：") + markup);
    QCOMPARE(window.Label9->text(), QStringLiteral("当前数据库版本：") + markup);
    QCOMPARE(window.Label10->text(), QStringLiteral("最新数据库版本：") + markup);
    // Every label of the window, the status line among them, takes its text as it is.
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY2(isSmall(label->sizeHint()), qPrintable(label->text()));
    }
    // The log shows what the server sends about the transfer as it is.
    Q_EMIT window.DL->Redirected(markup);
    Q_EMIT window.DL->MimeType(markup);
    // Shown so that visualItemRect reports laid-out row sizes.
    window.show();
    for (int row = window.lstOut->count() - 2; row < window.lstOut->count(); ++row) {
        QVERIFY(window.lstOut->item(row)->text().endsWith(markup));
        QVERIFY(isSmall(window.lstOut->visualItemRect(window.lstOut->item(row)).size()));
    }
    save(&window, QStringLiteral("frmDLTest-markup.png"));
}

// Builds the QApplication the widgets need, then runs the slots.
QTEST_MAIN(UpdaterWindows)
#include "tst_updater_windows.moc"
