// The contract between the player and the updater from both ends: the socket's path and words
// as the other program and the process tests speak them, ver.ini written by the player's writer
// and read back by the updater's reader, and the message seam's record and answers as both
// programs' boxes produce them.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "channelrequest.h"
#include "contract.h"
#include "instancechannel.h"
#include "localchannel.h"
#include "messages.h"
#include "modcommon.h"
#include "platform/messages.h"
#include "profilefile.h"
#include "programfolder.h"

namespace {
// Returns the whole file as bytes, or empty if it cannot be opened. The round-trip test compares
// these bytes exactly, line endings included.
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
    void requestFacesTheRunningCopy_data();
    void requestFacesTheRunningCopy();
    void versionFileRoundTrip_data();
    void versionFileRoundTrip();
    void messageSeamRoundTrip();

private:
    // One directory serves the whole run as XDG_RUNTIME_DIR, so every socket the tests create
    // lands inside it and is deleted with it.
    QTemporaryDir runtime_;
};

void TestContract::initTestCase() {
    QVERIFY(runtime_.isValid());
    // Registered so that QSignalSpy can store the QLocalSocket* argument that closeRequested
    // carries.
    qRegisterMetaType<QLocalSocket*>();
    // This is set before any channel exists, because socketWords expects each socket path to lie
    // under this directory.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
}

