/*
 * Exercises the catalogue reads of ISoftwareDao on SQLite tables that a shared DaoFixture
 * provides: single lookups, paged and filtered searches, the SQL text built for them, and the size
 * bounds on text columns. A search test adds rows through the fixture, sets the process-wide
 * localSourceFilter through FilterGuard, runs the DAO and compares names or fields. The filter has
 * to be set first, because its starting value of -1 matches none of the rows added here. For
 * paging, referencePage works out the expected page with plain count and list queries. It takes
 * its where clause from the DAO, so it checks the paging and not the clause.
 */
#include "client/database/isoftwaredao.h"
#include "client/database/softwaredao.h"
#include "tests/database/daofixture.h"
#include "tests/support/testmain.h"

#include <QSqlError>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Keeps the order of the rows, so a comparison with a literal list also checks ordering. A variant
// that holds some other type gives a default-constructed model, not an error.
QStringList names(const QVariantList &rows)
{
    QStringList result;
    for (const QVariant &v : rows)
        result << v.value<ISoftwareModel>().software;
    return result;
}

QStringList names(const QList<ISoftwareModel> &rows)
{
    QStringList result;
    for (const ISoftwareModel &m : rows)
        result << m.software;
    return result;
}

// Writes the installed-software row that the DAO combines with the catalogue. Only packageName and
// status matter to the callers; the other values are fillers. A failing QVERIFY marks the test as
// failed but returns from this helper alone, so the caller carries on.
void addInstalled(const QString &package, short status)
{
    SoftwareModel m;
    m.packageName = package;
    m.softwareId = 1;
    m.installedTime = 1;
    m.status = status;
    m.method = 0;
    m.categoryId = 1;
    QVERIFY(SoftwareDao().add_software(m));
}

// The first column of every row of `select` followed by the search clause of
// `params`, run on the registry's catalogue connection.
QVariantList firstColumn(const char *select, const QMap<QString, QVariant> &params)
{
    QVariantList values, column;
    // buildWhereClause fills values in the order of its question marks, so the loop below can bind
    // them by position.
    const QString sql = QLatin1String(select) + ISoftwareDao().buildWhereClause(params, values);
    QSqlDatabase db = openConnection(QStringLiteral("db2_connection"));
    {
        // The query lives in its own block so that it is destroyed before the connection is
        // closed.
        QSqlQuery q(db);
        q.prepare(sql);
        for (const QVariant &value : values)
            q.addBindValue(value);
        // A failed statement leaves the column empty, which looks the same as no matching rows.
        if (q.exec()) {
            while (q.next())
                column << q.value(0);
        }
    }
    closeConnection(db);
    return column;
}

// The page of the search the straightforward way: count every match, give
// up on none, then read the page. Items are package names.
QueryPage referencePage(QMap<QString, QVariant> params, int pageNo, int pageSize, QStringList &items)
{
    const char *list = "select software from isoftware ";
    // Page 0 means no paging: pageSize is ignored, and both the total and the page size become the
    // number of rows found.
    if (pageNo == 0) {
        for (const QVariant &v : firstColumn(list, params))
            items << v.toString();
        return items.isEmpty() ? QueryPage() : QueryPage(0, items.size(), items.size(), {});
    }
    // The count has to run before the paging keys go in. With them the clause would end in a limit
    // such as 14, 7, which skips the single row that count returns. An empty result reads as 0
    // here.
    const int total = firstColumn("select count(1) from isoftware ", params).value(0).toInt();
    // A search without matches gives the default QueryPage, not the requested size; the rows of
    // queryPagePaging_data expect 0, 0 and 8 for it.
    if (total <= 0)
        return QueryPage();
    // Pages count from 1, so page 3 of 7 starts at row 14. A page past the end keeps its computed
    // start and the full total, and just has no items.
    const int startIndex = (pageNo - 1) * pageSize;
    // params is a copy, so these keys don't reach the caller's map. They are passed as strings,
    // and buildWhereClause turns them into integers.
    params.insert(QStringLiteral("startIndex"), QString::number(startIndex));
    params.insert(QStringLiteral("pageSize"), QString::number(pageSize));
    for (const QVariant &v : firstColumn(list, params))
        items << v.toString();
    return QueryPage(startIndex, total, pageSize, {});
}

// The text field of `m` that the catalogue column `column` fills.
QString textField(const ISoftwareModel &m, const QString &column)
{
    const QHash<QString, QString> fields = {
        {"title", m.title}, {"cversion", m.cversion}, {"short_desc", m.short_desc},
        {"cmd", m.cmd}, {"homepage", m.homepage}, {"long_desc", m.long_desc}, {"en_desc", m.en_desc},
        {"iconPath", m.iconPath}, {"presentercomment", m.presentercomment},
    };
    // A column missing from the table stops a debug build here. With asserts off it would read as
    // an empty string, which a test expecting empty text would accept.
    Q_ASSERT(fields.contains(column));
    return fields.value(column);
}


