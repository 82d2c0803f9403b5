/*
 * Checks that the four record types survive being carried in a QVariant and that their default
 * values stay as they are. The fieldsOf overloads turn a record into a list of values, which is
 * compared by position with lists written out by hand. Filled rows start from the defaults and
 * change single positions, so a new, removed or moved field means changing fieldsOf, the defaults
 * and those indexes together. QueryPage, which holds a page of catalogue records, is checked
 * through its constructors.
 */
#include "client/database/drivermodel.h"
#include "client/database/idrivermodel.h"
#include "client/database/isoftwaremodel.h"
#include "client/database/softwaremodel.h"
#include "tests/support/testmain.h"

#include <QtTest>

namespace {

// Field values in declaration order. 8-bit and 16-bit fields are widened to
// int, so that the comparison shows the value rather than the storage.
QVariantList fieldsOf(const SoftwareModel &m)
{
    return {m.packageName, m.softwareId, m.title, m.cv, m.installedTime, int(m.ignored), m.iv,
            m.nv, m.size, int(m.status), m.lastUsedTime, m.cmd, int(m.method), m.categoryId,
            int(m.sys), m.short_desc, m.en_title, m.en_desc, m.iconPath, int(m.record)};
}

QVariantList fieldsOf(const ISoftwareModel &m)
{
    return {m.software, m.id, m.title, m.size, m.cversion, m.checkedTime, m.short_desc,
            m.en_title, m.en_desc, m.score, m.ratercount, int(m.status), int(m.installState),
            m.categoryId, m.recommend, m.presenter, m.auditor, int(m.verified), m.origin,
            m.downloadedCount, m.totalDownloadedCount, m.cmd, int(m.method),
            m.prevDownloadedCount, m.totalUninstalledCount, int(m.isSys), int(m.isLocalSource),
            m.presentercomment, m.archiveurl, m.component, m.company, m.author, m.homepage,
            m.long_desc, m.iconPath, int(m.localStatus), m.keyword, m.sortField, m.sort};
}

QVariantList fieldsOf(const DriverModel &m)
{
    return {m.id, m.category_id, m.drive_name, m.package_name, m.dversion, m.size, m.model,
            m.company, m.pril, m.descript, m.create_date, m.auth_date, m.cert_no,
            m.totalDownloadedCount, m.cv, m.installedtime, m.iv, m.nv, m.iconPath, int(m.star),
            int(m.status), int(m.ignored)};
}

QVariantList fieldsOf(const IDriverModel &m)
{
    return {m.id, m.category_id, m.drive_name, m.package_name, m.dversion, m.size, m.model,
            m.company, m.pril, m.descript, m.create_date, m.auth_date, m.cert_no, m.iconPath,
            m.totalDownloadedCount, int(m.star)};
}

// Takes the record named `type` out of `v`, as a reader of a list does.
QVariantList fieldsAs(const QString &type, const QVariant &v)
{
    // QVariant::value gives a default record when the variant holds another type, so a wrong type
    // shows up as default values, not as an error. An unknown name gives an empty list, which
    // fails the size check in carriedInVariant.
    if (type == "SoftwareModel")
        return fieldsOf(v.value<SoftwareModel>());
    if (type == "ISoftwareModel")
        return fieldsOf(v.value<ISoftwareModel>());
    if (type == "DriverModel")
        return fieldsOf(v.value<DriverModel>());
    if (type == "IDriverModel")
        return fieldsOf(v.value<IDriverModel>());
    return {};
}

// QString treats null and empty as equal, so a comparison with this passes for both.
// defaultTextsAreEmptyNotNull makes the distinction.
const QString e; // the empty text
const qint64 n = -1;

QVariantList softwareDefaults()
{
    // One entry per field, in the order of fieldsOf(SoftwareModel). Unset numbers are mostly -1,
    // while the flags at positions 5, 14 and 19 start at 0.
    return {e, n, e, e, n, 0, e, e, -1, -1, n, e, -1, n, 0, e, e, e, e, 0};
}

QVariantList catalogueDefaults()
{
    // There are 39 entries. The lone 1 near the end, at position 35, is the default of
    // localStatus; the score at position 9 is a floating-point -1.0.
    return {e, n, e, -1, e, n, e, e, e, -1.0, n, -1, -1, n, 0, e, e, -1, e, n, n, e, -1, n, n,
            0, 0, e, e, e, e, e, e, e, e, 1, e, e, e};
}

QVariantList driverDefaults()
{
    const qint64 z = 0;
    // Driver records use 0 for unset ids, sizes and times, where the software records use -1. Only
    // status, at position 20, starts at -1.
    return {z, z, e, e, e, z, e, e, e, e, z, z, e, z, e, z, e, e, e, 0, -1, 0};
}

QVariantList driverCatalogueDefaults()
{
    const qint64 z = 0;
    return {z, z, e, e, e, z, e, e, e, e, z, z, e, e, z, 0};
}

SoftwareModel filledSoftware()
{
    SoftwareModel m;
    m.packageName = "gimp";
    // The id and the time are too large for 32 bits, so a field or conversion that is too narrow
    // would change them.
    m.softwareId = 5000000001LL;
    m.installedTime = 1700000000123LL;
    m.status = SoftwareStatus::Upgradable;
    m.method = 1;
    m.iconPath = "图标.png";
    m.record = 1;
    return m;
}

DriverModel filledDriver()
{
    DriverModel m;
    m.id = 77;
    m.package_name = "printer-driver";
    m.installedtime = 1700000000456LL;
    // 127 and -128 are the ends of the signed 8-bit range. An unsigned field would give 128 for
    // the second.
    m.star = 127;
    m.status = -128;
    m.ignored = 1;
    return m;
}

} // namespace

