/*
 * Feeds literal JSON bodies to the reply parsers and checks the records that come out. The tables
 * go through the ways a single member can be sent, and the other tests check whole records. Some
 * rules recur: a member of the wrong JSON type falls back to a default instead of being converted,
 * a list element that is no object still takes up a place as a default record, and a list parser
 * tells a body that is not JSON (no result) from one without usable elements (an empty list). The
 * last tests cover malformed bodies and the limits on how much is read.
 */
#include "client/server/replyparsers.h"
#include "tests/support/testmain.h"

#include <QtTest>

using namespace ReplyParsers;

// Registers Shape as a meta type for addColumn and QFETCH. The macro has to stand at global scope,
// before shape_data() uses the type.
Q_DECLARE_METATYPE(ReplyParsers::Shape)

namespace {

// A one-element application list whose element carries `member`.
QByteArray appListWith(const QByteArray &member)
{
    // `member` goes in verbatim, name and value together: "size":10 gives
    // {"result":[{"size":10}]}.
    return "{\"result\":[{" + member + "}]}";
}

// Falls back to a default record when the parser returns nothing or an empty list, so that a test
// can read a member without checking first. It parses with ArchIds::Read, which archIds() depends
// on.
APPDETAILS firstApp(const QByteArray &body)
{
    const auto apps = appList(body, ArchIds::Read);
    if (!apps || apps->isEmpty())
        return APPDETAILS();
    return apps->first();
}

} // namespace

// Qt Test runs the private slots in the order declared here, and calls a slot ending in _data to
// fill the table for the slot of the same name. Several slots are named like the parser they test
// and hide it inside the class, which is why those calls are written with ReplyParsers:: in spite
// of the using directive.
class TestReplyParsers : public QObject
{
    Q_OBJECT

private slots:
    void shape_data();
    void shape();
    void numberMember_data();
    void numberMember();
    void textMember_data();
    void textMember();
    void exceptionDescription_data();
    void exceptionDescription();
    void archIds_data();
    void archIds();
    void softwareDetails();
    void listsLeaveDetailMembersEmpty();
    void listKeepsEveryElementInOrder();
    void pageListWithPaging();
    void pageListMalformed_data();
    void pageListMalformed();
    void advertCreatedTime_data();
    void advertCreatedTime();
    void homePageRecords();
    void commentContent_data();
    void commentContent();
    void commentsCarryTotal();
    void categoryGroupAndDriverRecords();
    void driverPage();
    void feedbackCode_data();
    void feedbackCode();
    void committedCommentStar_data();
    void committedCommentStar();
    void likeCount_data();
    void likeCount();
    void versionLog_data();
    void versionLog();
    void hostileInput_data();
    void hostileInput();
    void readsOnlyWhatAPageCanShow();
    void valueBudget_data();
    void valueBudget();
};

void TestReplyParsers::shape_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Shape>("shape");
    QTest::newRow("object") << QByteArray("{\"result\":[]}") << Shape::Object;
    QTest::newRow("empty object") << QByteArray(" {} ") << Shape::Object;
    // A complete JSON value that is no object is kept apart from text that is not JSON, because
    // parsers react differently to the two: appPage() returns an empty page for null but nothing
    // for HTML text.
    QTest::newRow("array") << QByteArray("[]") << Shape::NotObject;
    QTest::newRow("null") << QByteArray("null") << Shape::NotObject;
    QTest::newRow("number") << QByteArray(" 3 ") << Shape::NotObject;
    QTest::newRow("string") << QByteArray("\"x\"") << Shape::NotObject;
    QTest::newRow("empty body") << QByteArray() << Shape::NotJson;
    QTest::newRow("blank body") << QByteArray("  \n") << Shape::NotJson;
    QTest::newRow("html") << QByteArray("<html><body>502</body></html>") << Shape::NotJson;
    // Put between brackets, 1,2 would become the valid array [1,2], and the "bracket trick" row
    // would become [1],[2]. As bodies of their own they are not JSON and must be refused.
    QTest::newRow("two values") << QByteArray("1,2") << Shape::NotJson;
    QTest::newRow("two arrays") << QByteArray("[1] [2]") << Shape::NotJson;
    QTest::newRow("bracket trick") << QByteArray("1],[2") << Shape::NotJson;
    QTest::newRow("truncated") << QByteArray("{\"result\":[{\"id\":\"a\"") << Shape::NotJson;
    QTest::newRow("bare word") << QByteArray("nul") << Shape::NotJson;
}

void TestReplyParsers::shape()
{
    QFETCH(QByteArray, body);
    QFETCH(Shape, shape);
    QCOMPARE(shapeOf(body), shape);
}