// Restores the process-wide local-source filter after a test.
struct FilterGuard
{
    explicit FilterGuard(short value) { ISoftwareDao::localSourceFilter = value; }
    // Runs on an early return from a failed check too, so the next test starts from -1. It sets
    // that fixed value and not the previous one, so guards can't be nested.
    ~FilterGuard() { ISoftwareDao::localSourceFilter = -1; }
};

} // namespace

// The fixture is built once in initTestCase and shared. Qt Test calls init before each test
// function and again before each data row, so tests that compare exact row counts rely on the
// tables being cleared there. A slot whose name ends in _data feeds the slot of the same name
// without that ending.
class TestISoftwareDao : public QObject
{
    Q_OBJECT
    std::unique_ptr<DaoFixture> m_fixture;

    // 25 searchable rows "app00".."app24" plus two that the search skips.
    void addSearchCatalogue()
    {
        // Zero padding makes text order equal to numeric order, so a page sorted by software can
        // be written down in advance. Ids run from 1 to 25, one above the number in the name.
        for (int i = 0; i < 25; ++i)
            QVERIFY(m_fixture->addCatalogueRow(QStringLiteral("app%1").arg(i, 2, 10, QLatin1Char('0')),
                                               i + 1, QStringLiteral("Editor %1").arg(i), 1));
        QVERIFY(m_fixture->addCatalogueRow("game", 100, "Game", 1));
        // The title contains "Editor" on purpose: only its isLocalSource value of 1 keeps this row
        // out when the filter is 0. Without that condition the total for "Editor" would be 26.
        QVERIFY(m_fixture->addCatalogueRow("localapp", 101, "Editor local", 1, "1.0", 0, 0, 1));
    }

private slots:
    void initTestCase()
    {
        m_fixture.reset(new DaoFixture);
        QVERIFY(m_fixture->isValid());
    }
    void init() { m_fixture->clearTables(); }

    void getSoftwareInstallState_data();
    void getSoftwareInstallState();
    void getSoftwareMissingOrClosed();
    void getAllSoftwaresAppends();
    void queryPagePaging_data();
    void queryPagePaging();
    void searchPageMatchesReference_data();
    void searchPageMatchesReference();
    void pagingKeysOnlyWithAPage();
    void searchSeesReplacedCatalogue();
    void idleConnectionLetsOthersWrite();
    void searchFromAnotherThread();
    void buildWhereSqlUsesPlaceholders();
    void hostileSearchInputIsOnlyData_data();
    void hostileSearchInputIsOnlyData();
    void searchOrdering();
    void listsByFilter();
    void fillLocalStatus();
    void oversizeTextReadsEmpty_data();
    void oversizeTextReadsEmpty();
};

// Status 7 passes through to installState, while 18 and a missing row both come out as 3. The 18
// row shows that the installed status isn't simply copied.
void TestISoftwareDao::getSoftwareInstallState_data()
{
    QTest::addColumn<int>("installedStatus"); // -1: no installed row
    QTest::addColumn<int>("expected");
    QTest::newRow("upgradable") << 7 << 7;
    QTest::newRow("installed") << 3 << 3;
    QTest::newRow("upgrade failed") << 18 << 3;
    QTest::newRow("no installed row") << -1 << 3;
}

void TestISoftwareDao::getSoftwareInstallState()
{
    QFETCH(int, installedStatus);
    QFETCH(int, expected);
    QVERIFY(m_fixture->addCatalogueRow("editor", 42, "Editor", 0, "3.1", 4.5, 2));
    // The -1 row skips this step, so the lookup finds a catalogue entry with no installed
    // counterpart.
    if (installedStatus >= 0)
        addInstalled(QStringLiteral("editor"), short(installedStatus));

    ISoftwareModel model;
    const ISoftwareModel result = ISoftwareDao().getSoftware(model, QStringLiteral("editor"));
    QCOMPARE(result.software, QStringLiteral("editor"));
    QCOMPARE(result.id, qint64(42));
    QCOMPARE(result.cversion, QStringLiteral("3.1"));
    QCOMPARE(result.score, 4.5);
    // The row was added with status 0, so a lookup by name also finds entries whose catalogue
    // status is not 1.
    QCOMPARE(result.status, short(0));
    QCOMPARE(result.cmd, QStringLiteral("/usr/bin/editor"));
    // localStatus stays 1 even when the installed row says 7. This lookup reports the installed
    // status through installState; fillLocalStatus is what changes localStatus.
    QCOMPARE(result.localStatus, short(1));
    QCOMPARE(result.installState, short(expected));
    // The result is delivered twice, as the return value and through the model argument, and both
    // must agree.
    QCOMPARE(model.installState, short(expected));
}

