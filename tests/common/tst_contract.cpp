// The contract between the player and the updater from both ends: the socket's path and words
// as the other program and the process tests speak them, ver.ini written by the player's writer
// and read back by the updater's reader, and the message seam's record and answers as both
// programs' boxes produce them.
#include <unistd.h>
#include <QApplication>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <future>

#include "contract.h"
#include "instancechannel.h"
#include "localchannel.h"
#include "messages.h"
#include "modcommon.h"
#include "platform/messages.h"
#include "profilefile.h"
#include "programfolder.h"

namespace {
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
}  // namespace

class TestContract : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void socketWords_data();
    void socketWords();
    void clientReadsTheAnswers_data();
    void clientReadsTheAnswers();
    void versionFileRoundTrip_data();
    void versionFileRoundTrip();
    void messageSeamRoundTrip();

private:
    QTemporaryDir runtime_;
};

void TestContract::initTestCase() {
    QVERIFY(runtime_.isValid());
    qRegisterMetaType<QLocalSocket*>();
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
}

// The words on the wire, spelled out here as the updater's process test and the documentation
// spell them, so that a change on one side shows.
void TestContract::socketWords_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("userKeeps");
    QTest::addColumn<QByteArray>("reply");  // empty: no answer
    QTest::addColumn<int>("raises");
    QTest::addColumn<int>("closes");
    QTest::newRow("player raise") << "zunoradio" << QByteArray("raise\n") << false
                                  << QByteArray("ok\n") << 1 << 0;
    QTest::newRow("player close, kept open")
        << "zunoradio" << QByteArray("close\n") << true << QByteArray("kept\n") << 0 << 1;
    QTest::newRow("player close, closing")
        << "zunoradio" << QByteArray("close\n") << false << QByteArray() << 0 << 1;
    QTest::newRow("updater raise")
        << "renewer" << QByteArray("raise\n") << false << QByteArray("ok\n") << 1 << 0;
    QTest::newRow("unknown word") << "zunoradio" << QByteArray("quit\n") << true << QByteArray()
                                  << 0 << 0;
}

void TestContract::socketWords() {
    QFETCH(QString, program);
    QFETCH(QByteArray, line);
    QFETCH(bool, userKeeps);
    QFETCH(QByteArray, reply);
    QFETCH(int, raises);
    QFETCH(int, closes);
    QCOMPARE(QString(zuno::kPlayerProgram), QStringLiteral("zunoradio"));
    QCOMPARE(QString(zuno::kUpdaterProgram), QStringLiteral("renewer"));

    zuno::InstanceChannel channel(program);
    QVERIFY(channel.claim());
    // The path the other program and the process tests connect to.
    const QString path =
        runtime_.filePath(QStringLiteral("%1-%2.sock").arg(program).arg(::getuid()));
    QCOMPARE(localchannel::socketPath(program), path);
    QVERIFY(localchannel::isOwnSocket(path));
    QSignalSpy raised(&channel, &zuno::InstanceChannel::raiseRequested);
    QSignalSpy closing(&channel, &zuno::InstanceChannel::closeRequested);
    connect(&channel, &zuno::InstanceChannel::closeRequested, this,
            [userKeeps](QLocalSocket* peer) {
                if (userKeeps) zuno::InstanceChannel::replyKept(peer);
            });

    QLocalSocket client;
    client.connectToServer(path);
    QVERIFY(client.waitForConnected(10000));
    client.write(line);
    client.flush();
    if (reply.isEmpty()) {
        QTest::qWait(300);  // bounded: nothing is to come
        QCOMPARE(client.bytesAvailable(), qint64(0));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(client.canReadLine(), 10000);
        QCOMPARE(client.readLine(), reply);
    }
    QCOMPARE(raised.size(), raises);
    QCOMPARE(closing.size(), closes);
}

// The client both programs use reads the same answers: the updater's close request and a
// second copy's raise.
void TestContract::clientReadsTheAnswers_data() {
    QTest::addColumn<QString>("how");  // what the player's user does on "close"
    QTest::addColumn<int>("expected");
    using Answer = zuno::InstanceChannel::CloseAnswer;
    QTest::newRow("kept") << "keep" << int(Answer::Kept);
    QTest::newRow("closed") << "close" << int(Answer::Closed);
    QTest::newRow("no answer") << "hang" << int(Answer::NoAnswer);
    QTest::newRow("nobody serves") << "absent" << int(Answer::NoAnswer);
}

void TestContract::clientReadsTheAnswers() {
    QFETCH(QString, how);
    QFETCH(int, expected);
    auto player = std::make_unique<zuno::InstanceChannel>(zuno::kPlayerProgram);
    if (how == QLatin1String("absent")) {
        player.reset();
        QVERIFY(!zuno::InstanceChannel::isServing(zuno::kPlayerProgram));
    } else {
        QVERIFY(player->claim());
        QVERIFY(zuno::InstanceChannel::isServing(zuno::kPlayerProgram));
        // A second copy waits on the socket alone: it asks from a thread of its own here, while
        // this thread's event loop serves.
        auto raised = std::async(std::launch::async, [] {
            return zuno::InstanceChannel::askToRaise(zuno::kPlayerProgram, 3000);
        });
        QTRY_VERIFY_WITH_TIMEOUT(
            raised.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 10000);
        QVERIFY(raised.get());
        connect(player.get(), &zuno::InstanceChannel::closeRequested, this,
                [&](QLocalSocket* peer) {
                    if (how == QLatin1String("keep")) zuno::InstanceChannel::replyKept(peer);
                    if (how == QLatin1String("close")) player.reset();  // the process ends
                });
    }
    QCOMPARE(int(zuno::InstanceChannel::askToClose(zuno::kPlayerProgram, 1000)), expected);
}