void TestReplyParsers::numberMember_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("whole") << QByteArray("10") << 10;
    QTest::newRow("negative") << QByteArray("-5") << -5;
    // The value decides, not the spelling: 1e3 is the whole number 1000 and is accepted, while 1.5
    // further down gives 0.
    QTest::newRow("exponent form of a whole number") << QByteArray("1e3") << 1000;
    QTest::newRow("int max") << QByteArray("2147483647") << 2147483647;
    // The literal is a long long because 2147483648 does not fit an int, and the minus sign is
    // applied to it afterwards.
    QTest::newRow("int min") << QByteArray("-2147483648") << int(-2147483648LL);
    // One step past the int range gives 0, neither a wrapped value nor int max. The same goes for
    // 1700000000000 and 1e300.
    QTest::newRow("above int max") << QByteArray("2147483648") << 0;
    QTest::newRow("milliseconds") << QByteArray("1700000000000") << 0;
    QTest::newRow("huge") << QByteArray("1e300") << 0;
    QTest::newRow("fraction") << QByteArray("1.5") << 0;
    QTest::newRow("digits as string") << QByteArray("\"10\"") << 0;
    QTest::newRow("true") << QByteArray("true") << 0;
    QTest::newRow("null") << QByteArray("null") << 0;
    QTest::newRow("array") << QByteArray("[10]") << 0;
    QTest::newRow("object") << QByteArray("{\"v\":10}") << 0;
}

void TestReplyParsers::numberMember()
{
    QFETCH(QByteArray, value);
    QFETCH(int, expected);
    // Three int members from two record types get the same value, so the rule is shown to hold
    // beyond a single field.
    QCOMPARE(firstApp(appListWith("\"size\":" + value)).size, expected);
    QCOMPARE(firstApp(appListWith("\"createdTime\":" + value)).createdTime, expected);
    // The qualifier is needed, since the local variable would otherwise hide the function in its
    // own initializer.
    const auto drivers = ReplyParsers::drivers("{\"result\":[{\"star\":" + value + "}]}");
    QVERIFY(drivers && drivers->size() == 1);
    QCOMPARE(drivers->first().star, expected);
}

void TestReplyParsers::textMember_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("string") << QByteArray("\"5\"") << QStringLiteral("5");
    // The first character is sent as a JSON escape and the second as raw UTF-8 bytes, so one
    // string covers both ways of writing it.
    QTest::newRow("unicode") << QByteArray("\"\\u4e2d\xe6\x96\x87\"") << QStringLiteral("中文");
    // Numbers are not turned into text: 5 gives an empty string, while "5" in quotes is kept.
    QTest::newRow("number") << QByteArray("5") << QString();
    QTest::newRow("null") << QByteArray("null") << QString();
    QTest::newRow("false") << QByteArray("false") << QString();
    QTest::newRow("array") << QByteArray("[\"5\"]") << QString();
    QTest::newRow("object") << QByteArray("{}") << QString();
}

void TestReplyParsers::textMember()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, expected);
    QCOMPARE(firstApp(appListWith("\"ratercount\":" + value)).ratercount, expected);
    QCOMPARE(firstApp(appListWith("\"title\":" + value)).title, expected);
    // In this record star is text, whereas numberMember() reads a star in a driver record as an
    // int. The type belongs to the record, not to the key.
    const auto hot = hotApps("{\"result\":[{\"star\":" + value + "}]}");
    QVERIFY(hot && hot->size() == 1);
    QCOMPARE(hot->first().star, expected);
}

void TestReplyParsers::exceptionDescription_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");
    // The rows are JSON source, so \\n in the C++ literal is the JSON escape for one line feed.
    // The parser decodes it first and then puts an HTML break in its place, one for each line
    // feed.
    QTest::newRow("two line feeds") << QByteArray("\"a\\nb\\nc\"") << QStringLiteral("a<br/>b<br/>c");
    // A carriage return is not part of what gets replaced, so it stays in front of the break.
    QTest::newRow("carriage return stays") << QByteArray("\"a\\r\\nb\"") << QStringLiteral("a\r<br/>b");
    QTest::newRow("no line feed") << QByteArray("\"plain\"") << QStringLiteral("plain");
    QTest::newRow("only line feeds") << QByteArray("\"\\n\\n\"") << QStringLiteral("<br/><br/>");
}

void TestReplyParsers::exceptionDescription()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    // Both members carry the same text, which shows that the replacement touches exceptionDesc and
    // leaves description alone. Counting the two-character escape in the source gives the line
    // feeds that description must still hold, for instance 1 in the carriage return row.
    const QByteArray member = "\"exceptionDesc\":" + json + ",\"description\":" + json;
    const APPDETAILS fromList = firstApp(appListWith(member));
    QCOMPARE(fromList.exceptionDesc, expected);
    QVERIFY(!fromList.exceptionDesc.contains(QLatin1Char('\n')));
    // The description is stored as sent.
    QCOMPARE(fromList.description.count(QLatin1Char('\n')), json.count("\\n"));
    // The single-record parser has to apply the same replacement as the list parser.
    const auto single = ReplyParsers::softwareDetails("{\"result\":{" + member + "}}");
    QVERIFY(single);
    QCOMPARE(single->exceptionDesc, expected);
}

