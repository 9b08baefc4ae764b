// How the station check judges the first bytes of an answer: what the server says (its
// Content-Type, ICY headers) against what GStreamer's typefinders see, as the player would take
// them. The MP3 samples are frames made here; one starts in the middle of a frame with bytes that
// read like lyrics lines, which a text typefinder claims more surely than the MP3 one.
#include "stationcheck/audiotype.h"

#include <QRandomGenerator>
#include <QTest>

using audiotype::Kind;

namespace {

// MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, joint stereo: 417-byte frames of silence.
QByteArray mp3Frames(qsizetype bytes) {
    QByteArray frame(417, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(0xFB);
    frame[2] = char(0x90);
    frame[3] = char(0x44);
    QByteArray out;
    while (out.size() < bytes + frame.size()) out += frame;
    return out.left(bytes);
}

// Read from byte 200 of a frame, whose audio data happens to read like LRC lyrics lines.
QByteArray mp3MidFrameLikeLyrics(qsizetype bytes) {
    QByteArray data = mp3Frames(bytes + 200).mid(200);
    const QByteArray lines = "[00:12.34]la la la\n[00:15.00]oh oh\n";
    data.replace(0, lines.size(), lines);
    return data;
}

QByteArray noise(qsizetype bytes) {
    QByteArray out(bytes, Qt::Uninitialized);
    QRandomGenerator generator(7);
    generator.fillRange(reinterpret_cast<quint32*>(out.data()), bytes / 4);
    return out;
}

QByteArray webPage() {
    return "<!DOCTYPE html><html><head><title>电台</title></head><body><h1>本台已停播</h1>"
           "</body></html>\n";
}

}  // namespace

class AudioTypeTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void saysAudio_data() {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("icy");
        QTest::addColumn<bool>("audio");
        QTest::newRow("audio/mpeg") << QByteArray("audio/mpeg") << false << true;
        QTest::newRow("upper case, parameters")
            << QByteArray("Audio/MPEG; charset=x") << false << true;
        QTest::newRow("audio/aacp") << QByteArray("audio/aacp") << false << true;
        QTest::newRow("application/ogg") << QByteArray("application/ogg") << false << true;
        QTest::newRow("video/x-ms-asf") << QByteArray("video/x-ms-asf") << false << true;
        QTest::newRow("ICY headers, no type") << QByteArray() << true << true;
        QTest::newRow("ICY headers, octet-stream")
            << QByteArray("application/octet-stream") << true << true;
        QTest::newRow("a .pls list's type") << QByteArray("audio/x-scpls") << false << false;
        QTest::newRow("an .m3u list's type") << QByteArray("audio/x-mpegurl") << false << false;
        QTest::newRow("octet-stream") << QByteArray("application/octet-stream") << false << false;
        QTest::newRow("nothing") << QByteArray() << false << false;
        QTest::newRow("web page") << QByteArray("text/html") << false << false;
        QTest::newRow("web page with ICY headers") << QByteArray("text/html") << true << false;
        QTest::newRow("text with ICY headers") << QByteArray("text/plain") << true << false;
    }
    void saysAudio() {
        QFETCH(QByteArray, contentType);
        QFETCH(bool, icy);
        QFETCH(bool, audio);
        const audiotype::Head head{contentType, icy};
        QCOMPARE(audiotype::saysAudio(head), audio);
        QCOMPARE(audiotype::bytesToRead(head),
                 audio ? audiotype::kMaxAudioBytes : audiotype::kMaxBytes);
    }

    // Content type x first bytes -> verdict, on the bytes a check has when it decides.
    void verdict_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("icy");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("codec");
        const QByteArray mp3 = mp3Frames(audiotype::kMaxBytes);
        const QByteArray lyrics = mp3MidFrameLikeLyrics(audiotype::kMaxAudioBytes);
        const QByteArray lyrics32 = lyrics.left(audiotype::kMaxBytes);
        const QString kMp3 = QStringLiteral("MP3");
        const QByteArray none;
        const QByteArray mpeg("audio/mpeg");