// What the player writes, the updater reads: the same file, section and keys.
void TestContract::versionFileRoundTrip_data() {
    QTest::addColumn<QByteArray>("before");  // "<none>": no file yet
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("program version, first start")
        << QByteArray("<none>") << QString(zuno::kProgramVersionKey) << "6.04"
        << QByteArray("[Main]\nexever=6.04\n");
    QTest::newRow("database version beside it")
        << QByteArray("[Main]\r\nexever=6.04\r\n") << QString(zuno::kDatabaseVersionKey) << "2024.1"
        << QByteArray("[Main]\r\nexever=6.04\r\nmdbver=2024.1\r\n");
    QTest::newRow("Chinese database version")
        << QByteArray("[Other]\nx=1\n") << QString(zuno::kDatabaseVersionKey) << "二〇二六"
        << QByteArray("[Other]\nx=1\n[Main]\nmdbver=二〇二六\n");
    QTest::newRow("empty database version")
        << QByteArray("[Main]\nexever=6.04\nmdbver=2024\n") << QString(zuno::kDatabaseVersionKey)
        << "" << QByteArray("[Main]\nexever=6.04\nmdbver=\n");
}

void TestContract::versionFileRoundTrip() {
    QFETCH(QByteArray, before);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    QTemporaryDir folder;
    zuno::setProgramFolderForTesting(folder.path());
    const QString path = zuno::programFile(zuno::kVersionFile);
    QCOMPARE(path, folder.filePath(QStringLiteral("ver.ini")));
    if (before != "<none>") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    QVERIFY(zuno::writeProfileString(path, zuno::kVersionSection, key, value));
    QCOMPARE(readAll(path), after);
    QCOMPARE(readini(path, zuno::kVersionSection, key, QStringLiteral("<default>")), value);
    zuno::setProgramFolderForTesting(QString());
}

// Both programs' boxes go through one seam: each line is recorded with the program's own title
// and answered in turn from the list; a list that has run out answers No, Cancel or OK. The
// answers are read once per process, so the cases run in order in one function.
void TestContract::messageSeamRoundTrip() {
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("messages.txt"));
    qputenv("ZUNORADIO_TEST_MESSAGES", QFile::encodeName(record));
    qputenv("ZUNORADIO_TEST_ANSWERS", "yes, OK,no,cancel,maybe");

    const QString player = QStringLiteral("Zuno收音机");
    const QString updater = QStringLiteral("Zuno收音机在线升级器");
    struct Case {
        std::function<bool()> show;
        bool chosen;
        QString line;
    };
    const QList<Case> cases = {
        {[] { return platform::ask(nullptr, QStringLiteral("退出吗？")); }, true,
         player + QStringLiteral("\t退出吗？\tYesNo")},
        {[] {
             return updater::ask(nullptr, QStringLiteral("是否关闭？"),
                                 updater::MessageButtons::OkCancel);
         },
         true, updater + QStringLiteral("\t是否关闭？\tOkCancel")},
        {[] { return platform::ask(nullptr, QStringLiteral("<b>a</b>")); }, false,
         player + QStringLiteral("\t<b>a</b>\tYesNo")},
        {[] {
             return updater::ask(nullptr, QStringLiteral("第一行\r\n第二行"),
                                 updater::MessageButtons::OkCancel);
         },
         false, updater + QStringLiteral("\t第一行\\n第二行\tOkCancel")},
        // An unknown word, then the list has run out: the box's own negative answer.
        {[] { return platform::ask(nullptr, QStringLiteral("甲")); }, false,
         player + QStringLiteral("\t甲\tYesNo")},
        {[] { return updater::ask(nullptr, QStringLiteral("乙"), updater::MessageButtons::YesNo); },
         false, updater + QStringLiteral("\t乙\tYesNo")},
        {[] {
             updater::notice(nullptr, QStringLiteral("丙"));
             return true;
         },
         true, updater + QStringLiteral("\t丙\tOk")},
        {[] {
             return platform::showMessage(
                        nullptr, {QStringLiteral("音量"), QStringLiteral("丁"),
                                  platform::MessageButtons::Ok, platform::MessageIcon::Critical}) ==
                    platform::MessageAnswer::Ok;
         },
         true, QStringLiteral("音量\t丁\tOk")},
    };
    QStringList expected;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        QCOMPARE(cases[i].show(), cases[i].chosen);
        expected << cases[i].line;
    }
    QCOMPARE(QString::fromUtf8(readAll(record)).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             expected);

    // In-process tests answer through the handler, and see the program's own title.
    QStringList seen;
    zuno::setMessageHandlerForTesting([&](const zuno::MessageRequest& request) {
        seen << zuno::messageRecord(request);
        return zuno::MessageAnswer::Yes;
    });
    QVERIFY(platform::ask(nullptr, QStringLiteral("戊")));
    QVERIFY(updater::ask(nullptr, QStringLiteral("己"), updater::MessageButtons::YesNo));
    zuno::setMessageHandlerForTesting({});
    QCOMPARE(seen, (QStringList{player + QStringLiteral("\t戊\tYesNo"),
                                updater + QStringLiteral("\t己\tYesNo")}));
    qunsetenv("ZUNORADIO_TEST_MESSAGES");
    qunsetenv("ZUNORADIO_TEST_ANSWERS");
}

QTEST_MAIN(TestContract)
#include "tst_contract.moc"