// The words on the wire, spelled out here as the updater's process test and the documentation
// spell them, so that a change on one side shows.
void TestContract::socketWords_data() {
    // userKeeps decides whether the closeRequested handler replies kept. The raises and closes
    // columns are the expected signal counts.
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
    // When close is not kept, the channel only signals. The client must then receive no bytes at
    // all.
    QTest::newRow("player close, closing")
        << "zunoradio" << QByteArray("close\n") << false << QByteArray() << 0 << 1;
    QTest::newRow("updater raise")
        << "renewer" << QByteArray("raise\n") << false << QByteArray("ok\n") << 1 << 0;
    // An unknown word emits neither signal and gets no reply.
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

    // claim() makes this process the serving copy for the program, listening at the path checked
    // next.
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
                // The keep reply is what produces "kept\n". Without it, a close request gets no
                // answer.
                if (userKeeps) zuno::InstanceChannel::replyKept(peer);
            });

    QLocalSocket client;
    client.connectToServer(path);
    QVERIFY(client.waitForConnected(10000));
    client.write(line);
    client.flush();
    if (reply.isEmpty()) {
        // A fixed wait is used because the absence of data cannot be polled for.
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
// second copy's raise, both in this thread's event loop, which also serves them.
void TestContract::clientReadsTheAnswers_data() {
    // Each value is one behaviour: keep replies kept, close destroys the channel, hang does
    // nothing, and absent never claims the socket.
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
    // The channel is held in a unique_ptr, so both the absent row and the close handler can
    // destroy it.
    auto player = std::make_unique<zuno::InstanceChannel>(zuno::kPlayerProgram);
    if (how == QLatin1String("absent")) {
        player.reset();
        QVERIFY(!zuno::InstanceChannel::isServing(zuno::kPlayerProgram));
    } else {
        QVERIFY(player->claim());
        QVERIFY(zuno::InstanceChannel::isServing(zuno::kPlayerProgram));
        // A raise request first proves that the channel answers. Signal argument 0 is the outcome
        // and argument 1 is the answer bytes, which raised() judges together.
        QSignalSpy raised(zuno::InstanceChannel::askToRaise(zuno::kPlayerProgram, 3000),
                          &zuno::ChannelRequest::finished);
        QVERIFY(raised.wait(10000));
        QVERIFY(zuno::InstanceChannel::raised(raised[0][0].value<zuno::ChannelRequest::Outcome>(),
                                              raised[0][1].toByteArray()));
        connect(player.get(), &zuno::InstanceChannel::closeRequested, this,
                [&](QLocalSocket* peer) {
                    if (how == QLatin1String("keep")) zuno::InstanceChannel::replyKept(peer);
                    // Destroying the channel from inside its own signal handler models the process
                    // ending while the request is open.
                    if (how == QLatin1String("close")) player.reset();  // the process ends
                });
    }
    // The 1000 ms bound is what lets the hang row finish with NoAnswer.
    QSignalSpy closed(zuno::InstanceChannel::askToClose(zuno::kPlayerProgram, 1000),
                      &zuno::ChannelRequest::finished);
    QVERIFY(closed.wait(10000));
    // closeAnswer maps the outcome and answer bytes onto Kept, Closed or NoAnswer, per row.
    QCOMPARE(int(zuno::InstanceChannel::closeAnswer(
                 zuno::kPlayerProgram, closed[0][0].value<zuno::ChannelRequest::Outcome>(),
                 closed[0][1].toByteArray())),
             expected);
}

// A running copy that misbehaves, or is not the user's own, as a stand-in at the player's
// socket: the request still reports once, by its bound at the latest, and then is gone. Only
// the user's own socket is spoken to.
void TestContract::requestFacesTheRunningCopy_data() {
    // The standIn column picks how the server at the player's path behaves. The rows expect the
    // request to report exactly once either way.
    QTest::addColumn<QString>("standIn");
    QTest::addColumn<int>("boundMs");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("requestsHeard");  // -1: at least two
    using Outcome = zuno::ChannelRequest::Outcome;
    // The first two lines get busy and a disconnect, and the third gets ok. The request must
    // therefore reconnect and send raise three times.
    QTest::newRow("busy, then ok")
        << "busy twice" << 10000 << int(Outcome::Answered) << QByteArray("ok") << 3;
    // Every try is busy, so within 1000 ms there are at least two raises, and then NoAnswer.
    QTest::newRow("busy until the bound")
        << "always busy" << 1000 << int(Outcome::NoAnswer) << QByteArray() << -1;
    QTest::newRow("never answers")
        << "silent" << 500 << int(Outcome::NoAnswer) << QByteArray() << 1;
    // The server accepts the connection but never connects readyRead, so no line is ever recorded.
    QTest::newRow("accepts, never reads")
        << "deaf" << 500 << int(Outcome::NoAnswer) << QByteArray() << 0;
    QTest::newRow("ends mid-request")
        << "ends" << 10000 << int(Outcome::Ended) << QByteArray() << 1;
    QTest::newRow("half an answer, then ends")
        << "half" << 10000 << int(Outcome::Ended) << QByteArray() << 1;
    // The answer is four times kMaxRequestLine bytes with no newline, and must be reported as
    // NoAnswer.
    QTest::newRow("overlong answer")
        << "overlong" << 10000 << int(Outcome::NoAnswer) << QByteArray() << 1;
    QTest::newRow("a dead copy's socket file")
        << "stale" << 10000 << int(Outcome::NoAnswer) << QByteArray() << 0;
    // The link row expects no raise to reach the real socket through the symbolic link.
    QTest::newRow("a link in the socket's place")
        << "link" << 10000 << int(Outcome::NoAnswer) << QByteArray() << 0;
    QTest::newRow("nobody there") << "none" << 10000 << int(Outcome::NoAnswer) << QByteArray() << 0;
}

void TestContract::requestFacesTheRunningCopy() {
    QFETCH(QString, standIn);
    QFETCH(int, boundMs);
    QFETCH(int, outcome);
    QFETCH(QByteArray, answer);
    QFETCH(int, requestsHeard);
    const QString path = localchannel::socketPath(zuno::kPlayerProgram);
    // Clears any socket file left by an earlier row, so that listen can bind the path.
    QFile::remove(path);
    QTemporaryDir elsewhere;
    QLocalServer server;
    QVERIFY(server.listen(
        standIn == QLatin1String("link") ? elsewhere.filePath(QStringLiteral("real.sock")) : path));
    if (standIn == QLatin1String("link")) QVERIFY(QFile::link(server.fullServerName(), path));
    if (standIn == QLatin1String("stale")) {
        // Bound and never listened on: connections are refused, as after a crash.
        server.close();
        // A socket that is bound but never listened on leaves a socket file where connections are
        // refused.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        // address was zero-initialised, so the bytes after the copied path end the name.
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
        QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    // With the server closed there is nobody at the path.
    if (standIn == QLatin1String("none")) server.close();
    QByteArrayList heard;
    // Accepted sockets are owned here, so a connection ends only through the branches below or
    // from the request's side.
    std::vector<std::unique_ptr<QLocalSocket>> peers;  // kept: the stand-in ends none itself
    connect(&server, &QLocalServer::newConnection, this, [&] {
        while (QLocalSocket* accepted = server.nextPendingConnection()) {
            peers.emplace_back(accepted);
            if (standIn == QLatin1String("deaf")) continue;
            // heard and standIn are captured by reference. peers is declared after heard, so the
            // sockets are destroyed before heard.
            connect(accepted, &QLocalSocket::readyRead, this, [&, accepted] {
                // Partial data is left unread until a whole line arrives on a later readyRead.
                if (!accepted->canReadLine()) return;
                heard << accepted->readLine().trimmed();
                if (standIn == QLatin1String("busy twice") ||
                    standIn == QLatin1String("always busy")) {
                    // heard counts lines across all connections, so in the busy-twice row the
                    // third raise is the one answered ok.
                    const bool busy = standIn == QLatin1String("always busy") || heard.size() <= 2;
                    accepted->write(busy ? "busy\n" : "ok\n");
                    accepted->flush();
                    // Only a busy answer disconnects. After ok, closing is left to the request.
                    if (busy) accepted->disconnectFromServer();
                } else if (standIn == QLatin1String("ends")) {
                    accepted->disconnectFromServer();
                } else if (standIn == QLatin1String("half")) {
                    accepted->write("ok");
                    accepted->flush();
                    accepted->disconnectFromServer();
                } else if (standIn == QLatin1String("overlong")) {
                    // This writes four times kMaxRequestLine bytes and no newline.
                    accepted->write(QByteArray(4 * localchannel::kMaxRequestLine, 'x'));
                    accepted->flush();
                }
            });
        }
    });

    // A QPointer is used so the test can see the request delete itself after finishing.
    QPointer<zuno::ChannelRequest> request =
        zuno::InstanceChannel::askToRaise(zuno::kPlayerProgram, boundMs);
    QSignalSpy finished(request.data(), &zuno::ChannelRequest::finished);
    // The spy is made after the call, so an emission during askToRaise would be lost. This check
    // requires finished to come later, from the event loop.
    QCOMPARE(finished.size(), 0);  // never from within the call
    // The wait adds 20 s of margin over the request's own bound.
    QVERIFY(finished.wait(boundMs + 20000));
    QTRY_VERIFY_WITH_TIMEOUT(request.isNull(), 10000);  // nothing of it is left
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].value<zuno::ChannelRequest::Outcome>(),
             zuno::ChannelRequest::Outcome(outcome));
    QCOMPARE(finished[0][1].toByteArray(), answer);
    if (requestsHeard < 0) {
        QVERIFY2(heard.size() >= 2, heard.join(' ').constData());
        QVERIFY(std::all_of(heard.cbegin(), heard.cend(),
                            [](const QByteArray& l) { return l == "raise"; }));
    } else {
        // The count of raise lines must match exactly. For example, the busy-twice row needs
        // three.
        QCOMPARE(heard, QByteArrayList(requestsHeard, QByteArray("raise")));
    }
    QFile::remove(path);
}