void TestReplyParsers::archIds_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("array") << QByteArray("[\"amd64\",\"arm64\"]") << QStringList{"amd64", "arm64"};
    // A lone text counts as a list of one, but an empty text gives an empty list, not a list with
    // one empty entry.
    QTest::newRow("one text") << QByteArray("\"amd64\"") << QStringList{"amd64"};
    QTest::newRow("empty text") << QByteArray("\"\"") << QStringList();
    // An entry that is no text becomes an empty string and keeps its place, so the list stays two
    // long.
    QTest::newRow("array with a number") << QByteArray("[\"a\",3]") << QStringList{"a", ""};
    QTest::newRow("number") << QByteArray("3") << QStringList();
    QTest::newRow("object") << QByteArray("{}") << QStringList();
}

void TestReplyParsers::archIds()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, expected);
    // The same element goes through the list, single-record and page parsers, which must agree.
    // The search case at the end uses ArchIds::Skip and gets an empty list from the very same
    // input.
    const QByteArray element = "{\"id\":\"a\",\"archIds\":" + json + "}";
    QCOMPARE(QStringList(firstApp("{\"result\":[" + element + "]}").archIds.toList()), expected);
    const auto single = ReplyParsers::softwareDetails("{\"result\":" + element + "}");
    QCOMPARE(QStringList(single->archIds.toList()), expected);
    const auto page = appPage("{\"result\":{\"records\":[" + element + "]}}");
    QCOMPARE(QStringList(page->apps.first().archIds.toList()), expected);
    // The search reply never fills them.
    const auto search = appList("{\"result\":[" + element + "]}", ArchIds::Skip);
    QVERIFY(search->first().archIds.isEmpty());
}

void TestReplyParsers::softwareDetails()
{
    // The related entries are read with the key descripion, spelled like that, so the description
    // in the first entry must be ignored. The 7 in relatedList and the 3 in imgList have the wrong
    // type: they become a default record and an empty text, and both lists keep a size of 3.
    const QByteArray body = R"({"code":200,"result":{
        "id":"42","title":"Editor","software":"editor","size":1024,"star":7,
        "isSign":1,"signDept":"Lab","cversion":"1.2","updatedTime2":"2024-01-02",
        "relatedList":[{"id":"r1","title":"Other","description":"wrong key","software":"other"},
                       {"id":"r2","descripion":"right key"}, 7],
        "imgList":["a.png", 3, "b.png"]}})";
    const auto app = ReplyParsers::softwareDetails(body);
    QVERIFY(app);
    QCOMPARE(app->id, QStringLiteral("42"));
    QCOMPARE(app->title, QStringLiteral("Editor"));
    QCOMPARE(app->software, QStringLiteral("editor"));
    QCOMPARE(app->size, 1024);
    QCOMPARE(app->star, 7);
    QCOMPARE(app->isSign, 1);
    QCOMPARE(app->updatedTime2, QStringLiteral("2024-01-02"));
    QCOMPARE(app->relatedList.size(), 3);
    QCOMPARE(app->relatedList[0].id, QStringLiteral("r1"));
    QCOMPARE(app->relatedList[0].software, QStringLiteral("other"));
    QVERIFY(app->relatedList[0].descripion.isEmpty());
    QCOMPARE(app->relatedList[1].descripion, QStringLiteral("right key"));
    QVERIFY(app->relatedList[2].id.isEmpty());
    QCOMPARE(app->imgList, (QStringList{"a.png", "", "b.png"}));
    // appList() fills groupId from its third argument; this parser is given no group, so the
    // member stays empty.
    QVERIFY(app->groupId.isEmpty());

    // An object without a usable "result" still yields a (default) record.
    for (const QByteArray &empty : {QByteArray("{}"), QByteArray("{\"result\":[1]}")}) {
        const auto blank = ReplyParsers::softwareDetails(empty);
        QVERIFY(blank);
        QVERIFY(blank->id.isEmpty());
        QCOMPARE(blank->size, 0);
    }
    // Anything but an object gives no record here, even valid JSON such as [] or null. This is
    // stricter than appPage(), which answers those two with an empty page.
    for (const QByteArray &none : {QByteArray("[]"), QByteArray("null"), QByteArray("<html>")})
        QVERIFY(!ReplyParsers::softwareDetails(none));
}