// Separates two kinds of empty result. An unknown package was looked up and gets installState 3,
// whereas a closed caller connection stops the lookup and leaves -1.
void TestISoftwareDao::getSoftwareMissingOrClosed()
{
    ISoftwareModel missing;
    QVERIFY(ISoftwareDao().getSoftware(missing, QStringLiteral("nothing")).software.isEmpty());
    QCOMPARE(missing.installState, short(3));

    QVERIFY(m_fixture->addCatalogueRow("editor", 42, "Editor", 1));
    // Passing false fetches the handle without opening it, so the close below leaves a connection
    // that is certainly closed.
    QSqlDatabase closed = QSqlDatabase::database(QStringLiteral("db2_connection"), false);
    closed.close();
    ISoftwareModel untouched;
    const ISoftwareModel result = ISoftwareDao().getSoftware(untouched, QStringLiteral("editor"), &closed);
    QVERIFY(result.software.isEmpty());
    QCOMPARE(result.installState, short(-1));
    // The DAO must not open a connection that the caller handed over closed.
    QVERIFY(!closed.isOpen());

    QSqlDatabase open = openConnection(QStringLiteral("db2_connection"));
    ISoftwareModel viaCaller;
    QCOMPARE(ISoftwareDao().getSoftware(viaCaller, QStringLiteral("editor"), &open).id, qint64(42));
    // A connection supplied by the caller stays open after the lookup, and closing it remains the
    // caller's job.
    QVERIFY(open.isOpen());
    closeConnection(open);
}

void TestISoftwareDao::getAllSoftwaresAppends()
{
    QVERIFY(m_fixture->addCatalogueRow("a", 1, "A", 1));
    QVERIFY(m_fixture->addCatalogueRow("b", 2, "B", 0));
    // One unrelated element is already in the list, so a size of 3 proves that the two rows are
    // appended and nothing is cleared.
    QVariantList out{QVariant(5)};
    ISoftwareDao().getAllSoftwares(out);
    QCOMPARE(out.size(), 3);
    QStringList all = names(ISoftwareDao().getAllSoftwares());
    // The listing has no fixed order, hence the sort. Row "b" has status 0 and no FilterGuard is
    // active, so neither the status nor the local-source filter limits this list.
    all.sort();
    QCOMPARE(all, (QStringList{"a", "b"}));
}

void TestISoftwareDao::queryPagePaging_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<int>("pageNo");
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<int>("startIndex");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("expectedPageSize");
    QTest::addColumn<QStringList>("items");
    // The start is (3 - 1) * 10 = 20, which leaves 5 of the 25 matches for the last page.
    QTest::newRow("third page of ten")
        << "Editor" << 3 << 10 << 20 << 25 << 10 << QStringList{"app20", "app21", "app22", "app23", "app24"};
    // "app1" matches app10 to app19 and not app01, which makes 10 in total.
    QTest::newRow("first page") << "app1" << 1 << 4 << 0 << 10 << 4
                                << QStringList{"app10", "app11", "app12", "app13"};
    // The start is (9 - 1) * 10 = 80. The total stays 25 although the page is empty.
    QTest::newRow("page past the end") << "Editor" << 9 << 10 << 80 << 25 << 10 << QStringList{};
    // The requested size of 10 is dropped: total and page size both report the 5 rows found.
    QTest::newRow("page 0 gives everything") << "app2" << 0 << 10 << 0 << 5 << 5
                                             << QStringList{"app20", "app21", "app22", "app23", "app24"};
    QTest::newRow("full last page") << "Editor" << 5 << 5 << 20 << 25 << 5
                                    << QStringList{"app20", "app21", "app22", "app23", "app24"};
    // The start becomes (-1 - 1) * 10 = -20. It is reported as it is, and all 5 matches come back,
    // while the requested page size of 10 is kept.
    QTest::newRow("negative page: no limit")
        << "app2" << -1 << 10 << -20 << 5 << 10 << QStringList{"app20", "app21", "app22", "app23", "app24"};
    QTest::newRow("nothing matches") << "zzz" << 1 << 10 << 0 << 0 << 8 << QStringList{};
    QTest::newRow("nothing matches, page 0") << "zzz" << 0 << 10 << 0 << 0 << 8 << QStringList{};
}

