/*
 * Turns JSON reply bodies into typed records, with limits on text length, record count and the
 * number of JSON values. A body goes through parse(), which tells a top-level object from other
 * JSON and from text that is no JSON; the public functions then take "result" or "code" from the
 * object and fill records through small typed getters. A missing or mistyped member inside a
 * record does not fail the reply but reads as empty text, 0 or an empty list. An empty optional
 * therefore means the reply as a whole was unusable, while an empty list or zeroed page can come
 * from valid JSON without the expected content. The functions keep no state between calls, so they
 * can be called in any order.
 */
#include "client/server/replyparsers.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLatin1String>

#include <climits>

namespace ReplyParsers {

namespace {

// Gives text only for a JSON string: a number, null or missing member becomes an empty string and
// is not converted. The cap counts UTF-16 units, as QString does, and cuts longer text without
// reporting it.
QString cappedText(const QJsonValue &v, int maxChars)
{
    return v.isString() ? v.toString().left(maxChars) : QString();
}

QString textOf(const QJsonObject &o, const char *key)
{
    return cappedText(o.value(QLatin1String(key)), kMaxTextChars);
}

// For members that hold prose, such as descriptions and logs, which get the larger-text cap
// instead of the one in textOf().
QString longTextOf(const QJsonObject &o, const char *key)
{
    return cappedText(o.value(QLatin1String(key)), kMaxLongTextChars);
}

// The first kMaxRecords elements.
QJsonArray::const_iterator cappedEnd(const QJsonArray &array)
{
    // The iterator points into the caller's array, so that array must outlive the loop; callers
    // keep it in a named variable or a reference parameter for this reason.
    return array.constBegin() + qMin(array.size(), kMaxRecords);
}

// Accepts only a JSON number that is exactly an int: 3.0 gives 3, while 3.5, the string "3" and
// 3000000000 all give 0. Callers cannot tell a real 0 from a missing or unusable value.
int intOf(const QJsonValue &v)
{
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    // The negated comparison also rejects NaN.
    if (!(d >= double(INT_MIN) && d <= double(INT_MAX)))
        return 0;
    // The range check has to come first, because converting a double outside the range of int is
    // undefined behaviour. The cast drops any fraction, so comparing back exposes it: 3.5 becomes
    // 3, which differs from 3.5, and the result is 0.
    const int i = int(d);
    return double(i) == d ? i : 0;
}

int intOf(const QJsonObject &o, const char *key)
{
    return intOf(o.value(QLatin1String(key)));
}

// A missing member or one of another type gives an empty array, so callers can loop over the
// result without checking it.
QJsonArray arrayOf(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toArray();
}

// Gives an empty object for a missing or mistyped member; every getter applied to that object then
// returns its empty value.
QJsonObject objectOf(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toObject();
}

// At least the number of JSON values in the text, counted up to `limit`:
// every object, array, member or element adds a brace, a bracket or a comma
// outside strings.
template <typename Char>
int valuesUpTo(const Char *p, const Char *end, int limit)
{
    // For {"a":[1,2]} the brace, the bracket and the comma give 3. Nothing is validated here:
    // broken JSON is counted the same way and left for the parser to reject.
    int count = 0;
    bool inString = false;
    // Stops as soon as the count reaches limit + 1, so a huge text is not scanned to its end. The
    // result is thus exact up to the limit, and anything above it only means "too many".
    for (; p != end && count <= limit; ++p) {
        // Inside a string a backslash skips the next character, so an escaped quote does not end
        // the string and the commas after it stay uncounted. The check against the end keeps a
        // trailing backslash from moving p past it, where the loop would no longer stop.
        if (inString) {
            if (*p == '\\' && p + 1 != end)
                ++p;
            else if (*p == '"')
                inString = false;
        } else if (*p == '"') {
            inString = true;
        } else if (*p == ',' || *p == '{' || *p == '[') {
            ++count;
        }
    }
    return count;
}

// Parses the body; fills root only for a top-level object. Qt's parser takes
// only an object or an array at the top, so a bare value is recognised by
// parsing it as the single element of an array.
Shape parse(const QByteArray &body, QJsonObject *root)
{
    // Counted on the raw bytes before Qt builds a document, since the limit is meant to stop the
    // memory for all those values from being allocated. A body over the limit is reported as
    // NotJson, so callers handle it like an unreadable reply.
    if (valuesUpTo(body.constData(), body.constData() + body.size(), kMaxValues) > kMaxValues) {
        qWarning().noquote() << QStringLiteral("reply of more than %1 JSON values not read").arg(kMaxValues);
        return Shape::NotJson;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    // An array parses without error too, but it has no members to look up, so it counts as
    // NotObject and root stays untouched.
    if (error.error == QJsonParseError::NoError) {
        if (!doc.isObject())
            return Shape::NotObject;
        *root = doc.object();
        return Shape::Object;
    }
    QByteArray wrapped;
    wrapped.reserve(body.size() + 2);
    // A body of 5 becomes [5], an array of one element, and so is valid JSON. The size check below
    // is needed because an empty body becomes [] and 1,2 becomes [1,2]: both parse once wrapped,
    // yet neither is a single JSON value.
    wrapped.append('[').append(body).append(']');
    const QJsonDocument bare = QJsonDocument::fromJson(wrapped, &error);
    if (error.error == QJsonParseError::NoError && bare.array().size() == 1)
        return Shape::NotObject;
    return Shape::NotJson;
}

// The array under "result" of a top-level object; empty for anything else.
QJsonArray resultArray(Shape shape, const QJsonObject &root)
{
    // NotObject ends up here as an empty array, which is how a valid reply of the wrong shape
    // becomes an empty list instead of a failure.
    return shape == Shape::Object ? arrayOf(root, "result") : QJsonArray();
}

QJsonObject resultObject(Shape shape, const QJsonObject &root)
{
    return shape == Shape::Object ? objectOf(root, "result") : QJsonObject();
}

// Builds one record per element, in the order of the array, up to kMaxRecords. An element that is
// not an object is read as an empty one, so it still yields a record and later records keep their
// positions.
template <typename Record, typename Reader>
QVector<Record> readArray(const QJsonArray &array, Reader read)
{
    QVector<Record> list;
    list.reserve(qMin(array.size(), kMaxRecords));
    for (auto it = array.constBegin(); it != cappedEnd(array); ++it)
        list.append(read((*it).toObject()));
    return list;
}

// The members every application reply carries; the detail-only members and
// archIds are left to the callers.
APPDETAILS readApp(const QJsonObject &o)
{
    // Text members are capped before anything else happens to them. exceptionDesc can therefore
    // end up longer than kMaxLongTextChars, because each line feed grows into a tag after the cut.
    APPDETAILS a;
    a.auditor = textOf(o, "auditor");
    a.categoryId = textOf(o, "categoryId");
    a.categoryName = textOf(o, "categoryName");
    a.checkedTime = textOf(o, "checkedTime");
    a.cmd = textOf(o, "cmd");
    a.createdTime = intOf(o, "createdTime");
    a.cversion = textOf(o, "cversion");
    a.description = longTextOf(o, "description");
    a.downloadedCount = intOf(o, "downloadedCount");
    a.endescription = longTextOf(o, "endescription");
    a.enlanguage = textOf(o, "enlanguage");
    a.entitle = textOf(o, "entitle");
    a.id = textOf(o, "id");
    a.isPril = intOf(o, "isPril");
    a.isLocalSource = intOf(o, "isLocalSource");
    a.isSign = intOf(o, "isSign");
    a.isSys = intOf(o, "isSys");
    a.isUserCheck = intOf(o, "isUserCheck");
    a.language = textOf(o, "language");
    a.method = intOf(o, "method");
    a.origin = textOf(o, "origin");
    a.persenter = textOf(o, "persenter");
    a.prevDownloadedCount = textOf(o, "prevDownloadedCount");
    a.protocolAddress = textOf(o, "protocolAddress");
    a.protocolName = textOf(o, "protocolName");
    a.ratercount = textOf(o, "ratercount");
    a.score = intOf(o, "score");
    a.signDept = textOf(o, "signDept");
    a.size = intOf(o, "size");
    a.software = textOf(o, "software");
    a.star = intOf(o, "star");
    a.status = intOf(o, "status");
    a.title = textOf(o, "title");
    a.totalDownloadedCount = intOf(o, "totalDownloadedCount");
    a.totalUninstalledCount = textOf(o, "totalUninstalledCount");
    a.updateLog = longTextOf(o, "updateLog");
    a.updateLogTime = textOf(o, "updateLogTime");
    a.updownTime = intOf(o, "updownTime");
    a.verified = textOf(o, "verified");
    a.pelrandtundleVersion = textOf(o, "pelrandtundleVersion");
    a.iconPath = textOf(o, "iconPath");
    a.isException = intOf(o, "isException");
    // The notice is shown as rich text, where a line feed would be lost.
    a.exceptionDesc = longTextOf(o, "exceptionDesc").replace(QLatin1Char('\n'), QLatin1String("<br/>"));
    return a;
}

// "archIds" is either an array of architecture ids or a single id.
QVector<QString> readArchIds(const QJsonObject &o)
{
    // Array elements that are not strings are kept as empty ids, whereas an empty single id adds
    // nothing, so that form gives either no entry or exactly one.
    QVector<QString> ids;
    const QJsonValue v = o.value(QLatin1String("archIds"));
    if (v.isArray()) {
        const QJsonArray array = v.toArray();
        for (auto it = array.constBegin(); it != cappedEnd(array); ++it)
            ids.append(cappedText(*it, kMaxTextChars));
    } else if (v.isString() && !v.toString().isEmpty()) {
        ids.append(cappedText(v, kMaxTextChars));
    }
    return ids;
}

relatedApp readRelated(const QJsonObject &o)
{
    relatedApp r;
    r.id = textOf(o, "id");
    r.iconPath = textOf(o, "iconPath");
    r.title = textOf(o, "title");
    r.descripion = longTextOf(o, "descripion");
    r.software = textOf(o, "software");
    return r;
}

ADLISTS readAdvert(const QJsonObject &o)
{
    ADLISTS a;
    a.archId = textOf(o, "archId");
    // The reply holds a number but the record holds text, so a missing or unusable time reads as
    // "0" and not as an empty string.
    a.createdTime = QString::number(intOf(o, "createdTime"));
    a.id = textOf(o, "id");
    a.img = textOf(o, "img");
    a.orderno = intOf(o, "orderno");
    a.softwareId = textOf(o, "softwareId");
    a.softwareTitle = textOf(o, "softwareTitle");
    a.status = textOf(o, "status");
    return a;
}

APPRECOMMAND readRecommendation(const QJsonObject &o)
{
    APPRECOMMAND r;
    r.archId = textOf(o, "archId");
    r.createdTime = textOf(o, "createdTime");
    r.description = longTextOf(o, "description");
    r.id = textOf(o, "id");
    r.img = textOf(o, "img");
    r.softwareId = textOf(o, "softwareId");
    r.softwareTitle = textOf(o, "softwareTitle");
    r.type = textOf(o, "type");
    r.typeName = textOf(o, "typeName");
    return r;
}

HOTAPPS readHotApp(const QJsonObject &o)
{
    HOTAPPS h;
    h.archId = textOf(o, "archId");
    h.createdtime = textOf(o, "createdtime");
    h.description = longTextOf(o, "description");
    h.icon = textOf(o, "icon");
    h.id = textOf(o, "id");
    h.packageName = textOf(o, "packageName");
    h.orderno = intOf(o, "orderno");
    h.size = intOf(o, "size");
    h.softwareId = textOf(o, "softwareId");
    h.softwareTitle = textOf(o, "softwareTitle");
    h.star = textOf(o, "star");
    return h;
}

APPCATEGORY readCategory(const QJsonObject &o)
{
    APPCATEGORY c;
    c.createdTime = intOf(o, "createdTime");
    c.entitle = textOf(o, "entitle");
    c.id = textOf(o, "id");
    c.modifiedTime = intOf(o, "modifiedTime");
    c.path = textOf(o, "path");
    c.softwareID = intOf(o, "softwareID");
    c.title = textOf(o, "title");
    return c;
}

APPGROUP readGroup(const QJsonObject &o, bool withIcons)
{
    APPGROUP g;
    g.createdTime = intOf(o, "createdTime");
    g.description = longTextOf(o, "description");
    g.id = textOf(o, "id");
    g.image = textOf(o, "image");
    g.status = intOf(o, "status");
    g.title = textOf(o, "title");
    // Without withIcons both icon members keep whatever APPGROUP starts with, even if the reply
    // contains them.
    if (withIcons) {
        g.icon = textOf(o, "icon");
        g.checkedIcon = textOf(o, "checkedIcon");
    }
    return g;
}

APPCOMMENT readComment(const QJsonObject &o)
{
    APPCOMMENT c;
    c.commenttime = textOf(o, "commenttime");
    // The length cap applies to the percent-encoded text, before decoding, so a comment with many
    // escapes keeps fewer readable characters than the cap.
    c.content = decodeCommentContent(longTextOf(o, "content"));
    c.id = textOf(o, "id");
    c.ip = textOf(o, "ip");
    c.likeNum = intOf(o, "likeNum");
    c.softwareId = textOf(o, "softwareId");
    c.userId = textOf(o, "userId");
    c.username = textOf(o, "username");
    return c;
}

DRIVERCATEGORY readDriverCategory(const QJsonObject &o)
{
    DRIVERCATEGORY c;
    c.createdDate = textOf(o, "createdDate");
    c.description = longTextOf(o, "description");
    c.showSeq = textOf(o, "showSeq");
    c.id = textOf(o, "id");
    c.name = textOf(o, "name");
    return c;
}

DRIVERINFO readDriver(const QJsonObject &o)
{
    DRIVERINFO d;
    d.categoryId = intOf(o, "categoryId");
    d.categoryName = textOf(o, "categoryName");
    d.createDate = textOf(o, "createDate");
    d.descript = longTextOf(o, "descript");
    d.packageName = textOf(o, "packageName");
    d.id = textOf(o, "id");
    d.driveName = textOf(o, "driveName");
    d.iconPath = textOf(o, "iconPath");
    d.star = intOf(o, "star");
    d.size = intOf(o, "size");
    return d;
}

// Shared shape of the simple list replies: nullopt for a body that is not
// JSON, else one record per element of the "result" array.
template <typename Record, typename Reader>
std::optional<QVector<Record>> simpleList(const QByteArray &body, Reader read)
{
    // Only NotJson fails. An object without "result", or a top-level value that is no object,
    // gives an engaged optional holding an empty list, so callers must test the optional and the
    // list separately.
    QJsonObject root;
    const Shape shape = parse(body, &root);
    if (shape == Shape::NotJson)
        return std::nullopt;
    return readArray<Record>(resultArray(shape, root), read);
}

} // namespace

bool withinValueBudget(const QString &text)
{
    // Runs the same count as parse(), over UTF-16 units instead of bytes, so text already held as
    // a QString needs no conversion. It tests only the number of values, not whether the text is
    // valid JSON.
    const ushort *begin = text.utf16();
    return valuesUpTo(begin, begin + text.size(), kMaxValues) <= kMaxValues;
}

Shape shapeOf(const QByteArray &body)
{
    // The parsed object is thrown away; a caller that goes on to read the reply parses the body a
    // second time.
    QJsonObject root;
    return parse(body, &root);
}

QString decodeCommentContent(const QString &content)
{
    // Works on UTF-8 bytes because one character may be spread over several escapes: %C3%A9
    // becomes two bytes and then a single é. Characters that were never escaped pass through
    // unchanged, and so does a plus sign.
    QByteArray bytes = QByteArray::fromPercentEncoding(content.toUtf8(), '%');
    // The text ends at the first zero byte, which an escape can produce: a%20b%00c gives "a b".
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromUtf8(bytes);
}

std::optional<APPDETAILS> softwareDetails(const QByteArray &body)
{
    QJsonObject root;
    // Stricter than the list functions: valid JSON that is not an object fails here too. An object
    // without a usable "result" still succeeds, with its members read as empty.
    if (parse(body, &root) != Shape::Object)
        return std::nullopt;
    const QJsonObject o = objectOf(root, "result");
    APPDETAILS app = readApp(o);
    app.archIds = readArchIds(o);
    app.relatedList = readArray<relatedApp>(arrayOf(o, "relatedList"), readRelated);
    const QJsonArray images = arrayOf(o, "imgList");
    // Screenshots and other entries that are not strings stay in the list as empty strings, so the
    // positions match the reply up to the cap.
    for (auto it = images.constBegin(); it != cappedEnd(images); ++it)
        app.imgList.append(cappedText(*it, kMaxTextChars));
    app.updatedTime2 = textOf(o, "updatedTime2");
    return app;
}

std::optional<AppPage> appPage(const QByteArray &body)
{
    QJsonObject root;
    const Shape shape = parse(body, &root);
    if (shape == Shape::NotJson)
        return std::nullopt;
    const QJsonObject result = resultObject(shape, root);
    AppPage page;
    // These numbers are copied as the reply states them and are not checked against the records,
    // of which at most kMaxRecords are kept. Code using them must not assume they match the length
    // of the list.
    page.pageInfo.total = intOf(result, "total");
    page.pageInfo.size = intOf(result, "size");
    page.pageInfo.current = intOf(result, "current");
    page.pageInfo.pages = intOf(result, "pages");
    page.apps = readArray<APPDETAILS>(arrayOf(result, "records"), [](const QJsonObject &o) {
        APPDETAILS app = readApp(o);
        app.archIds = readArchIds(o);
        return app;
    });
    return page;
}

std::optional<QVector<APPDETAILS>> appList(const QByteArray &body, ArchIds archIds,
                                           const QString &groupId)
{
    // Capturing by reference is sound because simpleList() calls the lambda before it returns and
    // does not store it.
    return simpleList<APPDETAILS>(body, [&](const QJsonObject &o) {
        APPDETAILS app = readApp(o);
        if (archIds == ArchIds::Read)
            app.archIds = readArchIds(o);
        // The group comes from the caller, not from the reply, and marks every record so that
        // lists of several groups can be told apart later.
        app.groupId = groupId;
        return app;
    });
}

std::optional<QVector<ADLISTS>> adverts(const QByteArray &body)
{
    return simpleList<ADLISTS>(body, readAdvert);
}

std::optional<QVector<APPRECOMMAND>> recommendations(const QByteArray &body)
{
    return simpleList<APPRECOMMAND>(body, readRecommendation);
}

std::optional<QVector<HOTAPPS>> hotApps(const QByteArray &body)
{
    return simpleList<HOTAPPS>(body, readHotApp);
}

std::optional<QVector<APPCATEGORY>> categories(const QByteArray &body)
{
    return simpleList<APPCATEGORY>(body, readCategory);
}

std::optional<QVector<APPGROUP>> groups(const QByteArray &body, bool withIcons)
{
    return simpleList<APPGROUP>(body, [withIcons](const QJsonObject &o) {
        return readGroup(o, withIcons);
    });
}

std::optional<QVector<APPCOMMENT>> comments(const QByteArray &body)
{
    QJsonObject root;
    const Shape shape = parse(body, &root);
    if (shape == Shape::NotJson)
        return std::nullopt;
    const QJsonObject result = resultObject(shape, root);
    // The total stands beside the records in the reply, so it is read once and copied into every
    // comment. An empty list therefore carries no total.
    const int total = intOf(result, "total");
    return readArray<APPCOMMENT>(arrayOf(result, "records"), [total](const QJsonObject &o) {
        APPCOMMENT c = readComment(o);
        c.total = total;
        return c;
    });
}

std::optional<QVector<DRIVERCATEGORY>> driverCategories(const QByteArray &body)
{
    return simpleList<DRIVERCATEGORY>(body, readDriverCategory);
}

std::optional<DriverPage> driverPage(const QByteArray &body)
{
    // Follows the same steps as appPage(): only NotJson fails, and JSON without a usable "result"
    // gives a page with zero counts and no drivers.
    QJsonObject root;
    const Shape shape = parse(body, &root);
    if (shape == Shape::NotJson)
        return std::nullopt;
    const QJsonObject result = resultObject(shape, root);
    DriverPage page;
    page.pageInfo.total = intOf(result, "total");
    page.pageInfo.size = intOf(result, "size");
    page.pageInfo.current = intOf(result, "current");
    page.pageInfo.pages = intOf(result, "pages");
    page.drivers = readArray<DRIVERINFO>(arrayOf(result, "records"), readDriver);
    return page;
}

std::optional<QVector<DRIVERINFO>> drivers(const QByteArray &body)
{
    return simpleList<DRIVERINFO>(body, readDriver);
}

CodeReply topLevelCode(const QByteArray &body)
{
    QJsonObject root;
    CodeReply reply;
    // When isObject is false, code keeps the default from CodeReply and says nothing about the
    // reply, so check isObject first. An object without a numeric "code" gives 0.
    reply.isObject = parse(body, &root) == Shape::Object;
    if (reply.isObject)
        reply.code = intOf(root, "code");
    return reply;
}

int feedbackCode(const QByteArray &body)
{
    const CodeReply reply = topLevelCode(body);
    // A body that is no object is reported as 500, so callers deal with a single number. An object
    // that lacks "code" gives 0, not 500.
    return reply.isObject ? reply.code : 500;
}

std::optional<int> committedCommentStar(const QByteArray &body)
{
    QJsonObject root;
    if (parse(body, &root) != Shape::Object)
        return std::nullopt;
    // Looks at the raw value instead of using objectOf(), which would turn a missing "result" into
    // an empty object and make it look like a star of 0. Here 0 can only come from a result object
    // whose "star" is 0, missing or not an int.
    const QJsonValue result = root.value(QLatin1String("result"));
    if (!result.isObject())
        return std::nullopt;
    return intOf(result.toObject(), "star");
}

std::optional<int> likeCount(const QByteArray &body)
{
    QJsonObject root;
    const Shape shape = parse(body, &root);
    if (shape == Shape::NotJson)
        return std::nullopt;
    // Any valid JSON without a usable count gives 0; only a body that parse() rejects gives
    // nullopt.
    return intOf(resultObject(shape, root), "likeNum");
}

std::optional<VERSIONLOG> versionLog(const QByteArray &body)
{
    QJsonObject root;
    const Shape shape = parse(body, &root);
    if (shape == Shape::NotJson)
        return std::nullopt;
    VERSIONLOG log;
    // Valid JSON that is not an object returns the log with its default values, which keeps it
    // distinct from the nullopt of an unreadable body.
    if (shape != Shape::Object)
        return log;
    log.code = intOf(root, "code");
    // The code is passed on in every case, but the log text is read only on 200, so for any other
    // code the text members keep their defaults even if the reply has a "result".
    if (log.code == 200) {
        const QJsonObject result = objectOf(root, "result");
        log.content = longTextOf(result, "content");
        log.createdtime = textOf(result, "createdtime");
        log.id = textOf(result, "id");
    }
    return log;
}

} // namespace ReplyParsers