void TestReplyParsers::listsLeaveDetailMembersEmpty()
{
    // The element does contain updatedTime2, imgList and relatedList. The list and page parsers
    // leave them empty all the same, so code that needs them has to go through softwareDetails().
    const QByteArray element = R"({"id":"a","updatedTime2":"t","imgList":["x"],"relatedList":[{"id":"r"}]})";
    const auto list = appList("{\"result\":[" + element + "]}", ArchIds::Read, "5");
    const auto page = appPage("{\"result\":{\"records\":[" + element + "]}}");
    for (const APPDETAILS &app : {list->first(), page->apps.first()}) {
        QCOMPARE(app.id, QStringLiteral("a"));
        QVERIFY(app.updatedTime2.isEmpty());
        QVERIFY(app.imgList.isEmpty());
        QVERIFY(app.relatedList.isEmpty());
    }
    // The group is the one handed to appList() and is copied into the record; appPage() is called
    // without one.
    QCOMPARE(list->first().groupId, QStringLiteral("5"));
    QVERIFY(page->apps.first().groupId.isEmpty());
}

void TestReplyParsers::listKeepsEveryElementInOrder()
{
    // Three of the five elements are no objects. Dropping them would move b from index 4 to index
    // 1, so they stay as default records, and even these get the group passed in.
    const auto apps = appList(R"({"result":[{"id":"a"}, 3, "x", null, {"id":"b"}]})", ArchIds::Read, "g");
    QVERIFY(apps);
    QCOMPARE(apps->size(), 5);
    QCOMPARE(apps->at(0).id, QStringLiteral("a"));
    for (int i = 1; i < 4; ++i) {
        QVERIFY(apps->at(i).id.isEmpty());
        QCOMPARE(apps->at(i).groupId, QStringLiteral("g"));
    }
    QCOMPARE(apps->at(4).id, QStringLiteral("b"));

    QVERIFY(!appList("<html>", ArchIds::Read));
    // null is valid JSON and gives an empty list, as does a result that is an object instead of an
    // array. A caller can tell both from the HTML body above, which gives no list at all.
    QCOMPARE(appList("null", ArchIds::Read)->size(), 0);
    QCOMPARE(appList("{\"result\":{\"id\":\"a\"}}", ArchIds::Read)->size(), 0);
}

void TestReplyParsers::pageListWithPaging()
{
    // The four paging values all differ, so a mix-up between members would show. They are taken as
    // sent and not worked out from the records: size stays 10 though two records follow.
    const auto page = appPage(R"({"result":{"pages":5,"total":42,"size":10,"current":2,
        "records":[{"id":"A","title":"Alpha"},{"id":"B","title":"Beta"}]}})");
    QVERIFY(page);
    QCOMPARE(page->apps.size(), 2);
    QCOMPARE(page->apps[0].id, QStringLiteral("A"));
    QCOMPARE(page->apps[1].title, QStringLiteral("Beta"));
    QCOMPARE(page->pageInfo.total, 42);
    QCOMPARE(page->pageInfo.size, 10);
    QCOMPARE(page->pageInfo.current, 2);
    QCOMPARE(page->pageInfo.pages, 5);
}

void TestReplyParsers::pageListMalformed_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<int>("apps");
    QTest::addColumn<QString>("paging"); // total/size/current/pages
    QTest::newRow("not json") << QByteArray("<html>") << false << 0 << "";
    QTest::newRow("array") << QByteArray("[]") << true << 0 << "0/0/0/0";
    QTest::newRow("null") << QByteArray("null") << true << 0 << "0/0/0/0";
    QTest::newRow("empty object") << QByteArray("{}") << true << 0 << "0/0/0/0";
    // The page parsers look for records inside an object, so a result in the plain list form
    // counts as an empty page and its element is not picked up.
    QTest::newRow("result is an array") << QByteArray("{\"result\":[{\"id\":\"a\"}]}") << true << 0 << "0/0/0/0";
    // Paging members are checked one at a time: "42" as text gives 0, while the valid size of 10
    // next to it is kept, hence 0/10/0/0.
    QTest::newRow("total as digits") << QByteArray("{\"result\":{\"total\":\"42\",\"size\":10}}") << true << 0 << "0/10/0/0";
    QTest::newRow("total with fraction") << QByteArray("{\"result\":{\"total\":4.2,\"pages\":1}}") << true << 0 << "0/0/0/1";
    QTest::newRow("records an object") << QByteArray("{\"result\":{\"records\":{\"id\":\"a\"}}}") << true << 0 << "0/0/0/0";
}

void TestReplyParsers::pageListMalformed()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, parsed);
    QFETCH(int, apps);
    QFETCH(QString, paging);
    // The two page parsers return different types but must treat a broken body alike, so each row
    // is run through both.
    for (bool drivers : {false, true}) {
        if (!drivers) {
            const auto page = appPage(body);
            QCOMPARE(bool(page), parsed);
            // With no page there is nothing more to compare in this pass; continue, not return,
            // lets the driver parser have its turn.
            if (!page)
                continue;
            QCOMPARE(page->apps.size(), apps);
            const APPSORTINFO &p = page->pageInfo;
            QCOMPARE(QStringLiteral("%1/%2/%3/%4").arg(p.total).arg(p.size).arg(p.current).arg(p.pages), paging);
        } else {
            const auto page = ReplyParsers::driverPage(body);
            QCOMPARE(bool(page), parsed);
            if (!page)
                continue;
            QCOMPARE(page->drivers.size(), apps);
            const DRVSORTINFO &p = page->pageInfo;
            QCOMPARE(QStringLiteral("%1/%2/%3/%4").arg(p.total).arg(p.size).arg(p.current).arg(p.pages), paging);
        }
    }
}