void TestISoftwareDao::queryPagePaging()
{
    QFETCH(QString, keyword);
    QFETCH(int, pageNo);
    QFETCH(int, pageSize);
    QFETCH(int, startIndex);
    QFETCH(int, total);
    QFETCH(int, expectedPageSize);
    QFETCH(QStringList, items);
    addSearchCatalogue();
    // With 0, catalogue rows whose isLocalSource is 0 match; at the starting value of -1 each
    // search would come back empty.
    FilterGuard filter(0);

    ISoftwareModel query;
    query.keyword = keyword;
    query.sortField = QStringLiteral("software");
    query.sort = QStringLiteral("ASC");
    const QueryPage page = ISoftwareDao().searchSoftwarePage(query, pageNo, pageSize);
    QCOMPARE(page.startIndex, startIndex);
    QCOMPARE(page.total, total);
    QCOMPARE(page.pageSize, expectedPageSize);
    QCOMPARE(names(page.items), items);
}

// Only inputs are listed, since referencePage supplies the expected values. With 32 editors and 7
// per page there are four full pages and a fifth with 4 rows; page 6 starts at 35 and page 40 at
// 273, both past the end.
void TestISoftwareDao::searchPageMatchesReference_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("sortField");
    QTest::addColumn<QString>("sort");
    QTest::addColumn<int>("pageNo");
    QTest::addColumn<int>("pageSize");
    const QString rating = QStringLiteral("score/ratercount");
    QTest::newRow("first page") << "editor" << "software" << "asc" << 1 << 7;
    QTest::newRow("middle page, descending") << "editor" << "software" << "desc" << 3 << 7;
    QTest::newRow("short last page") << "editor" << "software" << "asc" << 5 << 7;
    QTest::newRow("page after the last") << "editor" << "software" << "asc" << 6 << 7;
    QTest::newRow("far past the end") << "editor" << "software" << "asc" << 40 << 7;
    // Some viewers share a rating: numbers 5, 25 and 45 all score 0. This row therefore also
    // compares the order among ties.
    QTest::newRow("by rating") << "viewer" << rating << "desc" << 2 << 4;
    // No sort field is given, which does no harm to the comparison because only number 17 matches.
    QTest::newRow("one match") << "number 17" << "" << "" << 1 << 10;
    QTest::newRow("no keyword, by id") << "" << "id" << "desc" << 4 << 9;
    QTest::newRow("page as large as the result") << "viewer" << "id" << "asc" << 1 << 20;
    QTest::newRow("nothing matches") << "nothing like it" << "id" << "asc" << 1 << 10;
    QTest::newRow("everything at once") << "editor" << "id" << "asc" << 0 << 10;
}

// Builds one catalogue, computes the expected page with referencePage, and then runs the same
// search through the DAO twice.
void TestISoftwareDao::searchPageMatchesReference()
{
    QFETCH(QString, keyword);
    QFETCH(QString, sortField);
    QFETCH(QString, sort);
    QFETCH(int, pageNo);
    QFETCH(int, pageSize);
    // 32 editors, 16 viewers with scores that tie, 16 others.
    const char *words[] = {"editor", "viewer", "editor", "player"};
    QStringList rows;
    for (int i = 0; i < 64; ++i) {
        // The values must follow the column order of the insert below. %1 and %2 appear twice, and
        // arg replaces both places at once. For i = 17 the row is 'viewer-17' with id 983, score 2
        // and ratercount 3. Ids fall as i rises, so sorting by id reverses the insertion order.
        rows << QStringLiteral("('%1-%2', %3, 'A %1 number %2', 1, '1.0', 'd', %4, %5, 1, 5, 0, 'p', "
                               "'a', 1, 1, 0)")
                    .arg(QLatin1String(words[i % 4]))
                    .arg(i)
                    .arg(1000 - i)
                    .arg(i % 5)
                    .arg(1 + i % 3);
    }
    QVERIFY(m_fixture->exec("db2_connection",
                            "insert into isoftware (software, id, title, size, cversion, short_desc, "
                            "score, ratercount, status, categoryId, recommend, presenter, auditor, "
                            "verified, method, isLocalSource) values " + rows.join(',')));
    // Set before referencePage runs, because the where clause it builds reads the filter too.
    FilterGuard filter(0);

    ISoftwareModel query;
    query.keyword = keyword;
    query.sortField = sortField;
    query.sort = sort;
    QMap<QString, QVariant> params;
    params.insert(QStringLiteral("keyword"), keyword);
    params.insert(QStringLiteral("sortField"), sortField);
    params.insert(QStringLiteral("sort"), sort);
    QStringList expectedItems;
    const QueryPage expected = referencePage(params, pageNo, pageSize, expectedItems);
    // Twice: the second search runs on connections the first left open.
    for (int round = 0; round < 2; ++round) {
        const QueryPage page = ISoftwareDao().searchSoftwarePage(query, pageNo, pageSize);
        QCOMPARE(page.startIndex, expected.startIndex);
        QCOMPARE(page.total, expected.total);
        QCOMPARE(page.pageSize, expected.pageSize);
        QCOMPARE(names(page.items), expectedItems);
    }
}