class TestRecords : public QObject
{
    Q_OBJECT
private slots:
    void carriedInVariant_data();
    void carriedInVariant();
    void defaultTextsAreEmptyNotNull();
    void queryPageConstructors();
};

void TestRecords::carriedInVariant_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariant>("carried");
    QTest::addColumn<QVariantList>("expected");

    QTest::newRow("SoftwareModel defaults")
        << "SoftwareModel" << QVariant::fromValue(SoftwareModel()) << softwareDefaults();
    QTest::newRow("ISoftwareModel defaults")
        << "ISoftwareModel" << QVariant::fromValue(ISoftwareModel()) << catalogueDefaults();
    QTest::newRow("DriverModel defaults")
        << "DriverModel" << QVariant::fromValue(DriverModel()) << driverDefaults();
    QTest::newRow("IDriverModel defaults")
        << "IDriverModel" << QVariant::fromValue(IDriverModel()) << driverCatalogueDefaults();

    // The indexes follow fieldsOf: 9 is status, where 7 is the number behind
    // SoftwareStatus::Upgradable, 18 is iconPath and 19 is record. The untouched positions prove
    // that setting some fields leaves the others at their defaults.
    QVariantList software = softwareDefaults();
    software[0] = "gimp";
    software[1] = 5000000001LL;
    software[4] = 1700000000123LL;
    software[9] = 7;
    software[12] = 1;
    software[18] = "图标.png";
    software[19] = 1;
    QTest::newRow("SoftwareModel filled")
        << "SoftwareModel" << QVariant::fromValue(filledSoftware()) << software;

    ISoftwareModel app;
    app.software = "vlc";
    app.score = 4.5;
    app.localStatus = SoftwareStatus::Installed;
    app.keyword = "播放";
    QVariantList appFields = catalogueDefaults();
    // Position 0 is software, 9 score, 35 localStatus and 36 keyword. localStatus moves from its
    // default 1 to 3, the number behind SoftwareStatus::Installed.
    appFields[0] = "vlc";
    appFields[9] = 4.5;
    appFields[35] = 3;
    appFields[36] = "播放";
    QTest::newRow("ISoftwareModel filled") << "ISoftwareModel" << QVariant::fromValue(app)
                                           << appFields;

    QVariantList driver = driverDefaults();
    driver[0] = qint64(77);
    driver[3] = "printer-driver";
    driver[15] = 1700000000456LL;
    driver[19] = 127;
    driver[20] = -128;
    driver[21] = 1;
    QTest::newRow("DriverModel 8-bit extremes")
        << "DriverModel" << QVariant::fromValue(filledDriver()) << driver;

    IDriverModel info;
    info.package_name = "scanner";
    info.iconPath = "s.png";
    // A negative star must come back as -1, not 255, which shows that this 8-bit field is signed
    // too.
    info.star = -1;
    QVariantList infoFields = driverCatalogueDefaults();
    infoFields[3] = "scanner";
    infoFields[13] = "s.png";
    infoFields[15] = -1;
    QTest::newRow("IDriverModel filled") << "IDriverModel" << QVariant::fromValue(info)
                                         << infoFields;

    // A reader asking for another record type gets a default record.
    QTest::newRow("DriverModel read as SoftwareModel")
        << "SoftwareModel" << QVariant::fromValue(filledDriver()) << softwareDefaults();
    QTest::newRow("SoftwareModel read as IDriverModel")
        << "IDriverModel" << QVariant::fromValue(filledSoftware()) << driverCatalogueDefaults();
    // A variant holding nothing is treated like one of the wrong type, so a reader sees a default
    // record here as well.
    QTest::newRow("empty variant read as ISoftwareModel")
        << "ISoftwareModel" << QVariant() << catalogueDefaults();
}