void TestReplyParsers::advertCreatedTime_data()
{
    QTest::addColumn<QByteArray>("member");
    QTest::addColumn<QString>("expected");
    // The reply holds a number but the record stores text. The int is read first and then written
    // out, so 512 becomes "512", and a missing or quoted value becomes "0" instead of an empty
    // text.
    QTest::newRow("number") << QByteArray(",\"createdTime\":512") << QStringLiteral("512");
    QTest::newRow("missing") << QByteArray() << QStringLiteral("0");
    QTest::newRow("string") << QByteArray(",\"createdTime\":\"512\"") << QStringLiteral("0");
}

void TestReplyParsers::advertCreatedTime()
{
    QFETCH(QByteArray, member);
    QFETCH(QString, expected);
    const auto ads = adverts("{\"result\":[{\"id\":\"ad\"" + member + "}]}");
    QVERIFY(ads && ads->size() == 1);
    QCOMPARE(ads->first().createdTime, expected);
}

void TestReplyParsers::homePageRecords()
{
    const auto ads = adverts(R"({"result":[{"archId":"x","id":"1","img":"i.png","orderno":3,
        "softwareId":"42","softwareTitle":"T","status":"on"}, 7]})");
    QCOMPARE(ads->size(), 2);
    QCOMPARE(ads->at(0).img, QStringLiteral("i.png"));
    QCOMPARE(ads->at(0).orderno, 3);
    QCOMPARE(ads->at(0).softwareId, QStringLiteral("42"));
    QCOMPARE(ads->at(0).status, QStringLiteral("on"));
    // The second element is the bare 7. Its default record still has "0" here, the same as an
    // advert without the member.
    QCOMPARE(ads->at(1).createdTime, QStringLiteral("0"));

    // Here createdTime is text in the reply as well and is taken over directly, unlike the
    // createdTime of an advert.
    const auto recs = recommendations(R"({"result":[{"id":"r","type":"1","typeName":"n",
        "description":"d","createdTime":"2024","img":"p"}]})");
    QCOMPARE(recs->size(), 1);
    QCOMPARE(recs->first().type, QStringLiteral("1"));
    QCOMPARE(recs->first().typeName, QStringLiteral("n"));
    QCOMPARE(recs->first().createdTime, QStringLiteral("2024"));

    // Keys are matched with their case: createdtime is read in this record, and the createdTime
    // beside it must not overwrite it.
    const auto hot = hotApps(R"({"result":[{"createdtime":"c","createdTime":"wrong case",
        "packageName":"p","orderno":2,"size":9,"star":"4"}]})");
    QCOMPARE(hot->first().createdtime, QStringLiteral("c"));
    QCOMPARE(hot->first().packageName, QStringLiteral("p"));
    QCOMPARE(hot->first().orderno, 2);
    QCOMPARE(hot->first().size, 9);
    QCOMPARE(hot->first().star, QStringLiteral("4"));

    QVERIFY(!recommendations("oops"));
    QVERIFY(!hotApps("oops"));
    QVERIFY(!adverts("oops"));
    // An array as the whole body is valid JSON without a result, so the list is there but empty,
    // while "oops" above gives none.
    QCOMPARE(adverts("[]")->size(), 0);
}

void TestReplyParsers::commentContent_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("expected");
    QTest::newRow("chinese") << QStringLiteral("%E4%B8%AD") << QStringLiteral("中");
    // %00 decodes to a zero byte, and the text ends there: "a%00b" gives "a" and the b is lost.
    QTest::newRow("zero byte ends it") << QStringLiteral("a%00b") << QStringLiteral("a");
    // This is plain percent decoding, not form decoding, so a plus sign does not become a blank.
    QTest::newRow("plus stays") << QStringLiteral("a+b") << QStringLiteral("a+b");
    QTest::newRow("encoded blank") << QStringLiteral("a%20b") << QStringLiteral("a b");
    QTest::newRow("plain") << QStringLiteral("good app") << QStringLiteral("good app");
    // A percent sign without two hex digits after it is kept as it is. This matters for ordinary
    // comments such as "100%".
    QTest::newRow("lone percent") << QStringLiteral("100%") << QStringLiteral("100%");
    QTest::newRow("cut-off sequence") << QStringLiteral("x%4") << QStringLiteral("x%4");
    // The byte FF cannot occur in UTF-8, so it decodes to the replacement character.
    QTest::newRow("invalid utf-8") << QStringLiteral("%FF") << QString(QChar::ReplacementCharacter);
}