// What the player writes, the updater reads: the same file, section and keys.
void TestContract::versionFileRoundTrip_data() {
    QTest::addColumn<QByteArray>("before");  // "<none>": no file yet
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");
    // With no file yet, the writer creates [Main] holding the key, using "\n" line endings.
    QTest::newRow("program version, first start")
        << QByteArray("<none>") << QString(zuno::kProgramVersionKey) << "6.04"
        << QByteArray("[Main]\nexever=6.04\n");
    // In an existing CRLF file, the new key is appended inside [Main] and the CRLF endings are
    // kept.
    QTest::newRow("database version beside it")
        << QByteArray("[Main]\r\nexever=6.04\r\n") << QString(zuno::kDatabaseVersionKey) << "2024.1"
        << QByteArray("[Main]\r\nexever=6.04\r\nmdbver=2024.1\r\n");
    // When the section is missing, it is appended after the existing content. The value bytes must
    // match this source's literal.
    QTest::newRow("Chinese database version")
        << QByteArray("[Other]\nx=1\n") << QString(zuno::kDatabaseVersionKey) << "二〇二六"
        << QByteArray("[Other]\nx=1\n[Main]\nmdbver=二〇二六\n");
    // An empty value replaces the old one, and the key itself is kept.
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
    // The reader must return the value and not the default. For the empty value, that is the
    // difference between an empty key and a missing one.
    QCOMPARE(readini(path, zuno::kVersionSection, key, QStringLiteral("<default>")), value);
    zuno::setProgramFolderForTesting(QString());
}