        QTest::newRow("MP3, audio/mpeg")
            << mp3 << mpeg << false << true << int(Kind::Audio) << kMp3;
        QTest::newRow("MP3, no type") << mp3 << none << false << true << int(Kind::Audio) << kMp3;
        QTest::newRow("MP3 served as a web page")
            << mp3 << QByteArray("text/html") << false << true << int(Kind::Audio) << kMp3;
        QTest::newRow("MP3 mid-frame like lyrics, audio/mpeg")
            << lyrics32 << mpeg << false << false << int(Kind::Audio) << kMp3;
        QTest::newRow("MP3 mid-frame like lyrics, audio/aacp")
            << lyrics << QByteArray("audio/aacp") << false << true << int(Kind::Audio) << kMp3;
        QTest::newRow("MP3 mid-frame like lyrics, ICY headers")
            << lyrics << none << true << true << int(Kind::Audio) << kMp3;
        QTest::newRow("MP3 mid-frame like lyrics, octet-stream")
            << lyrics32 << QByteArray("application/octet-stream") << false << true
            << int(Kind::Text) << QString();
        QTest::newRow("MP3 mid-frame like lyrics, text/html")
            << lyrics32 << QByteArray("text/html") << false << true << int(Kind::Html) << QString();
        QTest::newRow("MP3 mid-frame like lyrics, a .pls list's type")
            << lyrics32 << QByteArray("audio/x-scpls") << false << true << int(Kind::Text)
            << QString();
        QTest::newRow("noise, audio/mpeg") << noise(audiotype::kMaxAudioBytes) << mpeg << false
                                           << true << int(Kind::Other) << QString();
        QTest::newRow("noise, ICY headers") << noise(audiotype::kMaxAudioBytes) << none << true
                                            << true << int(Kind::Other) << QString();
        QTest::newRow("nothing, audio/mpeg")
            << QByteArray() << mpeg << false << true << int(Kind::Other) << QString();
        QTest::newRow("web page, audio/mpeg")
            << webPage() << mpeg << false << true << int(Kind::Html) << QString();
        QTest::newRow("web page, ICY headers")
            << webPage() << none << true << true << int(Kind::Html) << QString();
        QTest::newRow("text, audio/mpeg") << QByteArray("本台已停播。\n").repeated(40) << mpeg
                                          << false << true << int(Kind::Text) << QString();
        // Too few bytes yet: more are read, up to kMaxBytes, or kMaxAudioBytes when the server
        // says audio.
        QTest::newRow("2 KiB of MP3, more to come")
            << mp3.left(2048) << mpeg << false << false << int(Kind::Unknown) << QString();
        QTest::newRow("lyrics-like bytes, audio/mpeg, 8 KiB, more to come")
            << lyrics.left(8192) << mpeg << false << false << int(Kind::Unknown) << QString();
        QTest::newRow("lyrics-like bytes, no type, more to come")
            << lyrics.left(8192) << none << false << false << int(Kind::Unknown) << QString();
        QTest::newRow("noise, audio/mpeg, 32 KiB, more to come")
            << noise(audiotype::kMaxBytes) << mpeg << false << false << int(Kind::Unknown)
            << QString();
    }
    void verdict() {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, contentType);
        QFETCH(bool, icy);
        QFETCH(bool, complete);
        QFETCH(int, kind);
        QFETCH(QString, codec);
        const auto v = audiotype::identify(data, {contentType, icy}, complete);
        QVERIFY2(int(v.kind) == kind, v.caps.constData());
        QCOMPARE(v.codec, codec);
    }

    // The fault this guards against: with nothing said by the server, the best guess for these
    // bytes is a subtitle format (32 KiB are all that is read of such an answer).
    void lyricsLikeBytesFoolTheTypefindersAlone() {
        const auto v = audiotype::identify(mp3MidFrameLikeLyrics(audiotype::kMaxBytes), {}, false);
        QCOMPARE(v.kind, Kind::Text);
        QVERIFY2(v.caps.startsWith("application/x-subtitle"), v.caps.constData());
    }
};

QTEST_GUILESS_MAIN(AudioTypeTest)
#include "tst_audiotype.moc"