void TestReplyParsers::commentContent()
{
    QFETCH(QString, content);
    QFETCH(QString, expected);
    QCOMPARE(decodeCommentContent(content), expected);
    // Qt writes the JSON here, so a row's text needs no escaping by hand. The second half then
    // checks that comments() decodes the content just as the direct call does.
    QJsonObject record{{"id", "c"}, {"content", content}};
    QJsonObject result{{"records", QJsonArray{record}}};
    const QByteArray body = QJsonDocument(QJsonObject{{"result", result}}).toJson();
    const auto list = comments(body);
    QVERIFY(list && list->size() == 1);
    QCOMPARE(list->first().content, expected);
}

void TestReplyParsers::commentsCarryTotal()
{
    const auto list = comments(R"({"result":{"total":57,"records":[
        {"id":"1","username":"u","likeNum":3,"commenttime":"t","ip":"1.2.3.4","userId":"9","softwareId":"42"},
        {"id":"2","star":9}, 4]}})");
    QVERIFY(list);
    QCOMPARE(list->size(), 3);
    // The total stands once, next to the records, but is copied into each comment, including the
    // default record made from the bare 4. The star of 9 sent with the second comment is not read,
    // so star remains 0 throughout.
    for (const APPCOMMENT &c : *list) {
        QCOMPARE(c.total, 57);
        QCOMPARE(c.star, 0);
    }
    QCOMPARE(list->at(0).likeNum, 3);
    QCOMPARE(list->at(0).ip, QStringLiteral("1.2.3.4"));
    QCOMPARE(list->at(0).softwareId, QStringLiteral("42"));
    QVERIFY(!comments("<html>"));
    QCOMPARE(comments("[]")->size(), 0);
    // Comments are looked for under records inside result; a result that is itself an array gives
    // an empty list.
    QCOMPARE(comments("{\"result\":[{\"id\":\"1\"}]}")->size(), 0);
}

void TestReplyParsers::categoryGroupAndDriverRecords()
{
    const auto cats = categories(R"({"result":[{"id":"1","title":"Office","entitle":"O","path":"p",
        "createdTime":5,"modifiedTime":6,"softwareID":"12"}]})");
    QCOMPARE(cats->first().title, QStringLiteral("Office"));
    QCOMPARE(cats->first().modifiedTime, 6);
    // softwareID is an int member, and the reply sends "12" as text, so the wrong type gives 0 and
    // not 12.
    QCOMPARE(cats->first().softwareID, 0);

    const QByteArray groupBody = R"({"result":[{"id":"1","title":"New PC","image":"g.png","status":1,
        "icon":"i.png","checkedIcon":"c.png"}]})";
    // The second argument decides whether the two icon members are read. Both calls get the same
    // body, so the difference comes from the flag alone.
    const auto plain = groups(groupBody, false);
    QCOMPARE(plain->first().image, QStringLiteral("g.png"));
    QCOMPARE(plain->first().status, 1);
    QVERIFY(plain->first().icon.isEmpty());
    QVERIFY(plain->first().checkedIcon.isEmpty());
    const auto custom = groups(groupBody, true);
    QCOMPARE(custom->first().icon, QStringLiteral("i.png"));
    QCOMPARE(custom->first().checkedIcon, QStringLiteral("c.png"));

    // showSeq is text in this record: the number 3 is dropped and the text "2" is kept, the
    // reverse of the rule for int members.
    const auto drvCats = driverCategories(R"({"result":[{"id":"3","name":"Printers","showSeq":3},
        {"id":"4","showSeq":"2","createdDate":"d"}]})");
    QCOMPARE(drvCats->size(), 2);
    QVERIFY(drvCats->at(0).showSeq.isEmpty());
    QCOMPARE(drvCats->at(1).showSeq, QStringLiteral("2"));
    QCOMPARE(drvCats->at(0).name, QStringLiteral("Printers"));

    const auto drvs = ReplyParsers::drivers(R"({"result":[{"categoryId":3,"categoryName":"P",
        "driveName":"hp","packageName":"hplip","descript":"d","iconPath":"i","size":77,"createDate":"c"}]})");
    const DRIVERINFO &d = drvs->first();
    // categoryId is an int in a driver record, although the driver categories above carry their
    // own id as text.
    QCOMPARE(d.categoryId, 3);
    QCOMPARE(d.driveName, QStringLiteral("hp"));
    QCOMPARE(d.packageName, QStringLiteral("hplip"));
    QCOMPARE(d.size, 77);
}