// queryPage takes the parameters by reference and adds startIndex and pageSize to them, but only
// once it knows that something matches. A search for "zzz" must leave the map without them.
void TestISoftwareDao::pagingKeysOnlyWithAPage()
{
    addSearchCatalogue();
    FilterGuard filter(0);
    ISoftwareDao dao;
    QMap<QString, QVariant> params{{QStringLiteral("keyword"), QStringLiteral("zzz")}};
    QCOMPARE(dao.queryPage(QStringLiteral("search_isoftwares"), params, 2, 10).total, 0);
    QVERIFY(!params.contains(QStringLiteral("startIndex")));
    QVERIFY(!params.contains(QStringLiteral("pageSize")));

    params.insert(QStringLiteral("keyword"), QStringLiteral("Editor"));
    QCOMPARE(dao.queryPage(QStringLiteral("search_isoftwares"), params, 3, 10).items.size(), 5);
    // Page 3 of 10 starts at 20. The keys are written back as text, the form in which
    // referencePage passes them as well.
    QCOMPARE(params.value(QStringLiteral("startIndex")).toString(), QStringLiteral("20"));
    QCOMPARE(params.value(QStringLiteral("pageSize")).toString(), QStringLiteral("10"));
}

// A connection opened before a rename still refers to the old file, although the path now names
// the new one. The searches after the swap must therefore notice the change and read the new
// catalogue.
void TestISoftwareDao::searchSeesReplacedCatalogue()
{
    addSearchCatalogue();
    FilterGuard filter(0);
    ISoftwareModel query;
    query.keyword = QStringLiteral("Editor");
    QCOMPARE(ISoftwareDao().searchSoftwarePage(query, 1, 10).total, 25);
    // 25 editors plus "game" and "localapp"; this listing ignores the local-source filter.
    QCOMPARE(ISoftwareDao().getAllSoftwares().size(), 27); // the file's second connection

    // A new catalogue arrives as a whole file, moved into place by rename.
    const QString path = m_fixture->root().appDir() + QStringLiteral("/dudodavudevozu2.db");
    const QString fresh = path + QStringLiteral(".new");
    QVERIFY(QFile::copy(path, fresh));
    {
        // The handle and its query must be gone before removeDatabase is called, or Qt warns that
        // the connection is still in use. The block ends their lifetime in time.
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        raw.setDatabaseName(fresh);
        QVERIFY(raw.open());
        // Ids start at 1, so app00, app01 and app02 remain; "game" (100) and "localapp" (101) go
        // as well.
        QVERIFY(QSqlQuery(raw).exec(QStringLiteral("delete from isoftware where id > 3")));
        raw.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    // The C function replaces an existing target in one step, whereas QFile::rename refuses when
    // the target exists.
    QVERIFY(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) == 0);

    const QueryPage page = ISoftwareDao().searchSoftwarePage(query, 1, 10);
    QCOMPARE(page.total, 3);
    QCOMPARE(names(page.items), (QStringList{"app00", "app01", "app02"}));
    QCOMPARE(ISoftwareDao().getAllSoftwares().size(), 3);
}

// A search may leave its connection open, but not a read lock. If a statement were still active,
// the update below could not commit.
void TestISoftwareDao::idleConnectionLetsOthersWrite()
{
    addSearchCatalogue();
    FilterGuard filter(0);
    ISoftwareModel query;
    query.keyword = QStringLiteral("Editor");
    QCOMPARE(ISoftwareDao().searchSoftwarePage(query, 1, 30).total, 25);

    // Another process's writer: its own connection, no shared cache, no wait.
    const QString path = m_fixture->root().appDir() + QStringLiteral("/dudodavudevozu2.db");
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        raw.setDatabaseName(path);
        // Without a timeout a held lock fails the update at once, where the driver's default would
        // wait and might hide it.
        raw.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        QVERIFY(raw.open());
        QSqlQuery q(raw);
        // Both texts must change, because the keyword is looked up in software, title and
        // short_desc, and the fixture's description repeats the title. Then app03 no longer
        // matches and the total drops from 25 to 24.
        QVERIFY2(q.exec(QStringLiteral("update isoftware set title = 'Viewer', short_desc = 'x' where software = 'app03'")),
                 qPrintable(q.lastError().text()));
        q.finish();
        raw.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    QCOMPARE(ISoftwareDao().searchSoftwarePage(query, 1, 30).total, 24);
}

