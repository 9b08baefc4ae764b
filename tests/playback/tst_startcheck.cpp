// The start-up check in a process of its own, with GStreamer given only some plugins: the
// questions asked, in order, the page opened on Yes, and the program's end on any failure.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Directory set at build time; the plugin files of each row are symlinked from here.
const QString kPlugins = QStringLiteral(ZUNO_GST_PLUGINS_DIR);
// The expected question texts, compared character for character with what the child writes to its
// messages file.
const QString kAskReal =
    QStringLiteral("检测到你的机器可能没有安装Realplay，是否要下载最新播放器来播放？");
const QString kAskWmp =
    QStringLiteral("检测到没有安装Windows Media Play，是否要下载最新播放器来播放？");
const QString kAskDb = QStringLiteral("没有数据库文件，是否下载最新版？");
// Passed to the child through its environment; each expected opened page starts with it.
const QString kServer = QStringLiteral("http://vendor.test");
}  // namespace

class StartCheckTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // dir_ lives across all rows and holds the plugin registry for the full system set, so that
    // registry is built once.
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void checks_data() {
        QTest::addColumn<QStringList>("plugins");  // empty: all of the system's
        QTest::addColumn<bool>("database");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("asked");   // empty: no question
        QTest::addColumn<QString>("opened");  // empty: nothing opened
        QTest::addColumn<bool>("mainWindow");

        // The two sets differ only in libgstlibav and libgstsoup. Lacking libgstlibav sends the
        // child to the first question, while having it moves the child on to the second.
        const QStringList realOnly{
            QStringLiteral("libgstrtsp.so"), QStringLiteral("libgstrealmedia.so"),
            QStringLiteral("libgstlibav.so"), QStringLiteral("libgstplayback.so")};
        const QStringList noCook{
            QStringLiteral("libgstrtsp.so"), QStringLiteral("libgstrealmedia.so"),
            QStringLiteral("libgstplayback.so"), QStringLiteral("libgstsoup.so")};
        // A non-empty list forces a private, empty plugin folder; the name "none" itself is
        // skipped when linking.
        const QStringList none{QStringLiteral("none")};
        QTest::newRow("nothing: only the RealPlayer question, yes")
            << none << true << "yes" << kAskReal << kServer + "/help/realplay.html" << false;
        QTest::newRow("nothing: RealPlayer question, no")
            << none << true << "no" << kAskReal << QString() << false;
        QTest::newRow("no Cook decoder")
            << noCook << true << "no" << kAskReal << QString() << false;
        QTest::newRow("RealAudio elements only: Windows Media question")
            << realOnly << true << "yes" << kAskWmp << kServer + "/help/wmplayer.html" << false;
        QTest::newRow("all elements, no database, yes")
            << QStringList() << false << "yes" << kAskDb << kServer + "/radio/zunoradio.rar"
            << false;
        QTest::newRow("all elements, no database, no")
            << QStringList() << false << "no" << kAskDb << QString() << false;
        QTest::newRow("all present")
            << QStringList() << true << "yes" << QString() << QString() << true;
    }
    void checks() {
        QFETCH(QStringList, plugins);
        QFETCH(bool, database);
        QFETCH(QString, answer);
        QFETCH(QString, asked);
        QFETCH(QString, opened);
        QFETCH(bool, mainWindow);

        QTemporaryDir run;
        QVERIFY(run.isValid());
        // The child receives this folder as its only argument and looks for radio.mdb inside it.
        const QString folder = run.filePath(QStringLiteral("program"));
        QVERIFY(QDir().mkpath(folder));
        if (database) {
            QFile mdb(folder + QStringLiteral("/radio.mdb"));
            QVERIFY(mdb.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkpath(folder + QStringLiteral("/radio.mdb")));  // a folder is no file
        }

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A restricted plugin set gets its own registry file in the run folder, so the cached
        // registry of the full set is never reused for it.
        QString registry = dir_.filePath(QStringLiteral("registry-all.bin"));
        if (!plugins.isEmpty()) {
            const QString pluginDir = run.filePath(QStringLiteral("plugins"));
            QVERIFY(QDir().mkpath(pluginDir));
            for (const QString& plugin : plugins)
                if (plugin != QLatin1String("none"))
                    QVERIFY(QFile::link(kPlugins + QLatin1Char('/') + plugin,
                                        pluginDir + QLatin1Char('/') + plugin));
            // The system path points at the linked plugins only, and the user path is emptied, so
            // nothing else is loaded.
            env.insert(QStringLiteral("GST_PLUGIN_SYSTEM_PATH_1_0"), pluginDir);
            env.insert(QStringLiteral("GST_PLUGIN_PATH_1_0"), QString());
            registry = run.filePath(QStringLiteral("registry.bin"));
        }
        env.insert(QStringLiteral("GST_REGISTRY_1_0"), registry);
        env.insert(QStringLiteral("ZUNORADIO_SERVER"), kServer);
        // The child writes each message box as a line to this file instead of showing it, and
        // takes its answer from the ANSWERS variable.
        env.insert(QStringLiteral("ZUNORADIO_TEST_MESSAGES"),
                   run.filePath(QStringLiteral("messages")));
        env.insert(QStringLiteral("ZUNORADIO_TEST_OPENED"), run.filePath(QStringLiteral("opened")));
        env.insert(QStringLiteral("ZUNORADIO_TEST_ANSWERS"), answer);
        // The child runs without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

        QProcess child;
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/startcheckchild"),
                    {folder});
        // Two minutes; a child that hangs on a question fails the row here.
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // Every row expects exit code 0, including those where the program ends after a No or
        // after opening a page.
        QCOMPARE(child.exitCode(), 0);
        // Only the row with everything present expects the main window to be reported.
        QCOMPARE(child.readAllStandardOutput().contains("main window"), mainWindow);

        QFile messages(run.filePath(QStringLiteral("messages")));
        const QString boxes =
            messages.open(QIODevice::ReadOnly) ? QString::fromUtf8(messages.readAll()) : QString();
        if (asked.isEmpty()) {
            QCOMPARE(boxes, QString());
        } else {
            // The format is title, tab, question, tab, buttons, newline; the whole file must equal
            // one line, so exactly one question was asked.
            QCOMPARE(boxes, QStringLiteral("Zuno收音机\t") + asked + QStringLiteral("\tYesNo\n"));
        }
        QFile openedFile(run.filePath(QStringLiteral("opened")));
        const QString pages = openedFile.open(QIODevice::ReadOnly)
                                  ? QString::fromUtf8(openedFile.readAll())
                                  : QString();
        // At most one page is opened, written as one line.
        QCOMPARE(pages, opened.isEmpty() ? QString() : opened + QLatin1Char('\n'));
    }

private:
    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(StartCheckTest)
#include "tst_startcheck.moc"