void TestReplyParsers::driverPage()
{
    const auto page = ReplyParsers::driverPage(R"({"result":{"total":3,"size":2,"current":1,"pages":2,
        "records":[{"id":"d1"},{"id":"d2"}]}})");
    QVERIFY(page);
    QCOMPARE(page->drivers.size(), 2);
    // Besides its own records the driver page uses the same paging layout as appPage();
    // pageListMalformed() covers the broken forms of both.
    QCOMPARE(page->drivers[1].id, QStringLiteral("d2"));
    QCOMPARE(page->pageInfo.total, 3);
    QCOMPARE(page->pageInfo.size, 2);
    QCOMPARE(page->pageInfo.current, 1);
    QCOMPARE(page->pageInfo.pages, 2);
}

void TestReplyParsers::feedbackCode_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("code");
    QTest::newRow("200") << QByteArray("{\"code\":200}") << 200;
    // An object whose code is missing or not a number gives 0. A body that is no object at all
    // gives 500, so the two cases can be told apart by the number.
    QTest::newRow("code as string") << QByteArray("{\"code\":\"200\"}") << 0;
    QTest::newRow("no code") << QByteArray("{}") << 0;
    QTest::newRow("not json") << QByteArray("<html>") << 500;
    QTest::newRow("array") << QByteArray("[]") << 500;
    QTest::newRow("null") << QByteArray("null") << 500;
}

void TestReplyParsers::feedbackCode()
{
    QFETCH(QByteArray, body);
    QFETCH(int, code);
    QCOMPARE(ReplyParsers::feedbackCode(body), code);
}

void TestReplyParsers::committedCommentStar_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("star"); // -1: not acknowledged
    QTest::newRow("star") << QByteArray("{\"result\":{\"star\":8}}") << 8;
    // The code plays no part here: an object under result counts as the acknowledgement, even an
    // empty one with code 500, and a missing or quoted star then gives 0. Without that object
    // there is no value.
    QTest::newRow("no star") << QByteArray("{\"code\":500,\"result\":{}}") << 0;
    QTest::newRow("star as string") << QByteArray("{\"result\":{\"star\":\"8\"}}") << 0;
    QTest::newRow("no result") << QByteArray("{\"code\":200}") << -1;
    QTest::newRow("result not an object") << QByteArray("{\"result\":\"ok\"}") << -1;
    QTest::newRow("array") << QByteArray("[]") << -1;
    QTest::newRow("html with status 200") << QByteArray("<html>error</html>") << -1;
    QTest::newRow("empty body") << QByteArray() << -1;
}

void TestReplyParsers::committedCommentStar()
{
    QFETCH(QByteArray, body);
    QFETCH(int, star);
    const auto result = ReplyParsers::committedCommentStar(body);
    // -1 stands for the missing value, so that one int column can hold both outcomes; no row sends
    // a negative star.
    QCOMPARE(result ? *result : -1, star);
}

void TestReplyParsers::likeCount_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("likes"); // -1: nothing
    QTest::newRow("count") << QByteArray("{\"result\":{\"likeNum\":12}}") << 12;
    QTest::newRow("any code") << QByteArray("{\"code\":500,\"result\":{\"likeNum\":3}}") << 3;
    // This parser is more lenient than committedCommentStar(): an array or an object without
    // result still gives 0 likes, and a body that is not JSON gives nothing.
    QTest::newRow("array") << QByteArray("[]") << 0;
    QTest::newRow("no result") << QByteArray("{}") << 0;
    QTest::newRow("not json") << QByteArray("x") << -1;
}

void TestReplyParsers::likeCount()
{
    QFETCH(QByteArray, body);
    QFETCH(int, likes);
    const auto result = ReplyParsers::likeCount(body);
    QCOMPARE(result ? *result : -1, likes);
}

void TestReplyParsers::versionLog_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected"); // code|content|createdtime|id, "none" for nothing
    QTest::newRow("newer version") << QByteArray(R"({"code":200,"result":{"content":"x","createdtime":"t","id":"7"}})")
                                   << "200|x|t|7";
    // The texts are filled in when the code is 200. Here the content "x" was sent but stays blank
    // because the code is 500.
    QTest::newRow("other code") << QByteArray(R"({"code":500,"result":{"content":"x"}})") << "500|||";
    // A quoted "200" is read as 0 by the int rule, so it does not count as 200 and the content
    // stays blank too.
    QTest::newRow("code as text") << QByteArray(R"({"code":"200","result":{"content":"x"}})") << "0|||";
    QTest::newRow("texts of wrong type") << QByteArray(R"({"code":200,"result":{"content":1}})") << "200|||";
    QTest::newRow("array") << QByteArray("[]") << "0|||";
    QTest::newRow("not json") << QByteArray("<html>") << "none";
}

void TestReplyParsers::versionLog()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    const auto log = ReplyParsers::versionLog(body);
    // The three texts go into a single arg() call, which replaces their markers in one pass, so a
    // percent sign followed by a digit in the content is not taken for a marker.
    const QString got = log ? QStringLiteral("%1|%2|%3|%4").arg(log->code).arg(log->content, log->createdtime, log->id)
                            : QStringLiteral("none");
    QCOMPARE(got, expected);
}