// Qt allows a database connection to be used only in the thread that created it, so a search from
// a second thread needs one of its own. The test checks the result and that the connection
// disappears with the thread.
void TestISoftwareDao::searchFromAnotherThread()
{
    addSearchCatalogue();
    FilterGuard filter(0);
    ISoftwareModel query;
    query.keyword = QStringLiteral("Editor");
    QueryPage there;
    QStringList threadConnections;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        // Connection names are shared by the whole process. The main thread is only waiting, so
        // whatever is new after the search was added by this thread.
        const QStringList before = QSqlDatabase::connectionNames();
        there = ISoftwareDao().searchSoftwarePage(query, 2, 10);
        threadConnections = QSqlDatabase::connectionNames();
        for (const QString &name : before)
            threadConnections.removeOne(name);
    }));
    thread->start();
    // The lambda writes to locals of this function, so they may be read only after the thread has
    // finished.
    QVERIFY(thread->wait(60000));
    const QueryPage here = ISoftwareDao().searchSoftwarePage(query, 2, 10);
    QCOMPARE(there.total, 25);
    QCOMPARE(names(there.items), names(here.items));
    // The thread had a connection of its own, which ended with it.
    QVERIFY(!threadConnections.isEmpty());
    for (const QString &name : qAsConst(threadConnections))
        QVERIFY2(!QSqlDatabase::contains(name), qPrintable(name));
}

// Pins the exact clause text and, separately, the values for its placeholders. User text appears
// only among the values.
void TestISoftwareDao::buildWhereSqlUsesPlaceholders()
{
    ISoftwareDao dao;
    QVariantList values;
    // Even without parameters the local-source condition is present. No FilterGuard is active, so
    // its value is -1.
    QCOMPARE(dao.buildWhereClause({}, values), QStringLiteral("where isLocalSource = ?"));
    QCOMPARE(values, QVariantList{-1});

    values.clear();
    // The map iterates by key name, yet the clause starts with the keyword, so the builder sets
    // the order itself. An id of -1 adds no condition.
    const QMap<QString, QVariant> params{{"keyword", "o'k"},       {"title", "T"},
                                         {"categoryId", "7.9"},    {"status", 1},
                                         {"score", "4.5"},         {"sortField", "score/ratercount"},
                                         {"sort", "Desc"},         {"startIndex", "20"},
                                         {"pageSize", "10"},       {"id", -1}};
    const QString clause = dao.buildWhereClause(params, values);
    QCOMPARE(clause, QStringLiteral("where (software like ? ESCAPE '/' or title like ? ESCAPE '/' or "
                                    "short_desc like ? ESCAPE '/') and title like ? and categoryId = ? "
                                    "and status = ? and isLocalSource = ? and score = ? order by "
                                    "(CAST(score AS REAL) / ratercount) desc limit ?, ?"));
    // The keyword is bound three times, once per searched column, with its quote unchanged. "7.9"
    // is cut to the integer 7, "4.5" becomes a double, and the paging strings become integers.
    QCOMPARE(values, (QVariantList{"%o'k%", "%o'k%", "%o'k%", "%T%", qint64(7), 1, -1, 4.5, 20, 10}));
    QCOMPARE(dao.buildWhereSql(params), clause);
}

void TestISoftwareDao::hostileSearchInputIsOnlyData_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("quote in keyword matches a quote") << "keyword" << "o'k" << QStringList{"quote"};
    // Pasted into the SQL text, this value would make the condition true for both rows. As a bound
    // value it is just a string that no row contains.
    QTest::newRow("quote trick in keyword") << "keyword" << "x' or '1'='1" << QStringList{};
    QTest::newRow("quote trick in a text field") << "title" << "' or 1=1 --" << QStringList{};
    // An unknown sort field is dropped together with the ordering, so both rows come back in no
    // set order.
    QTest::newRow("statement in sort field is ignored")
        << "sortField" << "software; drop table isoftware" << QStringList{"plain", "quote"};
    // The bad direction is dropped but the sort field stays, which leaves ascending id: "quote"
    // has 1 and "plain" has 2.
    QTest::newRow("statement in direction is ignored")
        << "sort" << "desc; drop table isoftware" << QStringList{"quote", "plain"};
}

void TestISoftwareDao::hostileSearchInputIsOnlyData()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QStringList, expected);
    QVERIFY(m_fixture->addCatalogueRow("quote", 1, "It's o'k", 1));
    QVERIFY(m_fixture->addCatalogueRow("plain", 2, "Plain", 1));
    FilterGuard filter(0);

    QMap<QString, QVariant> params{{key, value}};
    // A direction has an effect only together with a sort field, so this case needs one.
    if (key == "sort")
        params.insert("sortField", "id");
    QStringList found = names(ISoftwareDao().listSearch(params));
    if (key != "sort")
        found.sort(); // no valid ordering: SQLite's own order

    QCOMPARE(found, expected);
    // Still two rows afterwards, so the table exists and no statement hidden in the input was run.
    QCOMPARE(m_fixture->column("db2_connection", "select count(1) from isoftware"), QStringList{"2"});
}