// Both programs' boxes go through one seam: each line is recorded with the program's own title
// and answered in turn from the list; a list that has run out answers No, Cancel or OK. The
// answers are read once per process, so the cases run in order in one function.
void TestContract::messageSeamRoundTrip() {
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("messages.txt"));
    // The seam appends one record per box to this file: title, text and buttons, separated by
    // tabs.
    qputenv("ZUNORADIO_TEST_MESSAGES", QFile::encodeName(record));
    // Answers are used one per box, in order. The " OK" with a leading space and capitals is still
    // taken as OK, and "maybe" is an unknown word.
    qputenv("ZUNORADIO_TEST_ANSWERS", "yes, OK,no,cancel,maybe");

    const QString player = QStringLiteral("Zuno收音机");
    const QString updater = QStringLiteral("Zuno收音机在线升级器");
    struct Case {
        std::function<bool()> show;
        bool chosen;
        QString line;
    };
    // Each case gives the call, the result it must return given the next answer, and the record
    // line it must leave.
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
             // notice returns nothing, so the case reports true and relies only on its recorded
             // line.
             updater::notice(nullptr, QStringLiteral("丙"));
             return true;
         },
         true, updater + QStringLiteral("\t丙\tOk")},
        {[] {
             // showMessage records the title it is given, not the program's title.
             return platform::showMessage(
                        nullptr, {QStringLiteral("音量"), QStringLiteral("丁"),
                                  platform::MessageButtons::Ok, platform::MessageIcon::Critical}) ==
                    platform::MessageAnswer::Ok;
         },
         true, QStringLiteral("音量\t丁\tOk")},
    };
    QStringList expected;
    // The order matters, because each call uses the next answer from the list.
    for (qsizetype i = 0; i < cases.size(); ++i) {
        QCOMPARE(cases[i].show(), cases[i].chosen);
        expected << cases[i].line;
    }
    QCOMPARE(QString::fromUtf8(readAll(record)).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             expected);

    // In-process tests answer through the handler, and see the program's own title.
    QStringList seen;
    // While a handler is set it answers every box, and messageRecord formats the same line the
    // record file would get.
    zuno::setMessageHandlerForTesting([&](const zuno::MessageRequest& request) {
        seen << zuno::messageRecord(request);
        return zuno::MessageAnswer::Yes;
    });
    QVERIFY(platform::ask(nullptr, QStringLiteral("戊")));
    QVERIFY(updater::ask(nullptr, QStringLiteral("己"), updater::MessageButtons::YesNo));
    // An empty handler restores the normal seam.
    zuno::setMessageHandlerForTesting({});
    QCOMPARE(seen, (QStringList{player + QStringLiteral("\t戊\tYesNo"),
                                updater + QStringLiteral("\t己\tYesNo")}));
    qunsetenv("ZUNORADIO_TEST_MESSAGES");
    qunsetenv("ZUNORADIO_TEST_ANSWERS");
}

QTEST_MAIN(TestContract)
#include "tst_contract.moc"
