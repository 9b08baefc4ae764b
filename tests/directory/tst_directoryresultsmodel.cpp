// The search window's table of results: one answer in one reset, most votes first, cut at the
// cap with the answer's size known, and text from the directory shown as the characters it is.
#include <QSignalSpy>
#include <QTextDocumentFragment>
#include <QtTest>

#include "directory/directoryresultsmodel.h"

namespace {
using Model = DirectoryResultsModel;

QList<DirectoryStation> made(int count) {
    QList<DirectoryStation> list;
    for (int i = 0; i < count; ++i) {
        DirectoryStation s;
        s.stationuuid = QString::number(i);
        s.name = QStringLiteral("台 %1").arg(i);
        s.url = QStringLiteral("http://127.0.0.1:9/%1").arg(i);
        s.votes = i % 7;  // ties, so the order among equals shows
        list.append(s);
    }
    return list;
}

// What a tooltip shows: rich text rendered, plain text as it is.
QString shownTip(const QVariant& tip) {
    const QString text = tip.toString();
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}
}  // namespace

class TestDirectoryResultsModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rowsAreTheMostVotedUpToTheCap_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("rows");
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("the search's limit") << 100 << 100;
        QTest::newRow("exactly the cap") << Model::kMaxShown << Model::kMaxShown;
        QTest::newRow("one over the cap") << Model::kMaxShown + 1 << Model::kMaxShown;
        QTest::newRow("a server ignoring the limit") << 5000 << Model::kMaxShown;
    }
    void rowsAreTheMostVotedUpToTheCap() {
        QFETCH(int, answer);
        QFETCH(int, rows);
        Model model;
        model.setStations(made(3));
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        const QList<DirectoryStation> stations = made(answer);
        model.setStations(stations);
        QCOMPARE(reset.size(), 1);  // one layout per answer, never a row at a time
        QCOMPARE(inserted.size() + changed.size(), 0);
        QCOMPARE(model.rowCount(), rows);
        QCOMPARE(model.stations().size(), rows);
        QCOMPARE(model.answerSize(), answer);
        QCOMPARE(model.wasCut(), answer > rows);
        QCOMPARE(model.columnCount(), int(Model::kColumns));

        // Most votes first; among equal votes the directory's order; the rows cut off are
        // those with the fewest votes.
        QList<DirectoryStation> expected = stations;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.votes > b.votes; });
        expected.resize(rows);
        for (int row = 0; row < rows; ++row) {
            QCOMPARE(model.station(row)->stationuuid, expected.at(row).stationuuid);
            QCOMPARE(model.index(row, Model::kName).data().toString(), expected.at(row).name);
        }
        QVERIFY(!model.station(rows));
        QVERIFY(!model.station(-1));
    }

    // Markup, entities, line breaks and control characters from a server: the cell shows the
    // characters on one line, the tooltip shows them literally, the station keeps them.
    void outsideTextIsShownAsItIs_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cell");
        QTest::newRow("tags") << QStringLiteral("测试新闻 <b>News</b>")
                              << QStringLiteral("测试新闻 <b>News</b>");
        QTest::newRow("entity") << QStringLiteral("Jazz &amp; Blues")
                                << QStringLiteral("Jazz &amp; Blues");
        QTest::newRow("picture") << QStringLiteral("<img src=\"file:///etc/passwd\">Radio")
                                 << QStringLiteral("<img src=\"file:///etc/passwd\">Radio");
        QTest::newRow("line breaks")
            << QStringLiteral("Radio\nOne\r\u2028Two") << QStringLiteral("Radio One  Two");
        QTest::newRow("control characters")
            << QStringLiteral("Radio\u0007\u001bOne") << QStringLiteral("Radio  One");
    }
    void outsideTextIsShownAsItIs() {
        QFETCH(QString, name);
        QFETCH(QString, cell);
        DirectoryStation s;
        s.name = name;
        s.country = name;
        s.tags = QStringLiteral("<i>news</i>");
        Model model;
        model.setStations({s});
        QCOMPARE(model.index(0, Model::kName).data().toString(), cell);
        QCOMPARE(model.index(0, Model::kCountry).data().toString(), cell);
        QCOMPARE(model.station(0)->name, name);
        // Rich-text rendering folds whitespace, so the tooltips are compared with it folded.
        QCOMPARE(shownTip(model.index(0, Model::kCountry).data(Qt::ToolTipRole)).simplified(),
                 name.simplified());
        QCOMPARE(shownTip(model.index(0, Model::kName).data(Qt::ToolTipRole)).simplified(),
                 (name + QStringLiteral("\n标签：<i>news</i>")).simplified());
    }

    void numbersAreRightAlignedAndBlankWhenUnknown() {
        DirectoryStation known, unknown;
        known.bitrate = 128;
        known.votes = 5;
        Model model;
        model.setStations({known, unknown});
        QCOMPARE(model.index(0, Model::kBitrate).data().toString(), QStringLiteral("128"));
        QCOMPARE(model.index(0, Model::kVotes).data().toString(), QStringLiteral("5"));
        QCOMPARE(model.index(1, Model::kBitrate).data().toString(), QString());
        QCOMPARE(model.index(1, Model::kVotes).data().toString(), QString());
        QCOMPARE(model.index(0, Model::kVotes).data(Qt::TextAlignmentRole).toInt(),
                 int(Qt::AlignRight | Qt::AlignVCenter));
        QCOMPARE(model.headerData(Model::kCountry, Qt::Horizontal).toString(),
                 QStringLiteral("国家"));
    }
};

QTEST_MAIN(TestDirectoryResultsModel)
#include "tst_directoryresultsmodel.moc"