void TestISoftwareDao::searchOrdering()
{
    QVERIFY(m_fixture->addCatalogueRow("low", 1, "Low", 1, "1", 3, 2));   // 1.5 per rating
    QVERIFY(m_fixture->addCatalogueRow("high", 2, "High", 1, "1", 9, 2)); // 4.5
    QVERIFY(m_fixture->addCatalogueRow("mid", 3, "Mid", 1, "1", 5, 2));   // 2.5
    FilterGuard filter(0);
    ISoftwareDao dao;
    // A category of 0 means no category filter. The direction is accepted in upper case.
    QCOMPARE(names(dao.querySoftwares(0, QString(), "score/ratercount", "DESC")),
             (QStringList{"high", "mid", "low"}));
    // The letter i occurs in "High" and "Mid" but not in the texts of "low". The field name is
    // matched without regard to case.
    QCOMPARE(names(dao.querySoftwares(0, QStringLiteral("i"), "TITLE", "asc")), (QStringList{"high", "mid"}));
    // The fixture puts its rows in category 5, so all three are found, and the invalid sort field
    // only costs them their order. Category 6 in the next check has no rows.
    QCOMPARE(names(dao.querySoftwares(5, QString(), "id; delete from isoftware", "desc")).size(), 3);
    QCOMPARE(names(dao.querySoftwares(6, QString(), "id", "asc")), QStringList{});
    QCOMPARE(names(dao.getTopSoftwares(2)), (QStringList{"high", "mid"}));
}

void TestISoftwareDao::listsByFilter()
{
    // The last two arguments are isLocalSource and recommend, so "local" below is recommended and
    // local at once.
    QVERIFY(m_fixture->addCatalogueRow("lib_x", 1, "Lib", 1, "1", 0, 0, 0, 1));
    QVERIFY(m_fixture->addCatalogueRow("libax", 2, "Lib", 1, "1", 0, 0, 0, 0));
    QVERIFY(m_fixture->addCatalogueRow("local", 3, "Local", 1, "1", 0, 0, 1, 1));
    ISoftwareDao dao;
    // The filter starts at -1, which no catalogue row carries.
    QVERIFY(dao.getLocalSourceSoftwares().isEmpty());

    FilterGuard filter(0);
    // Id 2 comes before id 1 here. Ascending name order would give the reverse, as an underscore
    // sorts before a lower-case letter.
    QCOMPARE(names(dao.getLocalSourceSoftwares()), (QStringList{"libax", "lib_x"}));
    // "local" is recommended too, but the filter of 0 excludes it.
    QCOMPARE(names(dao.getRecommendSoftwares()), QStringList{"lib_x"});
    QCOMPARE(names(dao.getSoftwaresByCategory(5)), (QStringList{"libax", "lib_x"}));
    // An unescaped underscore is a LIKE wildcard for one character, so it also matches the a in
    // "libax". The slash in the next check escapes it and leaves only the literal match.
    QCOMPARE(names(dao.searchSoftwares(QStringLiteral("lib_"))), (QStringList{"libax", "lib_x"}));
    QCOMPARE(names(dao.searchSoftwares(QStringLiteral("lib/_"))), QStringList{"lib_x"});
}

void TestISoftwareDao::fillLocalStatus()
{
    QVERIFY(m_fixture->addCatalogueRow("a", 1, "A", 1));
    QVERIFY(m_fixture->addCatalogueRow("b", 2, "B", 1));
    addInstalled(QStringLiteral("a"), 7);
    ISoftwareDao dao;
    // The installed status 7 reaches "a", and "b", which has no installed row, gets 1.
    const QVariantList filled = dao.fillLocalStatus(dao.getAllSoftwares());
    QList<ISoftwareModel> list;
    for (const QVariant &v : filled)
        list << v.value<ISoftwareModel>();
    std::sort(list.begin(), list.end(),
              [](const ISoftwareModel &x, const ISoftwareModel &y) { return x.software < y.software; });
    QCOMPARE(list.at(0).localStatus, short(7));
    QCOMPARE(list.at(1).localStatus, short(1));
    // The variant that takes a list of models runs here on models already filled, and must arrive
    // at the same status.
    QCOMPARE(dao.fillLocalStatusList(list).at(0).localStatus, short(7));
}