void TestRecords::carriedInVariant()
{
    QFETCH(QString, type);
    QFETCH(QVariant, carried);
    QFETCH(QVariantList, expected);

    // The metatypes are known under exactly these names.
    QVERIFY(QMetaType::type(type.toLatin1().constData()) != QMetaType::UnknownType);

    // Through a list, as the list operations hand records out.
    const QVariantList list{carried};
    const QVariantList fields = fieldsAs(type, list.first());
    // The sizes must match before the loop, which reads both lists with the same index. On a
    // mismatch the message names the position, to be looked up in fieldsOf.
    QCOMPARE(fields.size(), expected.size());
    for (int i = 0; i < fields.size(); ++i)
        QVERIFY2(fields.at(i) == expected.at(i),
                 qPrintable(QStringLiteral("field %1: %2 != %3")
                                .arg(i)
                                .arg(fields.at(i).toString(), expected.at(i).toString())));
}

void TestRecords::defaultTextsAreEmptyNotNull()
{
    const QList<QVariantList> all = {fieldsOf(SoftwareModel()), fieldsOf(ISoftwareModel()),
                                     fieldsOf(DriverModel()), fieldsOf(IDriverModel())};
    int texts = 0;
    for (const QVariantList &fields : all) {
        for (const QVariant &f : fields) {
            // The kind of each value is taken from the variant, so numbers are passed over without
            // a list of text fields to maintain.
            if (f.userType() != QMetaType::QString)
                continue;
            ++texts;
            QVERIFY(!f.toString().isNull());
            QVERIFY(f.toString().isEmpty());
        }
    }
    // Text fields per type, in the order of `all`: 52 together. The count shows that the loop
    // really saw them; a text field added to a record and its fieldsOf must be added here too.
    QCOMPARE(texts, 10 + 21 + 12 + 9);
}

void TestRecords::queryPageConstructors()
{
    const QueryPage empty;
    QCOMPARE(empty.pageSize, 8);
    QCOMPARE(empty.startIndex, 0);
    QCOMPARE(empty.total, 0);
    QVERIFY(empty.items.isEmpty());

    ISoftwareModel row;
    row.software = "a";
    // The arguments are start index, total, page size and rows. The total of 40 stays apart from
    // the two rows held: it is stored as given, not counted from the items.
    const QueryPage page(16, 40, 8, {row, row});
    QCOMPARE(page.startIndex, 16);
    QCOMPARE(page.total, 40);
    QCOMPARE(page.pageSize, 8);
    QCOMPARE(page.items.size(), 2);
    QCOMPARE(page.items.at(1).software, QStringLiteral("a"));
}

ZZ_TEST_GUILESS_MAIN(TestRecords)
#include "TestRecords.moc"
