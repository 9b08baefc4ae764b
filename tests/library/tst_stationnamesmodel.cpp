// The shared station names: the catalogue's rows in stored order, a list's stations exactly as
// the catalogue's own query gives them (also after another program changed the file), and a
// picker that follows a refresh.
#include <QComboBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "catalogue.h"
#include "library/stationnamesmodel.h"
#include "library/stationstore.h"
#include "playback/medianames.h"

namespace {
const QString kWmp = medianames::windowsMedia();
// Passed to showList as the list name that means every station.
const QString kAll = QStringLiteral("全部");

// Reads the column 0 data of each row, so the model and the filter over it are compared in the
// same way.
QStringList namesOf(const QAbstractItemModel& model) {
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row) names << model.index(row, 0).data().toString();
    return names;
}
}  // namespace

class TestStationNamesModel : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    QString path() const { return dir_.filePath(QStringLiteral("radio.mdb")); }

private Q_SLOTS:
    void init() {
        // One name twice, lists differing in ASCII and in non-ASCII letter case, a station
        // without a list.
        QVERIFY(fixtures::makeCatalogue(
            path(),
            {{QStringLiteral("Alpha"), QStringLiteral("http://a/1"), kWmp, QStringLiteral("News")},
             {QStringLiteral("贝塔"), QStringLiteral("http://b/2"), kWmp, QStringLiteral("news")},
             {QStringLiteral("Gamma"), QStringLiteral("http://c/3"), kWmp, QString()},
             {QStringLiteral("Alpha"), QStringLiteral("http://a/4"), kWmp, QStringLiteral("Ärger")},
             {QStringLiteral("Delta"), QStringLiteral("http://d/5"), kWmp,
              QStringLiteral("ärger")}},
            {QStringLiteral("News"), QStringLiteral("Ärger"), QStringLiteral("ärger")},
            {QStringLiteral("1.0")}));
    }

    // The comparison keeps order and repeats, so the model must neither sort the names nor drop
    // the second "Alpha".
    void holdsEveryStationInStoredOrder() {
        StationNamesModel model;
        model.refresh(StationStore(path()));
        QCOMPARE(namesOf(model), *StationStore(path()).stationNames());
    }

    // The expected names come from the store itself, so each row checks that the filter agrees
    // with stationNamesInList rather than a fixed set; both an empty name and kAll mean no
    // filtering.
    void filtersAListAsTheCatalogueDoes_data() {
        QTest::addColumn<QString>("list");
        QTest::newRow("every station") << QString();
        QTest::newRow("全部") << kAll;
        QTest::newRow("same case") << QStringLiteral("News");
        QTest::newRow("ASCII case folds") << QStringLiteral("NEWS");
        QTest::newRow("other letters keep their case") << QStringLiteral("Ärger");
        // No fixture row uses this list, so the filter must show whatever the store gives for an
        // empty list.
        QTest::newRow("a list without stations") << QStringLiteral("音乐");
    }
    void filtersAListAsTheCatalogueDoes() {
        QFETCH(QString, list);
        const StationStore store(path());
        StationNamesModel model;
        model.refresh(store);
        StationNamesFilter filter(&model);
        filter.showList(store, list, kAll);
        QCOMPARE(namesOf(filter), list.isEmpty() || list == kAll ? *store.stationNames()
                                                                 : *store.stationNamesInList(list));
    }

    // Another program changes the file behind the names: choosing a list shows that list as the
    // file holds it now, and every picker follows; an unchanged file leaves the names alone.
    void aListChoiceSeesAChangeFromOutside_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("resets");
        // With the file unchanged, "news" shows the News and news rows, Alpha and 贝塔, and the
        // model is not reset.
        QTest::newRow("nothing changed")
            << QString() << QStringLiteral("news")
            << QStringList{QStringLiteral("Alpha"), QStringLiteral("贝塔")} << 0;
        // The added row joins the list and appears last; the catalogue's names differ now, so the
        // model resets once.
        QTest::newRow("a station added to the list")
            << QStringLiteral("insert into radio values('Neu', 'http://n/', '%1', 'NEWS')")
                   .arg(kWmp)
            << QStringLiteral("news")
            << QStringList{QStringLiteral("Alpha"), QStringLiteral("贝塔"), QStringLiteral("Neu")}
            << 1;
        QTest::newRow("a station renamed")
            << QStringLiteral("update radio set name = 'Omega' where url = 'http://b/2'")
            << QStringLiteral("news")
            << QStringList{QStringLiteral("Alpha"), QStringLiteral("Omega")} << 1;
        // Only the filtered view shrinks to 贝塔; the catalogue's names are the same as before, so
        // the model is not reset.
        QTest::newRow("a station moved out")
            << QStringLiteral("update radio set address = '' where url = 'http://a/1'")
            << QStringLiteral("news") << QStringList{QStringLiteral("贝塔")} << 0;
        // After Gamma is removed, four names remain in stored order with "Alpha" still twice,
        // after one reset.
        QTest::newRow("a station deleted, every station")
            << QStringLiteral("delete from radio where name = 'Gamma'") << kAll
            << QStringList{QStringLiteral("Alpha"), QStringLiteral("贝塔"), QStringLiteral("Alpha"),
                           QStringLiteral("Delta")}
            << 1;
    }
    void aListChoiceSeesAChangeFromOutside() {
        QFETCH(QString, change);
        QFETCH(QString, list);
        QFETCH(QStringList, shown);
        QFETCH(int, resets);
        StationNamesModel model;
        model.refresh(StationStore(path()));
        StationNamesFilter filter(&model);
        QComboBox otherPicker;
        otherPicker.setModel(&model);
        // The change goes through a separate connection before the spy starts, so only resets
        // caused by showList are counted.
        if (!change.isEmpty()) QVERIFY(fixtures::execute(path(), change));
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        filter.showList(StationStore(path()), list, kAll);
        QCOMPARE(namesOf(filter), shown);
        QCOMPARE(reset.count(), resets);
        // When a reset is expected, the model must now hold the file's current names.
        QCOMPARE(namesOf(model), resets ? *StationStore(path()).stationNames() : namesOf(model));
        // otherPicker sits directly on the model and must follow its reset.
        QCOMPARE(otherPicker.count(), model.rowCount());
    }

    // A picker over the filter: a refresh empties and fills it in one reset, the filter kept.
    void aPickerFollowsRefresh() {
        StationNamesModel model;
        StationNamesFilter filter(&model);
        QComboBox picker;
        picker.setModel(&filter);
        model.refresh(StationStore(path()));
        filter.showList(StationStore(path()), QStringLiteral("news"), kAll);
        QCOMPARE(picker.count(), 2);
        QVERIFY(
            fixtures::execute(path(), QStringLiteral("delete from radio where name = 'Alpha'")));
        // The spy covers the refresh and the following showList together: one reset in all, so
        // showList on the unchanged file adds no second one.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.refresh(StationStore(path()));
        filter.showList(StationStore(path()), QStringLiteral("news"), kAll);
        QCOMPARE(resets.count(), 1);
        // Deleting "Alpha" removes both of its rows, leaving 贝塔 as the only "news" station.
        QCOMPARE(picker.count(), 1);
        QCOMPARE(picker.itemText(0), QStringLiteral("贝塔"));
    }

    void anUnreadableCatalogueLeavesNoNames() {
        StationNamesModel model;
        model.refresh(StationStore(path()));
        QVERIFY(model.rowCount() > 0);
        // A catalogue that cannot be read empties the model, and refreshing from it does not
        // create the file.
        model.refresh(StationStore(dir_.filePath(QStringLiteral("missing.mdb"))));
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!QFileInfo::exists(dir_.filePath(QStringLiteral("missing.mdb"))));
    }
};

QTEST_MAIN(TestStationNamesModel)
#include "tst_stationnamesmodel.moc"