// The bytes column is the size of the stored text, and kept says whether it should come back. Rows
// at and just over a bound come in pairs for cmd, title and long_desc; the other columns are
// tested only one byte over.
void TestISoftwareDao::oversizeTextReadsEmpty_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("kept");
    QTest::newRow("cmd at its bound") << "cmd" << "x" << 4096 << true;
    QTest::newRow("cmd a byte over") << "cmd" << "x" << 4097 << false;
    QTest::newRow("cmd of 40 MiB") << "cmd" << "x" << 40 * 1024 * 1024 << false;
    // 342 characters, but three bytes each: the bound counts bytes.
    QTest::newRow("title of wide characters over") << "title" << "中" << 1026 << false;
    // 341 characters make 1023 bytes and one more makes 1026, so the bound of title lies between
    // these two rows.
    QTest::newRow("title of wide characters at") << "title" << "中" << 1023 << true;
    QTest::newRow("version over") << "cversion" << "1" << 257 << false;
    QTest::newRow("summary over") << "short_desc" << "x" << 4097 << false;
    QTest::newRow("homepage over") << "homepage" << "x" << 4097 << false;
    QTest::newRow("icon path over") << "iconPath" << "x" << 4097 << false;
    QTest::newRow("long description at 64 KiB") << "long_desc" << "x" << 65536 << true;
    QTest::newRow("long description over") << "long_desc" << "x" << 65537 << false;
    QTest::newRow("English description over") << "en_desc" << "x" << 65537 << false;
    QTest::newRow("presenter's comment over") << "presentercomment" << "x" << 65537 << false;
}

// A text longer than its column's bound reads as empty, through every kind
// of catalogue read, and takes nothing else of its row or the others.
void TestISoftwareDao::oversizeTextReadsEmpty()
{
    QFETCH(QString, column);
    QFETCH(QString, unit);
    QFETCH(int, bytes);
    QFETCH(bool, kept);
    QVERIFY(m_fixture->addCatalogueRow("big", 1, "Big", 1));
    QVERIFY(m_fixture->addCatalogueRow("small", 2, "Small", 1));
    // `unit` repeated to `bytes` bytes of UTF-8, made by SQLite.
    const int count = bytes / unit.toUtf8().size();
    // SQLite's printf repeats 'x' count times and replace swaps each one for the unit, so a 40 MiB
    // value never has to be bound. The column name is joined in because SQL can't bind
    // identifiers; it comes from the data table above.
    QVERIFY(m_fixture->exec("db2_connection",
                            "update isoftware set " + column
                                + " = replace(printf('%.*c', ?, 'x'), 'x', ?) where software = 'big'",
                            {count, unit}));
    const QString expected = kept ? unit.repeated(count) : QString();

    ISoftwareModel one;
    ISoftwareDao().getSoftware(one, "big");
    QVariantList all = ISoftwareDao().getAllSoftwares();
    QCOMPARE(all.size(), 2);
    // "big" sorts before "small", which fixes the indexes 0 and 1 used below.
    std::sort(all.begin(), all.end(), [](const QVariant &a, const QVariant &b) {
        return a.value<ISoftwareModel>().software < b.value<ISoftwareModel>().software;
    });
    FilterGuard filter(0);
    ISoftwareModel query;
    // The keyword matches the package name, so the row is found even in the cases that overwrite
    // its title.
    query.keyword = QStringLiteral("big");
    const QueryPage page = ISoftwareDao().searchSoftwarePage(query, 1, 10);
    QCOMPARE(page.items.size(), 1);
    // The same row as read by the single lookup, the full listing and the search page.
    for (const ISoftwareModel &big : {one, all.at(0).value<ISoftwareModel>(), page.items.value(0)}) {
        const QString read = textField(big, column);
        // Sizes are compared first, so a mismatch is reported as two numbers. QVERIFY then checks
        // the content without printing texts that may be megabytes long.
        QCOMPARE(read.size(), expected.size());
        QVERIFY(read == expected);
        QCOMPARE(big.id, 1);
        QCOMPARE(big.software, QString("big"));
        // In the title cases this field is the one under test and no longer holds "Big".
        if (column != "title")
            QCOMPARE(big.title, QString("Big"));
    }
    const ISoftwareModel small = all.at(1).value<ISoftwareModel>();
    QCOMPARE(small.software, QString("small"));
    QCOMPARE(small.cmd, QString("/usr/bin/small"));
    QCOMPARE(small.short_desc, QString("desc of Small"));
}

// The .moc include that follows is needed because a class with Q_OBJECT is defined in a .cpp file;
// it brings in the generated meta-object code.
ZZ_TEST_GUILESS_MAIN(TestISoftwareDao)
#include "TestISoftwareDao.moc"
