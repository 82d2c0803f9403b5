#pragma once

#include "client/server/serverrecords.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <optional>

// Turns the store server's reply bodies (UTF-8 JSON) into records. Every
// function is pure: bytes in, records out, no network, no signals, so the
// same code serves the REST client, the fuzz target and the benchmark.
//
// Rules shared by all parsers:
// - the payload stands under the top-level key "result";
// - a text member takes only a JSON string, anything else gives "";
// - a number member takes only a JSON number that is a whole number within
//   the 32-bit signed range, anything else gives 0;
// - a list that is missing or not an array is empty; a list element or a
//   "result" that is not an object reads as an empty object, so every array
//   element yields exactly one record, in array order.
// A list parser returns std::nullopt when the body is not JSON at all; a
// body that is JSON but not an object gives an empty result.
//
// A reply is read only for what a page can show (and parsed only when it is
// small enough to parse at once, see kMaxValues): a list (nested lists too)
// keeps its first kMaxRecords elements, a long text (a description, an
// update log, a comment) its first kMaxLongTextChars characters, every other
// text (a title, a name, an id, an address, a date) its first kMaxTextChars.
namespace ReplyParsers {

// A body of more JSON values (objects, arrays, members and elements) than
// this is not parsed at all and reads as a body that is not JSON: parsing
// costs time by the value, and a page's largest reply (kMaxRecords apps of
// about fifty members) holds about half as many.
const int kMaxValues = 60000;
const int kMaxRecords = 500;
const int kMaxTextChars = 1024;
const int kMaxLongTextChars = 8192;

// What a reply body is at its top level. A bare JSON value ("null", "3",
// "\"x\"") counts as JSON that is not an object.
enum class Shape { NotJson, NotObject, Object };
// Whether the text holds at most kMaxValues JSON values (a quick scan).
bool withinValueBudget(const QString &text);
Shape shapeOf(const QByteArray &body);

struct AppPage
{
    QVector<APPDETAILS> apps;
    APPSORTINFO pageInfo;
};

struct DriverPage
{
    QVector<DRIVERINFO> drivers;
    DRVSORTINFO pageInfo;
};

// Whether the list parser fills appDetails::archIds (the search reply does not).
enum class ArchIds { Skip, Read };

// ---- applications ----
// One application under "result" with its related apps, pictures and
// "updatedTime2"; nullopt unless the body is a JSON object.
std::optional<APPDETAILS> softwareDetails(const QByteArray &body);
// "result" → "records" plus the paging members "total", "size", "current", "pages".
std::optional<AppPage> appPage(const QByteArray &body);
// An array of applications under "result"; every record gets groupId.
std::optional<QVector<APPDETAILS>> appList(const QByteArray &body, ArchIds archIds,
                                           const QString &groupId = QString());

// ---- home page ----
std::optional<QVector<ADLISTS>> adverts(const QByteArray &body);
std::optional<QVector<APPRECOMMAND>> recommendations(const QByteArray &body);
std::optional<QVector<HOTAPPS>> hotApps(const QByteArray &body);

// ---- categories, groups, comments, drivers ----
std::optional<QVector<APPCATEGORY>> categories(const QByteArray &body);
// withIcons reads "icon" and "checkedIcon" (the custom-group reply only).
std::optional<QVector<APPGROUP>> groups(const QByteArray &body, bool withIcons);
// "result" → "records"; every comment carries "result" → "total".
std::optional<QVector<APPCOMMENT>> comments(const QByteArray &body);
std::optional<QVector<DRIVERCATEGORY>> driverCategories(const QByteArray &body);
std::optional<DriverPage> driverPage(const QByteArray &body);
std::optional<QVector<DRIVERINFO>> drivers(const QByteArray &body);

// ---- replies of the write requests ----
struct CodeReply
{
    bool isObject = false;
    int code = 0; // top-level "code"; 0 unless the body is an object
};
CodeReply topLevelCode(const QByteArray &body);
// The feedback answer: the top-level "code", 500 when the body is no object.
int feedbackCode(const QByteArray &body);
// The star score of a committed comment ("result" → "star"); nullopt unless
// the body is an object whose "result" is an object, i.e. the server
// acknowledged the comment.
std::optional<int> committedCommentStar(const QByteArray &body);
// "result" → "likeNum"; nullopt when the body is not JSON, 0 when no object.
std::optional<int> likeCount(const QByteArray &body);
// nullopt when the body is not JSON; the texts are read only for code 200.
std::optional<VERSIONLOG> versionLog(const QByteArray &body);

// Percent-decodes a comment text: "%XX" becomes one byte ("+" stays), the
// bytes are read as UTF-8 up to the first zero byte.
QString decodeCommentContent(const QString &content);

} // namespace ReplyParsers