void TestReplyParsers::hostileInput_data()
{
    QTest::addColumn<QByteArray>("body");
    // These two rows open levels without closing them, 100000 arrays and 5000 objects, to try
    // parsers that might recurse once per level.
    QTest::newRow("deep arrays") << QByteArray(100000, '[');
    QTest::newRow("deep objects") << QByteArray("{\"result\":").repeated(5000);
    QTest::newRow("nested result") << QByteArray("{\"result\":[[[[[[{\"result\":[]}]]]]]]}");
    // The length is given because the data contains zero bytes, at which the constructor would
    // otherwise stop. 14 bytes end right after the colon, so the body is also cut off.
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe{\"result\"\x00:[]}", 14);
    QTest::newRow("invalid utf-8 in string") << QByteArray("{\"result\":[{\"id\":\"\xc3\x28\"}]}");
    QTest::newRow("lone surrogate") << QByteArray("{\"result\":[{\"id\":\"\\ud800\"}]}");
}

// The results are dropped on purpose, and the calls include parsers with different return types. A
// parser added to the namespace needs a line here to be covered by these bodies.
void TestReplyParsers::hostileInput()
{
    QFETCH(QByteArray, body);
    // Nothing to compare: every parser must come back without crashing.
    ReplyParsers::softwareDetails(body);
    appPage(body);
    appList(body, ArchIds::Read, "g");
    adverts(body);
    recommendations(body);
    hotApps(body);
    categories(body);
    groups(body, true);
    comments(body);
    driverCategories(body);
    ReplyParsers::driverPage(body);
    drivers(body);
    ReplyParsers::feedbackCode(body);
    ReplyParsers::committedCommentStar(body);
    ReplyParsers::likeCount(body);
    ReplyParsers::versionLog(body);
    QVERIFY(true);
}

void TestReplyParsers::readsOnlyWhatAPageCanShow()
{
    // The input has to be longer than the limits it tests: 2000 and 10000 characters of text and
    // 601 images. If a limit is raised past these lengths, the size checks below fail until the
    // input grows with it.
    const QByteArray app = "{\"title\":\"" + QByteArray(2000, 't') + "\",\"description\":\""
        + QByteArray(10000, 'd') + "\",\"imgList\":[" + QByteArray("\"i\",").repeated(600) + "\"i\"]}";
    const auto details = ReplyParsers::softwareDetails("{\"result\":" + app + "}");
    QVERIFY(details);
    QCOMPARE(details->title.size(), ReplyParsers::kMaxTextChars);
    QCOMPARE(details->description.size(), ReplyParsers::kMaxLongTextChars);
    QCOMPARE(details->imgList.size(), ReplyParsers::kMaxRecords);

    // 701 elements are sent, and the list is cut at the record limit instead of being refused. The
    // first record shows that the beginning is what is kept.
    const QByteArray records = QByteArray("{\"id\":\"1\"},").repeated(700) + "{}";
    const auto list = ReplyParsers::appList("{\"result\":[" + records + "]}", ReplyParsers::ArchIds::Read);
    QVERIFY(list);
    QCOMPARE(list->size(), ReplyParsers::kMaxRecords);
    QCOMPARE(list->first().id, QStringLiteral("1"));
}

void TestReplyParsers::valueBudget_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("within");
    // Worked through with a budget of 5: three times "1," and a last 1 make four elements. The
    // object and the array count 2 and the three elements after the first count 3, which is
    // exactly 5. One more repetition gives 6 and is over.
    const int n = ReplyParsers::kMaxValues;
    // The outer object and array count as two values, each further element as one.
    QTest::newRow("at the budget") << "{\"result\":[" + QByteArray("1,").repeated(n - 2) + "1]}" << true;
    QTest::newRow("one beyond") << "{\"result\":[" + QByteArray("1,").repeated(n - 1) + "1]}" << false;
    // The string is full of commas and opening brackets and ends with an escaped quote before the
    // real one. A counter that took the escaped quote for the end of the string would lose track
    // of where it is.
    QTest::newRow("commas inside a string do not count")
        << "{\"result\":[\"" + QByteArray(",{[").repeated(n) + "\\\"\"]}" << true;
}

void TestReplyParsers::valueBudget()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, within);
    QCOMPARE(ReplyParsers::withinValueBudget(QString::fromUtf8(body)), within);
    // Set up after the direct call above, so the warning has to come from shapeOf(). Qt Test fails
    // the row if the expected message does not appear.
    if (!within)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("JSON values not read")));
    // The body beyond the budget is well-formed JSON and starts with an object, yet it must not be
    // reported as one.
    QCOMPARE(ReplyParsers::shapeOf(body) == Shape::Object, within);
}

ZZ_TEST_GUILESS_MAIN(TestReplyParsers)
#include "TestReplyParsers.moc"
