/*
 * Checks the client Http_conn from both ends: the requests it sends, as a local sample server logs
 * them, and the signals and debug lines it gives for good, malformed, failed and late replies. The
 * table rows for requests, replies and failures name an entry of calls(), which holds the function
 * that sends the request and, as a rule, the handler that takes its reply. SignalRecorder turns
 * signals and debug lines into one ordered list of short texts, so an expectation is a plain
 * string list. The tests share one server and one configuration root, built in initTestCase();
 * faults and the request log are cleared before each row. Recording goes through process-wide
 * pointers, so one recorder can be active at a time.
 */
#include "client/server/httpconn.h"
#include "tests/support/testmain.h"

#include "client/server/sysinfo.h"
#include "tests/support/helddpkg.h"
#include "tests/support/requesttally.h"
#include "tests/support/sampleserver.h"
#include "tests/support/testenv.h"

#include <QtTest>
#include <QTcpServer>

#include <functional>
#include <memory>

// ---- recording signals and debug lines in the order they happen -----------

namespace {

// Where recordDebugLine() puts its lines; null while nothing records. It points into a
// SignalRecorder or at a local list, so it has to be cleared before that list goes away.
QStringList *g_events = nullptr;
// The handler that was installed before recording began. It gets the messages that are not
// recorded and is put back when recording ends.
QtMessageHandler g_previousHandler = nullptr;

// Takes debug messages alone. Warnings and worse go on to the previous handler, so they still show
// up in the test output and never disturb an expected list.
void recordDebugLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg && g_events) {
        // The prefix keeps log lines apart from signal markers, which start with "#". A line that
        // itself begins with "###" is stored as "log:###..." and cannot be taken for a marker.
        g_events->append(QStringLiteral("log:") + message);
        return;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// Makes a record without an id visible. A list element that was not a JSON object then shows as
// "-", so "[-,b]" tells that it kept its place, where "[,b]" would be easy to misread.
QString idOrDash(const QString &id)
{
    return id.isEmpty() ? QStringLiteral("-") : id;
}

// The caller has to name T, since a QVariant does not reveal its type at compile time. An empty
// list gives "[]", two records give for example "[ad1,ad2]".
template <typename T, typename F>
QString listSummary(const QVariant &v, F describe)
{
    QStringList items;
    // The list that value() returns is a temporary; the range-for keeps it alive for the whole
    // loop, so the reference to its elements is valid.
    for (const T &item : v.value<QVector<T>>())
        items << describe(item);
    return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
}

// Compares the exact type id instead of asking whether the value can be converted, so a record
// type cannot land in the branch of another one.
template <typename T>
bool holds(const QVariant &v)
{
    return v.userType() == qMetaTypeId<T>();
}

// A template because the paging records of software and drivers are separate types with the same
// four field names. Total 42, size 10, page 2 of 5 gives "42/10/2/5".
template <typename T>
QString pagingSummary(const T &p)
{
    return QStringLiteral("%1/%2/%3/%4").arg(p.total).arg(p.size).arg(p.current).arg(p.pages);
}

// One signal argument as a short text: ids for lists, the paging numbers in
// the order total/size/current/pages, plain values as they are.
QString summary(const QVariant &v)
{
    // Generic, so that one lambda serves the different record types that have an id field.
    auto byId = [](const auto &r) { return idOrDash(r.id); };
    if (holds<QVector<APPDETAILS>>(v))
        return listSummary<APPDETAILS>(v, [](const APPDETAILS &a) {
            // The group follows the id when there is one: "a@5". An element that was not an object
            // but was given the requested group shows as "-@5".
            return a.groupId.isEmpty() ? idOrDash(a.id) : idOrDash(a.id) + QLatin1Char('@') + a.groupId;
        });
    if (holds<APPDETAILS>(v)) {
        const APPDETAILS a = v.value<APPDETAILS>();
        // No dash here: an empty record shows as ":", which is what the replies without a usable
        // result expect.
        return a.id + QLatin1Char(':') + a.title;
    }
    if (holds<queryPageListByID>(v)) {
        const queryPageListByID q = v.value<queryPageListByID>();
        // The search text goes in last. Each arg() call replaces the lowest place marker left, so
        // a "%1" inside the search text would otherwise be filled in by a later call.
        return QStringLiteral("%1:%2:p%3:s%4:%5").arg(q.categoryId, q.orderWay).arg(q.pageNo).arg(q.pageSize).arg(q.searchName);
    }
    if (holds<APPSORTINFO>(v))
        return pagingSummary(v.value<APPSORTINFO>());
    if (holds<DRVSORTINFO>(v))
        return pagingSummary(v.value<DRVSORTINFO>());
    if (holds<QVector<ADLISTS>>(v))
        return listSummary<ADLISTS>(v, byId);
    if (holds<QVector<APPRECOMMAND>>(v))
        return listSummary<APPRECOMMAND>(v, byId);
    if (holds<QVector<HOTAPPS>>(v))
        return listSummary<HOTAPPS>(v, byId);
    if (holds<QVector<APPCATEGORY>>(v))
        return listSummary<APPCATEGORY>(v, byId);
    if (holds<QVector<DRIVERCATEGORY>>(v))
        return listSummary<DRIVERCATEGORY>(v, byId);
    if (holds<QVector<DRIVERINFO>>(v))
        return listSummary<DRIVERINFO>(v, byId);
    if (holds<QVector<APPGROUP>>(v))
        return listSummary<APPGROUP>(v, [](const APPGROUP &g) {
            // Both icon names appear as soon as icon is set. A group with nothing but a
            // checkedIcon shows as its plain id, so a row that expects "[g1]" for a reply with an
            // icon states that the handler leaves the icon out.
            return g.icon.isEmpty() ? idOrDash(g.id)
                                    : QStringLiteral("%1(%2|%3)").arg(g.id, g.icon, g.checkedIcon);
        });
    if (holds<QVector<APPCOMMENT>>(v))
        return listSummary<APPCOMMENT>(v, [](const APPCOMMENT &c) {
            // The total belongs to the whole list but is carried by every comment, hence
            // "c1:好+:57" and, for a comment without content, "c2::57".
            return QStringLiteral("%1:%2:%3").arg(c.id, c.content).arg(c.total);
        });
    if (holds<VERSIONLOG>(v)) {
        const VERSIONLOG l = v.value<VERSIONLOG>();
        // An empty log with code 0 gives "0|||": the separators stay, so it is visible which
        // fields are missing.
        return QStringLiteral("%1|%2|%3|%4").arg(l.code).arg(l.content, l.createdtime, l.id);
    }
    if (v.userType() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Numbers and texts end here. A record type without a branch above has no string form and
    // would come out as an empty text, so a signal with a new argument type needs its own branch.
    return v.toString();
}

// "*" matches any run of characters; everything else is literal.
bool wildcardMatch(const QString &pattern, const QString &text)
{
    // Splitting at the stars leaves the literal pieces. The pattern for a 404 gives two: the log
    // prefix with the opening quote (5 characters) and the rest from the closing quote on (7
    // characters), so a matching text has at least 12.
    const QStringList parts = pattern.split(QLatin1Char('*'));
    // Without a star there is one piece, and the text has to be equal to it.
    if (parts.size() == 1)
        return pattern == text;
    // The first and last pieces are tied to the ends of the text. Either may be empty, when the
    // pattern starts or ends with a star, and then it matches there anyway.
    if (!text.startsWith(parts.first()) || !text.endsWith(parts.last()))
        return false;
    // From here on, at is the first position not yet used up by a piece, so the middle pieces have
    // to follow one another without overlapping.
    int at = parts.first().size();
    for (int i = 1; i < parts.size() - 1; ++i) {
        // Taking the leftmost match is enough: it leaves the most text for the pieces still to
        // come.
        at = text.indexOf(parts[i], at);
        if (at < 0)
            return false;
        at += parts[i].size();
    }
    // The end piece must not share characters with what was matched before. For "ab*ba" and the
    // text "aba" both ends fit, but at is 2 and 3 - 2 is 1, so the result is false.
    return at <= text.size() - parts.last().size();
}

// Runs the event loop until the condition holds (in short steps, so a reply
// is noticed as soon as it is handled); false on a timeout.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    // The condition is tested before the clock, so one that already holds returns at once without
    // running the event loop, and one that becomes true during the last step still counts.
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // qWait() handles events while it waits. Client and recorder live in this thread, so a
        // plain sleep would keep the awaited reply from ever being handled.
        QTest::qWait(2);
    }
    return true;
}

} // namespace

// Records every signal of an object, in order, with a QSignalSpy per signal
// for the arguments; debug lines go into the same event list.
class SignalRecorder : public QObject
{
    Q_OBJECT
public:
    // Hooks up the signals the sender's own class declares: starting at methodOffset() leaves out
    // inherited ones such as destroyed(). The sender has to be the finished object, as its
    // metaObject() decides which class is looked at.
    explicit SignalRecorder(QObject *sender)
    {
        const QMetaObject *mo = sender->metaObject();
        // connect() with a QMetaMethod as the signal needs the slot as a QMetaMethod too, so it is
        // looked up by its signature. Renaming hit() without changing this text would leave an
        // invalid method and no events.
        const QMetaMethod hitSlot = metaObject()->method(metaObject()->indexOfSlot("hit()"));
        for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
            const QMetaMethod m = mo->method(i);
            // A signal with default arguments also has a cloned entry for each shorter form. One
            // emission would reach those too and be recorded more than once.
            if (m.methodType() != QMetaMethod::Signal || (m.attributes() & QMetaMethod::Cloned))
                continue;
            // The "2" is the mark that the SIGNAL() macro puts before a signature; QSignalSpy
            // accepts its signal in that form.
            m_spies[i] = std::make_shared<QSignalSpy>(sender, QByteArray("2" + m.methodSignature()).constData());
            m_names[i] = QString::fromLatin1(m.name());
            // The same slot serves all signals and finds out by itself which one called it, see
            // hit().
            connect(sender, m, this, hitSlot);
        }
        // Debug lines go to the same list that hit() appends to, which is what gives the order
        // between a log line and a signal.
        g_events = &m_events;
        g_previousHandler = qInstallMessageHandler(recordDebugLine);
    }
    ~SignalRecorder() override
    {
        // The handler goes back before the pointer is cleared. The recorder has to be destroyed
        // before any other recording starts, or the older handler would be put back in the middle
        // of it.
        qInstallMessageHandler(g_previousHandler);
        g_events = nullptr;
    }

    // Signals and debug lines together, for tests whose expected list holds both.
    int count() const { return m_events.size(); }
    // Signals alone, for waiting on expected signals without being misled by debug lines that come
    // before them.
    int signalCount() const
    {
        return int(std::count_if(m_events.cbegin(), m_events.cend(),
                                 [](const QString &e) { return e.startsWith(QLatin1Char('#')); }));
    }

    // The events so far, each signal as "name(arg;arg)", each debug line as
    // "log:text" (left out unless withLog).
    QStringList events(bool withLog) const
    {
        QStringList out;
        // How many emissions of each signal have been used so far. The nth marker of a signal
        // belongs to the nth entry of its spy: for "#7", "#9", "#7" the entries read are 7[0],
        // 9[0] and 7[1]. It starts afresh in each call, so the list can be asked for repeatedly.
        QMap<int, int> taken;
        for (const QString &e : m_events) {
            if (!e.startsWith(QLatin1Char('#'))) {
                if (withLog)
                    out << e;
                continue;
            }
            // The number after "#" is the method index, the key of both maps.
            const int index = e.mid(1).toInt();
            const QList<QVariant> args = m_spies[index]->at(taken[index]++);
            QStringList parts;
            for (const QVariant &a : args)
                parts << summary(a);
            out << m_names[index] + QLatin1Char('(') + parts.join(QLatin1Char(';')) + QLatin1Char(')');
        }
        return out;
    }

public slots:
    // Stores just the signal's index; the arguments are in the spy. senderSignalIndex() is valid
    // only while the slot runs as a direct call from the signal, so it cannot be put off. For a
    // signal with default arguments it gives the index of the full form, the one the constructor
    // registered.
    void hit() { m_events << QStringLiteral("#%1").arg(senderSignalIndex()); }

private:
    // Held by pointer because a QSignalSpy is a QObject and cannot be copied into the map. The
    // keys are method indexes of the sender's class.
    QMap<int, std::shared_ptr<QSignalSpy>> m_spies;
    QMap<int, QString> m_names;
    // The raw events in order: "#" and a method index for a signal, "log:" and the text for a
    // debug line. events() turns them into readable form.
    QStringList m_events;
};

// ---- what each request is called with --------------------------------------

namespace {

// Goes before Call::path both where the logged path is compared and where a fault is set, as the
// server works with the full path.
const QString kPrefix = QStringLiteral("/VAM_DudoDavuDevozu");

// The search text holds a plus sign and a blank on purpose. It has to go out as "a%2Bb%20c" and
// come back in the signal as "a+b c", which shows that encoding touches the request and not the
// query handed on.
queryPageListByID pageQuery(const QString &categoryId)
{
    queryPageListByID q;
    q.orderWay = QStringLiteral("star");
    q.categoryId = categoryId;
    q.pageNo = 2;
    q.pageSize = 10;
    q.searchName = QStringLiteral("a+b c");
    return q;
}

// Text outside ASCII, a plus sign and a blank, so the form body shows each of them encoded.
appComment sampleComment()
{
    appComment c;
    c.content = QStringLiteral("好 a+b");
    c.softwareId = QStringLiteral("42");
    c.userId = QStringLiteral("9");
    c.username = QStringLiteral("li lei");
    c.star = 8;
    return c;
}

// With a picture, its name carries a quote and a line break, which must
// not reach the part header as they are.
addFeedBack sampleFeedback(bool withPicture)
{
    addFeedBack f;
    f.contact = QStringLiteral("me@x.org");
    f.description = QStringLiteral("坏了 a+b");
    f.title = QStringLiteral("Bug & crash");
    f.type = QStringLiteral("2");
    if (withPicture) {
        // Four characters of this name are replaced in the part header: both quotes, the carriage
        // return and the line feed. The result is "shot _1___.png".
        f.attachmentName = QStringLiteral("shot \"1\"\r\n.png");
        // The length is given along with the data: one byte 0x89 followed by 17 characters. The
        // first byte is not valid UTF-8 by itself, so a detour through text would change it.
        f.attachmentData = QByteArray("\x89PNG picture bytes", 18);
    }
    return f;
}

// One request the tests can make, looked up by name in calls(). reply is null for entries that
// serve the request test alone. An unknown name gives an empty Call, which is why the tests check
// send before they use it.
struct Call
{
    QString path;                                          // below the REST prefix
    std::function<void(Http_conn *)> send;                 // the request
    std::function<void(Http_conn *, const QString &)> reply; // its success handler, fed directly
};

// The table is built anew on each call, and data rows refer to its keys. A reply function passes
// the handler the same extra arguments its request was made with, such as the type, the group or
// the page query, so a body fed directly gives the same signals as one that came from the server.
QMap<QString, Call> calls()
{
    // Captured by value below, since the functions are called long after these locals are gone.
    const QString five = QStringLiteral("5");
    const QString hot = QStringLiteral("hot");
    return {
        {"adverts", {"/software/advertise/queryAllList",
                     [](Http_conn *c) { c->httpAdQueryAllList(); },
                     [](Http_conn *c, const QString &t) { c->onAdvertsReply(t); }}},
        {"recommend1", {"/software/recommend/queryListByType",
                        [](Http_conn *c) { c->httpRecommandQueryTopNList("1", 3); },
                        [](Http_conn *c, const QString &t) { c->onRecommendReply(t, "1"); }}},
        {"recommend2", {"/software/recommend/queryListByType",
                        [](Http_conn *c) { c->httpRecommandQueryTopNList("2", 3); },
                        [](Http_conn *c, const QString &t) { c->onRecommendReply(t, "2"); }}},
        {"recommend3", {"/software/recommend/queryListByType",
                        [](Http_conn *c) { c->httpRecommandQueryTopNList("3", 3); },
                        [](Http_conn *c, const QString &t) { c->onRecommendReply(t, "3"); }}},
        {"hotTop6", {"/software/hotapp/queryTop6List",
                     [](Http_conn *c) { c->httpHotAppsQueryTop6List(); },
                     [](Http_conn *c, const QString &t) { c->onHotAppsTop6Reply(t); }}},
        {"hotAll", {"/software/hotapp/queryAllList",
                    [](Http_conn *c) { c->httpHotAppsQueryList(); },
                    [](Http_conn *c, const QString &t) { c->onHotAppsReply(t); }}},
        {"versionLog", {"/software/versionLog/getVersionLog",
                        [](Http_conn *c) { c->httpGetVersionLog("1.0.2+b1"); },
                        [](Http_conn *c, const QString &t) { c->onVersionLogReply(t); }}},
        {"softwareById", {"/software/getSoftwareById",
                          [](Http_conn *c) { c->httpGetSoftwareById("42"); },
                          [](Http_conn *c, const QString &t) { c->onSoftwareByIdReply(t); }}},
        {"pageList", {"/software/queryPageListByCategoryId",
                      [](Http_conn *c) { c->httpQueryPageListsByCategoryID(pageQuery("cat7")); },
                      [](Http_conn *c, const QString &t) { c->onPageListReply(t, pageQuery("cat7")); }}},
        {"pageListBlank", {"/software/queryPageListByCategoryId",
                           [](Http_conn *c) {
                               // Only the texts are left unset. The request still has to name each
                               // parameter, with nothing after the equals sign.
                               queryPageListByID blank; // null texts, as a page that set nothing
                               blank.pageNo = 1;
                               blank.pageSize = 10;
                               c->httpQueryPageListsByCategoryID(blank);
                           },
                           nullptr}},
        {"searchBlank", {"/software/searchSoftware",
                         [](Http_conn *c) { c->httpSearchSoftware(QString(), 10, 1); }, nullptr}},
        {"search3", {"/software/searchSoftware",
                     [](Http_conn *c) { c->httpSearchSoftware("a+b 中", 3, 1); },
                     [](Http_conn *c, const QString &t) { c->onSearchSoftwareReply(t, 3); }}},
        {"search10", {"/software/searchSoftware",
                      [](Http_conn *c) { c->httpSearchSoftware("x", 10, 1); },
                      [](Http_conn *c, const QString &t) { c->onSearchSoftwareReply(t, 10); }}},
        {"categories", {"/category/softwareCategory/queryAllList",
                        [](Http_conn *c) { c->httpCategoriesQueryAllList(); },
                        [](Http_conn *c, const QString &t) { c->onCategoriesReply(t); }}},
        {"groupList", {"/software/group/queryAllList",
                       [hot](Http_conn *c) { c->httpGroupQueryAllList(hot, "1"); },
                       [hot](Http_conn *c, const QString &t) { c->onGroupListReply(t, hot); }}},
        {"groupList2", {"/software/group/queryAllList",
                        [](Http_conn *c) { c->httpGroupQueryAllList2(); },
                        [](Http_conn *c, const QString &t) { c->onGroupList2Reply(t); }}},
        {"groupAllSoftware", {"/software/group/queryAllSoftwareListByGroupId",
                              [five](Http_conn *c) { c->httpQueryAllSoftwareListByGroupID(five); },
                              [five](Http_conn *c, const QString &t) { c->onGroupAllSoftwareReply(t, five); }}},
        {"groupById", {"/software/group/queryGroupById",
                       [five](Http_conn *c) { c->httpQueryGroupByID(five); },
                       [](Http_conn *c, const QString &t) { c->onGroupByIdReply(t); }}},
        {"top4", {"/software/group/queryTop4SoftwareListByGroupId",
                  [five](Http_conn *c) { c->httpQueryTop4SoftwareList(five); },
                  [](Http_conn *c, const QString &t) { c->onTop4SoftwareReply(t); }}},
        {"groupTopN", {"/software/group/querySoftwareListByGroupId",
                       [five, hot](Http_conn *c) { c->httpGroupQueryTopNSoftwareListByGroupId(five, hot, 6); },
                       [five, hot](Http_conn *c, const QString &t) { c->onGroupTopNSoftwareReply(t, five, hot); }}},
        {"groupTop6_2", {"/software/group/queryTop6SoftwareListByGroupId",
                         [five](Http_conn *c) { c->httpGroupQueryTop6SoftwareListByGroupId2(five); },
                         [five](Http_conn *c, const QString &t) { c->onGroupTop6Software2Reply(t, five); }}},
        {"feedbackForm", {"/software/feedback/add",
                          [](Http_conn *c) { c->httpAddFeedback(sampleFeedback(false)); },
                          [](Http_conn *c, const QString &t) { c->onAddFeedbackReply(t, true); }}},
        {"feedbackUpload", {"/software/feedback/add",
                            [](Http_conn *c) { c->httpAddFeedback(sampleFeedback(true)); },
                            [](Http_conn *c, const QString &t) { c->onAddFeedbackReply(t, false); }}},
        {"addComment", {"/software/comment/add",
                        [](Http_conn *c) { c->httpAddComment(sampleComment()); },
                        [](Http_conn *c, const QString &t) { c->onAddCommentReply(t); }}},
        {"comments", {"/software/comment/getCommentsBySoftwareId",
                      [](Http_conn *c) { c->httpGetCommentsBySoftwareId("42", 1, 2, 10); },
                      [](Http_conn *c, const QString &t) { c->onCommentsReply(t); }}},
        {"like", {"/software/comment/updateLikeNum",
                  [](Http_conn *c) { c->httpUpdateLikeNume("c1"); },
                  [](Http_conn *c, const QString &t) { c->onUpdateLikeNumReply(t, "c1"); }}},
        {"downloadCount", {"/software/updateDownloadCount",
                           [](Http_conn *c) { c->httpUpdateDownloadCount("42"); },
                           [](Http_conn *c, const QString &t) { c->onDownloadCountReply(t); }}},
        {"drvDownloadCount", {"/drive/driveInfo/updateDownloadCount",
                              [](Http_conn *c) { c->httpUpdateDrvDownloadCount("d1"); },
                              [](Http_conn *c, const QString &t) { c->onDownloadCountReply(t); }}},
        {"drvCategories", {"/drive/driveCategory/queryAllList",
                           [](Http_conn *c) { c->httpDrvCategoriesQueryAllList(); },
                           [](Http_conn *c, const QString &t) { c->onDrvCategoriesReply(t); }}},
        {"drvPageList", {"/drive/driveInfo/queryPageListByCategoryId",
                         [](Http_conn *c) { c->httpQueryDrvPageListsByCategoryID(pageQuery("9")); },
                         [](Http_conn *c, const QString &t) { c->onDrvPageListReply(t, pageQuery("9")); }}},
        {"searchDriver", {"/drive/driveInfo/searchDrive",
                          [](Http_conn *c) { c->httpSearchDriver("hp & co", "star", 10, 1); },
                          [](Http_conn *c, const QString &t) { c->onSearchDriverReply(t); }}},
        {"userInfo", {"/software/causer/getUserInfo",
                      [](Http_conn *c) { c->getUserInfo("sekrit-token"); },
                      [](Http_conn *c, const QString &t) { c->onUserInfoReply(t); }}},
        {"syncHistory", {"/user/installHistory/getInstallData",
                         [](Http_conn *c) { c->syncAppHistory("[{\"a\":1}]"); },
                         [](Http_conn *c, const QString &t) { c->onSyncAppHistoryReply(t); }}},
        {"customGroups", {"/software/group/queryDynamicGroup",
                          [](Http_conn *c) { c->httpQueryCustomGroupList(); },
                          [](Http_conn *c, const QString &t) { c->onCustomGroupListReply(t); }}},
    };
}

// Header names do not depend on case in HTTP, so the lookup ignores it. A missing header and an
// empty one both give an empty value; hasHeader() tells them apart.
QByteArray headerValue(const QJsonObject &headers, const QString &name)
{
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value().toString().toUtf8();
    }
    return QByteArray();
}

// Needed where a header may rightly be empty, or must not be sent at all.
bool hasHeader(const QJsonObject &headers, const QString &name)
{
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

// How a reply reaches the handler in the handler table.
enum class Route {
    Served,   // the sample server answers with the crafted body
    Knob,     // the sample server's fault knob ("nonjson", "[]", "null", "{}")
    Direct,   // the body is fed to the handler without a request
};
// Lets a Route be stored in a QVariant, which the test table needs for its column and QFETCH for
// reading it back.
Q_DECLARE_METATYPE(Route)

class TestHttpConn : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these by name: initTestCase() runs once at the start, init() before each test
    // function and each row of its table, cleanupTestCase() once at the end.
    void initTestCase();
    void init();
    void cleanupTestCase();

    // A slot ending in "_data" fills the table for the slot of the same name without the ending,
    // which then runs once per row.
    void requests_data();
    void requests();
    void feedbackWithAttachment();
    void commonHeaders();
    void encodeParam_data();
    void encodeParam();

    void replies_data();
    void replies();
    void debugLines_data();
    void debugLines();

    void failures_data();
    void failures();
    void destroyedBeforeReply_data();
    void destroyedBeforeReply();

    void requestsWaitForSlowDpkg();

private:
    QJsonObject waitForRequest();
    std::unique_ptr<Http_conn> connToClosedPort();

    // The server's configuration is written below this root, so the root is made first and removed
    // last.
    std::unique_ptr<TestEnv::TempRoot> m_root;
    std::unique_ptr<SampleServer> m_server;
    // Whether this process runs with a customisation text and both system versions. Expectations
    // about headers depend on it.
    bool m_withCustom = true;
};

void TestHttpConn::initTestCase()
{
    registerServerRecordTypes();
    // QSignalSpy looks argument types up by the names in the signal
    // signatures, references included.
    qRegisterMetaType<QVector<APPDETAILS>>("QVector<APPDETAILS>&");
    // Registering a type again under another name adds an alias with the same type id, so
    // holds<APPDETAILS>() still recognises an argument that a signal declares as a reference.
    qRegisterMetaType<APPDETAILS>("APPDETAILS&");
    qRegisterMetaType<QVector<APPRECOMMAND>>("QVector<APPRECOMMAND>&");
    qRegisterMetaType<QVector<APPCATEGORY>>("QVector<APPCATEGORY>&");
    qRegisterMetaType<QVector<APPGROUP>>("QVector<APPGROUP>&");
    qRegisterMetaType<QVector<APPCOMMENT>>("QVector<APPCOMMENT>&");
    qRegisterMetaType<QVector<DRIVERCATEGORY>>("QVector<DRIVERCATEGORY>&");
    qRegisterMetaType<QVector<DRIVERINFO>>("QVector<DRIVERINFO>&");

    // The header values are kept per process, so one process sees either a
    // customisation text and both system versions or none of them; the second
    // ctest entry runs without.
    m_withCustom = qEnvironmentVariableIsEmpty("ZZ_HTTPCONN_NO_CUSTOM");
    // The root and its files come before any client makes a request: the system facts are kept
    // once gathered, so a file written later would not change the headers.
    m_root = std::make_unique<TestEnv::TempRoot>();
    QVERIFY(m_root->isValid());
    if (m_withCustom) {
        // VERSION has to come out as the header systemVersion ("20") and MINOR_VERSION as
        // minorVersion ("3"), both without their quotes.
        QVERIFY(m_root->writeFile("/etc/os-release",
                                  "NAME=\"Test OS\"\nVERSION=\"20\"\nMINOR_VERSION=\"3\"\n"));
        // The comment line and the blanks around the equals sign are part of the test; the header
        // custom has to be just "site-a".
        QVERIFY(m_root->writeFile("/etc/zeb/info", "# site\nCUSTOM_INFO = \"site-a\"\n"));
    } else {
        // A release file without either version: both version headers then go out empty, and no
        // custom header is sent.
        QVERIFY(m_root->writeFile("/etc/os-release", "NAME=\"Test OS\"\n"));
    }

    m_server = std::make_unique<SampleServer>(QStringList{QStringLiteral("--no-repo")});
    QVERIFY(m_server->start());
    // A client reads its base URL when it is built, so this file has to be in place before the
    // first Http_conn.
    QVERIFY(m_server->writeServerConfig(m_root->appDir()));
}

void TestHttpConn::init()
{
    // A fault left over from the row before would change this row's reply, and an old log entry
    // would be taken for this row's request by waitForRequest().
    m_server->clearFaults();
    m_server->clearLog();
}

void TestHttpConn::cleanupTestCase()
{
    // Taken down in the reverse order of building, so the server goes while the root still exists.
    m_server.reset();
    m_root.reset();
}

// Gives the first request in the server's log, so the log has to be empty before the request is
// sent. After ten seconds without one it returns an empty object, which then fails the caller's
// comparison.
QJsonObject TestHttpConn::waitForRequest()
{
    QJsonArray log;
    QElapsedTimer timer;
    timer.start();
    while (log.isEmpty() && timer.elapsed() < 10000) {
        // The wait also runs the event loop, without which the client would not get its request
        // out.
        QTest::qWait(5);
        log = m_server->requestLog();
    }
    return log.isEmpty() ? QJsonObject() : log.first().toObject();
}

// Builds a client whose requests are refused. Listening for a moment lets the system pick a free
// port; after close() nothing answers there. Returns null when not even that listening worked.
std::unique_ptr<Http_conn> TestHttpConn::connToClosedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return nullptr;
    // Read before close(), as a server that no longer listens reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();
    // Point the configuration at the closed port only while the connection
    // is built (it reads its base URL then), and restore it through the same
    // QSettings: QSettings caches files per process, and a file swapped
    // behind its back within the same second can read as unchanged.
    const QString ini = m_root->appDir() + QStringLiteral("/ServerConfig.ini");
    QSettings settings(ini, QSettings::IniFormat);
    const QString key = QStringLiteral("ServerConfig1/baseUrl");
    const QVariant original = settings.value(key);
    settings.setValue(key, QStringLiteral("http://127.0.0.1:%1").arg(port));
    settings.sync();
    // The client keeps the address it read here, so putting the old value back right after does
    // not affect it, while clients built later reach the sample server again.
    auto conn = std::make_unique<Http_conn>();
    settings.setValue(key, original);
    settings.sync();
    return conn;
}

// ---- requests ---------------------------------------------------------------

void TestHttpConn::requests_data()
{
    // The expected query is compared as raw text, so the order of the parameters and the exact
    // form of the encoding count, not just the decoded values.
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("query"); // raw query of a GET, raw body of a POST or PUT

    QTest::newRow("adverts") << "adverts" << "GET" << "";
    // The "&" in the title has to become %26, or the server would read "Bug " as the title and "
    // crash" as the next field.
    QTest::newRow("feedback form") << "feedbackForm" << "POST"
        << "contact=me%40x.org&description=%E5%9D%8F%E4%BA%86%20a%2Bb&title=Bug%20%26%20crash&type=2";
    QTest::newRow("recommendations") << "recommend1" << "GET" << "type=1&pageSize=3";
    QTest::newRow("hot apps top 6") << "hotTop6" << "GET" << "";
    QTest::newRow("hot apps") << "hotAll" << "GET" << "";
    QTest::newRow("version log") << "versionLog" << "GET" << "version=1.0.2%2Bb1";
    QTest::newRow("software by id") << "softwareById" << "GET" << "id=42";
    // The page lists pass the search text to the builder as it is; the
    // builder sends a plus sign as %2B so that it is not read as a blank.
    QTest::newRow("page list") << "pageList" << "GET"
        << "categoryId=cat7&orderWay=star&pageNo=2&pageSize=10&searchName=a%2Bb%20c";
    QTest::newRow("search") << "search3" << "GET" << "pageSize=3&searchName=a%2Bb%20%E4%B8%AD&pageNo=1";
    QTest::newRow("page list, empty texts") << "pageListBlank" << "GET"
        << "categoryId=&orderWay=&pageNo=1&pageSize=10&searchName=";
    QTest::newRow("search, empty text") << "searchBlank" << "GET" << "pageSize=10&searchName=&pageNo=1";
    QTest::newRow("categories") << "categories" << "GET" << "";
    QTest::newRow("group list") << "groupList" << "GET" << "type=hot&isIndexShow=1";
    QTest::newRow("group list 2") << "groupList2" << "GET" << "type=2";
    QTest::newRow("group software") << "groupAllSoftware" << "GET" << "groupId=5";
    QTest::newRow("group by id") << "groupById" << "GET" << "id=5";
    // The group's software is asked for by groupId, the group itself in the row above by id.
    QTest::newRow("top 4") << "top4" << "GET" << "groupId=5";
    QTest::newRow("top n") << "groupTopN" << "GET" << "groupId=5&pageSize=6";
    QTest::newRow("top 6 of a group") << "groupTop6_2" << "GET" << "groupId=5";
    QTest::newRow("add comment") << "addComment" << "POST"
        << "content=%E5%A5%BD%20a%2Bb&softwareId=42&userId=9&username=li%20lei&star=8";
    QTest::newRow("comments") << "comments" << "GET" << "orderWay=1&pageNo=2&pageSize=10&softwareId=42";
    QTest::newRow("like") << "like" << "GET" << "id=c1";
    // A PUT carries its parameter in the body as a form and leaves the query empty, like the POST
    // rows.
    QTest::newRow("download count") << "downloadCount" << "PUT" << "softwareId=42";
    QTest::newRow("driver categories") << "drvCategories" << "GET" << "";
    QTest::newRow("driver page list") << "drvPageList" << "GET"
        << "categoryId=9&orderWay=star&pageNo=2&pageSize=10&searchName=a%2Bb%20c";
    QTest::newRow("search driver") << "searchDriver" << "GET" << "pageSize=10&searchName=hp%20%26%20co&orderWay=star&pageNo=1";
    QTest::newRow("driver download count") << "drvDownloadCount" << "PUT" << "driveId=d1";
    QTest::newRow("user info") << "userInfo" << "GET" << "token=sekrit-token";
    // The text sent is [{"a":1}]. In this body the brackets and the colon stay as they are, and
    // only the braces and the quotes are encoded.
    QTest::newRow("install history") << "syncHistory" << "POST" << "installData=[%7B%22a%22:1%7D]";
    QTest::newRow("custom groups") << "customGroups" << "GET" << "";
}

void TestHttpConn::requests()
{
    QFETCH(QString, call);
    QFETCH(QString, method);
    QFETCH(QString, query);
    const Call c = calls().value(call);
    // A misspelled name in the table gives an empty function; calling that would throw instead of
    // failing the row.
    QVERIFY(c.send);
    {
        // The client lives in this block only. The request is all that is checked, so the reply is
        // not waited for.
        Http_conn conn;
        c.send(&conn);
        const QJsonObject request = waitForRequest();
        QCOMPARE(request.value("method").toString(), method);
        QCOMPARE(request.value("path").toString(), kPrefix + c.path);
        // The log holds the body as Base64, which keeps bytes that are not text intact inside
        // JSON.
        const QByteArray body = QByteArray::fromBase64(request.value("body").toString().toLatin1());
        const QJsonObject headers = request.value("headers").toObject();
        // Parameters belong to one place: the query for a GET, the body otherwise. The other place
        // has to be empty, so a parameter sent twice fails too.
        if (method == QLatin1String("GET")) {
            QCOMPARE(request.value("query").toString(), query);
            QVERIFY(body.isEmpty());
        } else {
            QVERIFY(request.value("query").toString().isEmpty());
            QCOMPARE(QString::fromUtf8(body), query);
            QCOMPARE(headerValue(headers, "Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        }
        QCOMPARE(headerValue(headers, "supportExceptionApp"), QByteArray("1"));
        // Present or absent as a whole: without a customisation text the header must not go out
        // even empty.
        QCOMPARE(hasHeader(headers, "custom"), m_withCustom);
    }
}

void TestHttpConn::feedbackWithAttachment()
{
    Http_conn conn;
    calls().value("feedbackUpload").send(&conn);
    const QJsonObject request = waitForRequest();
    QCOMPARE(request.value("method").toString(), QStringLiteral("POST"));
    QCOMPARE(request.value("path").toString(), kPrefix + "/software/feedback/add");
    QVERIFY(request.value("query").toString().isEmpty());
    const QJsonObject headers = request.value("headers").toObject();
    QVERIFY(headerValue(headers, "Content-Type").startsWith("multipart/form-data; boundary="));
    QCOMPARE(headerValue(headers, "supportExceptionApp"), QByteArray("1"));

    // The texts go unencoded, in order, then the picture's bytes as "file"
    // under its base name, made safe for the header.
    const QByteArray body = QByteArray::fromBase64(request.value("body").toString().toLatin1());
    // Each entry starts at the field name and ends with the line break after the value, so a
    // shortened or lengthened value fails. The picture's bytes have to arrive unchanged, including
    // the first one, which is not valid UTF-8.
    const QList<QByteArray> parts = {
        "name=\"contact\"\r\n\r\nme@x.org\r\n",
        "name=\"description\"\r\n\r\n" + QStringLiteral("坏了 a+b").toUtf8() + "\r\n",
        "name=\"title\"\r\n\r\nBug & crash\r\n",
        "name=\"type\"\r\n\r\n2\r\n",
        "name=\"file\"; filename=\"shot _1___.png\"\r\n\r\n\x89PNG picture bytes\r\n",
    };
    // Every search starts after the part found before, so parts in the wrong order fail.
    // Boundaries and other header lines in between are not compared.
    int at = 0;
    for (const QByteArray &part : parts) {
        const int found = body.indexOf(part, at);
        QVERIFY2(found >= 0, part.constData());
        at = found + part.size();
    }
}

void TestHttpConn::commonHeaders()
{
    Http_conn conn;
    conn.httpGetSoftwareById(QStringLiteral("42"));
    const QJsonObject headers = waitForRequest().value("headers").toObject();
    QCOMPARE(headerValue(headers, "arch"), getArch().toUtf8());
    // The comparison above would also hold for two empty texts, so the architecture has to be
    // known as well.
    QVERIFY(!getArch().isEmpty());
    // An unknown fact still goes out, as an empty header.
    for (const char *name : {"systemVersion", "minorVersion"})
        QVERIFY2(hasHeader(headers, name), name);
    QCOMPARE(headerValue(headers, "systemVersion"), m_withCustom ? QByteArray("20") : QByteArray());
    QCOMPARE(headerValue(headers, "minorVersion"), m_withCustom ? QByteArray("3") : QByteArray());
    // Presence is checked by itself because headerValue() gives an empty value for a missing
    // header, which would equal an empty version.
    QVERIFY(hasHeader(headers, "tundleVersion"));
    QCOMPARE(headerValue(headers, "tundleVersion"), getTundleVersion().toUtf8());
    // The value is percent-encoded as a whole: %3A is the colon after the first key.
    QVERIFY(headerValue(headers, "hardwareInfo").startsWith("gpu-vendor%3A"));
    QCOMPARE(headerValue(headers, "supportExceptionApp"), QByteArray("1"));
    if (m_withCustom)
        QCOMPARE(headerValue(headers, "custom"), QByteArray("site-a"));
    else
        QVERIFY(!hasHeader(headers, "custom"));
}

void TestHttpConn::encodeParam_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("unreserved") << "AZaz09-._~" << "AZaz09-._~";
    QTest::newRow("plus and blank") << "a+b c" << "a%2Bb%20c";
    // These have a meaning of their own in a URL. The percent sign is among them, so a text that
    // already looks encoded is encoded once more rather than passed through.
    QTest::newRow("delimiters") << "&=?#/%" << "%26%3D%3F%23%2F%25";
    // Encoded byte by byte in UTF-8: this one character has three bytes, so it becomes three
    // percent groups.
    QTest::newRow("chinese") << "中" << "%E4%B8%AD";
    QTest::newRow("empty") << "" << "";
}

void TestHttpConn::encodeParam()
{
    QFETCH(QString, value);
    QFETCH(QString, encoded);
    // A static method, so no client and no server take part.
    QCOMPARE(Http_conn::encodeParam(value), encoded);
}

// ---- replies ----------------------------------------------------------------

void TestHttpConn::replies_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<Route>("route");
    QTest::addColumn<QByteArray>("body"); // the knob's name for Route::Knob
    QTest::addColumn<QStringList>("expected");

    // A good reply served by the sample server, then the four malformed
    // bodies of its knobs: not JSON, "[]", "null", "{}".
    auto rows = [](const char *call, const QByteArray &good, const QStringList &onGood,
                   const QStringList &onNonJson, const QStringList &onArray,
                   const QStringList &onEmptyObject) {
        // Adds five rows per call. "[]" and "null" share one expectation, as both are valid JSON
        // without being an object; "{}" has its own, since some handlers treat an object without
        // fields differently.
        QTest::addRow("%s good", call) << call << Route::Served << good << onGood;
        QTest::addRow("%s not json", call) << call << Route::Knob << QByteArray("nonjson") << onNonJson;
        QTest::addRow("%s []", call) << call << Route::Knob << QByteArray("[]") << onArray;
        QTest::addRow("%s null", call) << call << Route::Knob << QByteArray("null") << onArray;
        QTest::addRow("%s {}", call) << call << Route::Knob << QByteArray("{}") << onEmptyObject;
    };
    // Adds one row for a body that goes straight to the handler, for shapes the knobs do not
    // offer.
    auto direct = [](const char *call, const char *name, const QByteArray &body, const QStringList &expected) {
        QTest::addRow("%s %s", call, name) << call << Route::Direct << body << expected;
    };
    const QStringList none;
    // The first record brings a group of its own, "x". Handlers that were asked for a group have
    // to overwrite it, giving "a@5"; the top 4 handler leaves the group out, giving "a".
    const QByteArray twoApps = R"({"code":200,"result":[{"id":"a","groupId":"x"},{"id":"b"}]})";
    // The number in the middle has to turn into an empty record and not be dropped, so three
    // elements come out.
    const QByteArray oddApps = R"({"result":[{"id":"a"},7,{"id":"b"}]})";
    const QByteArray appsNotArray = R"({"result":{"id":"a"}})";

    // The adverts signal comes even for a body that is not JSON, with an empty list. Many calls
    // below expect no signal at all in that case, so the two kinds of handler cannot be treated
    // alike.
    rows("adverts", R"({"result":[{"id":"ad1"},{"id":"ad2"}]})", {"sigAdQueryAllListFinished([ad1,ad2])"},
         {"sigAdQueryAllListFinished([])"}, {"sigAdQueryAllListFinished([])"}, {"sigAdQueryAllListFinished([])"});
    direct("adverts", "element not an object", R"({"result":[1,{"id":"b"}]})", {"sigAdQueryAllListFinished([-,b])"});
    direct("adverts", "result not an array", R"({"result":{"id":"b"}})", {"sigAdQueryAllListFinished([])"});

    // The record says type 2 while type 1 was asked for. The signal follows the type of the
    // request, not that of the record.
    rows("recommend1", R"({"result":[{"id":"r1","type":"2"}]})",
         {"sigRecommandQueryTop3ListByTypeFinished1([r1])", "getDataResult(true)"}, none,
         {"sigRecommandQueryTop3ListByTypeFinished1([])", "getDataResult(true)"},
         {"sigRecommandQueryTop3ListByTypeFinished1([])", "getDataResult(true)"});
    rows("recommend2", R"({"result":[{"id":"r1","type":"1"},{"id":"r2","type":"1"}]})",
         {"sigRecommandQueryTop3ListByTypeFinished2([r1,r2])", "getDataResult(true)"}, none,
         {"sigRecommandQueryTop3ListByTypeFinished2([])", "getDataResult(true)"},
         {"sigRecommandQueryTop3ListByTypeFinished2([])", "getDataResult(true)"});
    // A type other than 1 and 2 has no list signal; the handler reports just that data arrived.
    direct("recommend3", "other type", R"({"result":[{"id":"r1"}]})", {"getDataResult(true)"});
    direct("recommend3", "not json", "<html>", none);
    direct("recommend1", "element not an object", R"({"result":["x"]})",
           {"sigRecommandQueryTop3ListByTypeFinished1([-])", "getDataResult(true)"});

    rows("hotTop6", R"({"result":[{"id":"h1"}]})", {"sigHotAppQueryTop6LisFinished([h1])"}, none,
         {"sigHotAppQueryTop6LisFinished([])"}, {"sigHotAppQueryTop6LisFinished([])"});
    rows("hotAll", R"({"result":[{"id":"h1"},{"id":"h2"}]})", {"sigHotAppQueryFinished([h1,h2])"}, none,
         {"sigHotAppQueryFinished([])"}, {"sigHotAppQueryFinished([])"});
    direct("hotAll", "result not an array", R"({"result":"h1"})", {"sigHotAppQueryFinished([])"});

    rows("versionLog", R"({"code":200,"result":{"content":"x","createdtime":"t","id":"7"}})",
         {"sigGetVersionLogFinished(200|x|t|7)"}, none, {"sigGetVersionLogFinished(0|||)"},
         {"sigGetVersionLogFinished(0|||)"});
    // With a code other than 200 the code is handed on but the content is dropped, although the
    // reply has one.
    direct("versionLog", "no update", R"({"code":500,"result":{"content":"x"}})", {"sigGetVersionLogFinished(500|||)"});
    // A code written as text reads as 0, not as 200, so the content is dropped here as well.
    direct("versionLog", "code as text", R"({"code":"200","result":{"content":"x"}})", {"sigGetVersionLogFinished(0|||)"});

    // The one call here where "[]" and "null" give no signal while "{}" gives an empty record and
    // a success.
    rows("softwareById", R"({"code":200,"result":{"id":"42","title":"Editor"}})",
         {"sigGetSoftwareByIdFinished(42:Editor)", "getDataResult(true)"}, none, none,
         {"sigGetSoftwareByIdFinished(:)", "getDataResult(true)"});
    direct("softwareById", "result not an object", R"({"result":[{"id":"42"}]})",
           {"sigGetSoftwareByIdFinished(:)", "getDataResult(true)"});
    // A field of the wrong type becomes empty by itself; the id next to it is kept.
    direct("softwareById", "title not a text", R"({"result":{"id":"42","title":5}})",
           {"sigGetSoftwareByIdFinished(42:)", "getDataResult(true)"});

    rows("pageList", R"({"result":{"pages":5,"total":42,"size":10,"current":2,"records":[{"id":"A"},{"id":"B"}]}})",
         {"sigQueryPageListByCategoryIdFinished(cat7;[A,B];42/10/2/5;cat7:star:p2:s10:a+b c)", "getDataResult(true)"}, none,
         {"sigQueryPageListByCategoryIdFinished(cat7;[];0/0/0/0;cat7:star:p2:s10:a+b c)", "getDataResult(true)"},
         {"sigQueryPageListByCategoryIdFinished(cat7;[];0/0/0/0;cat7:star:p2:s10:a+b c)", "getDataResult(true)"});
    // Paging values count only as whole JSON numbers: the text "42" and the fraction 10.5 both
    // become 0, while 2 and 5 are kept. In the order of the summary that is 0/0/2/5. The record 3
    // is not an object and shows as "-".
    direct("pageList", "paging of wrong types", R"({"result":{"total":"42","size":10.5,"current":2,"pages":5,"records":[3]}})",
           {"sigQueryPageListByCategoryIdFinished(cat7;[-];0/0/2/5;cat7:star:p2:s10:a+b c)", "getDataResult(true)"});
    // The paging is read apart from the records: the total of 1 survives although the list is
    // empty.
    direct("pageList", "records not an array", R"({"result":{"total":1,"records":{"id":"A"}}})",
           {"sigQueryPageListByCategoryIdFinished(cat7;[];1/0/0/0;cat7:star:p2:s10:a+b c)", "getDataResult(true)"});

    // The flag at the end depends on the page size asked for, not on the number of hits: 3 gives
    // true, 10 gives false, also for an empty result.
    rows("search3", R"({"result":[{"id":"s1"}]})", {"sigSearchSoftwareFinished([s1];true)"}, none,
         {"sigSearchSoftwareFinished([];true)"}, {"sigSearchSoftwareFinished([];true)"});
    rows("search10", R"({"result":[{"id":"s1"},{"id":"s2"}]})", {"sigSearchSoftwareFinished([s1,s2];false)"}, none,
         {"sigSearchSoftwareFinished([];false)"}, {"sigSearchSoftwareFinished([];false)"});
    direct("search3", "element not an object", oddApps, {"sigSearchSoftwareFinished([a,-,b];true)"});

    rows("categories", R"({"result":[{"id":"c1"},{"id":"c2"}]})",
         {"sigCategoryQueryAllListFinished([c1,c2])", "getDataResult(true)"}, none,
         {"sigCategoryQueryAllListFinished([])", "getDataResult(true)"},
         {"sigCategoryQueryAllListFinished([])", "getDataResult(true)"});
    direct("categories", "result not an array", R"({"result":{"id":"c1"}})",
           {"sigCategoryQueryAllListFinished([])", "getDataResult(true)"});

    // The reply has an icon, yet the group is expected as a plain "g1": this handler does not pass
    // the icon on. The text "hot" is the type given with the request.
    rows("groupList", R"({"result":[{"id":"g1","icon":"i.png"}]})", {"sigGroupQueryAllListFinished([g1];hot)"},
         {"sigGroupQueryAllListFinished([];hot)"}, {"sigGroupQueryAllListFinished([];hot)"},
         {"sigGroupQueryAllListFinished([];hot)"});
    rows("groupList2", R"({"result":[{"id":"1","checkedIcon":"c.png"},{"id":"2"}]})",
         {"sigGroupQueryAllListFinished2([1,2])"}, {"sigGroupQueryAllListFinished2([])"},
         {"sigGroupQueryAllListFinished2([])"}, {"sigGroupQueryAllListFinished2([])"});
    direct("groupList2", "element not an object", R"({"result":[null,{"id":"2"}]})",
           {"sigGroupQueryAllListFinished2([-,2])"});
    rows("groupById", R"({"result":[{"id":"5"}]})", {"sigQueryGroupByIdFinished([5])"}, none,
         {"sigQueryGroupByIdFinished([])"}, {"sigQueryGroupByIdFinished([])"});
    // Here, unlike in the group lists above, both icon names have to arrive.
    rows("customGroups", R"({"result":[{"id":"g9","icon":"i.png","checkedIcon":"c.png"}]})",
         {"sigQueryCustomListFinished([g9(i.png|c.png)])"}, {"sigQueryCustomListFinished([])"},
         {"sigQueryCustomListFinished([])"}, {"sigQueryCustomListFinished([])"});

    rows("groupAllSoftware", twoApps,
         {"sigQueryAllSoftwareListByGroupIdFinished([a@5,b@5])", "getDataResult(true)"},
         {"sigQueryAllSoftwareListByGroupIdFinished([])", "getDataResult(true)"},
         {"sigQueryAllSoftwareListByGroupIdFinished([])", "getDataResult(true)"},
         {"sigQueryAllSoftwareListByGroupIdFinished([])", "getDataResult(true)"});
    direct("groupAllSoftware", "element not an object", oddApps,
           {"sigQueryAllSoftwareListByGroupIdFinished([a@5,-@5,b@5])", "getDataResult(true)"});
    rows("top4", twoApps, {"sigQueryTop4SoftwareListByGroupIdFinished([a,b])"},
         {"sigQueryTop4SoftwareListByGroupIdFinished([])"}, {"sigQueryTop4SoftwareListByGroupIdFinished([])"},
         {"sigQueryTop4SoftwareListByGroupIdFinished([])"});
    // Besides the overwritten group, the second text of the request, "hot", has to come back with
    // the list.
    rows("groupTopN", twoApps, {"sigGroupQueryTop6SoftwareListByGroupId([a@5,b@5];hot)"},
         {"sigGroupQueryTop6SoftwareListByGroupId([];hot)"}, {"sigGroupQueryTop6SoftwareListByGroupId([];hot)"},
         {"sigGroupQueryTop6SoftwareListByGroupId([];hot)"});
    direct("groupTopN", "result not an array", appsNotArray, {"sigGroupQueryTop6SoftwareListByGroupId([];hot)"});
    rows("groupTop6_2", twoApps, {"sigGroupQueryTop6SoftwareListByGroupId2([a@5,b@5])"},
         {"sigGroupQueryTop6SoftwareListByGroupId2([])"}, {"sigGroupQueryTop6SoftwareListByGroupId2([])"},
         {"sigGroupQueryTop6SoftwareListByGroupId2([])"});

    // A body that is no JSON object counts as 500. An object without a code gives 0, which is also
    // what a code written as text gives in the direct row below.
    rows("feedbackForm", R"({"code":200})", {"sigHttpAddFeedbackFinished(200)"},
         {"sigHttpAddFeedbackFinished(500)"}, {"sigHttpAddFeedbackFinished(500)"}, {"sigHttpAddFeedbackFinished(0)"});
    rows("feedbackUpload", R"({"code":200})", {"sigHttpAddFeedbackFinished(200)"},
         {"sigHttpAddFeedbackFinished(500)"}, {"sigHttpAddFeedbackFinished(500)"}, {"sigHttpAddFeedbackFinished(0)"});
    direct("feedbackForm", "code as text", R"({"code":"200"})", {"sigHttpAddFeedbackFinished(0)"});

    // No words of the server's: the editor says it in its own.
    const QStringList notAcknowledged = {"sigCommitCommentFailed(;-1)"};
    rows("addComment", R"({"code":200,"result":{"star":8}})", {"sigCommitCommentSucceed(8)"},
         notAcknowledged, notAcknowledged, notAcknowledged);
    // An object as the result is enough for success when the reply has no code; a missing star
    // then counts as 0.
    direct("addComment", "no star", R"({"result":{}})", {"sigCommitCommentSucceed(0)"});
    // The reverse case: code 200 alone is no acknowledgement while the result is not an object.
    direct("addComment", "result not an object", R"({"code":200,"result":"ok"})", notAcknowledged);
    direct("addComment", "empty body", "", notAcknowledged);
    // A numeric code other than 200 outweighs a complete result, and the server's message is
    // handed on with the code.
    direct("addComment", "refused with a result", R"({"code":500,"message":"busy","result":{"star":8}})",
           {"sigCommitCommentFailed(busy;500)"});
    direct("addComment", "refused without message", R"({"code":403})",
           {"sigCommitCommentFailed(;403)"});
    // A code that is not a number does not count as a refusal, so the result decides.
    direct("addComment", "code as text", R"({"code":"200","result":{"star":4}})", {"sigCommitCommentSucceed(4)"});

    // The content arrives percent-encoded and has to be decoded, including %2B back to a plus
    // sign. The total of the list, 57, is copied into both comments.
    rows("comments", R"({"result":{"total":57,"records":[{"id":"c1","content":"%E5%A5%BD%2B"},{"id":"c2"}]}})",
         {"sigGetCommentsBySoftwareIdFinished([c1:好+:57,c2::57])"}, none,
         {"sigGetCommentsBySoftwareIdFinished([])"}, {"sigGetCommentsBySoftwareIdFinished([])"});
    // The total travels inside the comments, so with an empty list the 3 is lost.
    direct("comments", "records not an array", R"({"result":{"total":3,"records":"c1"}})",
           {"sigGetCommentsBySoftwareIdFinished([])"});
    direct("comments", "element not an object", R"({"result":{"total":3,"records":[1]}})",
           {"sigGetCommentsBySoftwareIdFinished([::3])"});

    // The comment's id is taken from the request, as the reply does not contain it; a count that
    // is missing or not a number gives 0.
    rows("like", R"({"code":200,"result":{"likeNum":12}})", {"sigUpdateLikeNumFinished(c1;12)"}, none,
         {"sigUpdateLikeNumFinished(c1;0)"}, {"sigUpdateLikeNumFinished(c1;0)"});
    direct("like", "count as text", R"({"result":{"likeNum":"12"}})", {"sigUpdateLikeNumFinished(c1;0)"});

    // These calls emit nothing for any body. Their rows show that a malformed reply is taken
    // without a signal; what they log is covered by debugLines().
    rows("downloadCount", R"({"code":200})", none, none, none, none);
    rows("drvDownloadCount", R"({"code":200})", none, none, none, none);
    rows("syncHistory", R"({"code":200})", none, none, none, none);

    rows("drvCategories", R"({"result":[{"id":"d1"}]})",
         {"sigDrvCategoryQueryAllListFinished([d1])", "getDataResult(true)"}, none,
         {"sigDrvCategoryQueryAllListFinished([])", "getDataResult(true)"},
         {"sigDrvCategoryQueryAllListFinished([])", "getDataResult(true)"});
    rows("drvPageList", R"({"result":{"total":3,"size":2,"current":1,"pages":2,"records":[{"id":"d1"},{"id":"d2"}]}})",
         {"sigQueryDrvPageListByCategoryIdFinished(9;[d1,d2];3/2/1/2;9:star:p2:s10:a+b c)", "getDataResult(true)"}, none,
         {"sigQueryDrvPageListByCategoryIdFinished(9;[];0/0/0/0;9:star:p2:s10:a+b c)", "getDataResult(true)"},
         {"sigQueryDrvPageListByCategoryIdFinished(9;[];0/0/0/0;9:star:p2:s10:a+b c)", "getDataResult(true)"});
    direct("drvPageList", "result not an object", R"({"result":[{"id":"d1"}]})",
           {"sigQueryDrvPageListByCategoryIdFinished(9;[];0/0/0/0;9:star:p2:s10:a+b c)", "getDataResult(true)"});
    rows("searchDriver", R"({"result":[{"id":"d1"}]})", {"sigSearchDriverFinished([d1])"}, none,
         {"sigSearchDriverFinished([])"}, {"sigSearchDriverFinished([])"});

    // The user information is handed on as it arrived, unparsed.
    QTest::newRow("userInfo good") << "userInfo" << Route::Served << QByteArray(R"({"user":"x"})")
                                   << QStringList{R"(sigGetUserInfo({"user":"x"}))"};
    // The expected text is the body that the server's "nonjson" knob sends.
    QTest::newRow("userInfo not json") << "userInfo" << Route::Knob << QByteArray("nonjson")
                                       << QStringList{"sigGetUserInfo(<html><body>not json</body></html>)"};
    QTest::newRow("userInfo null") << "userInfo" << Route::Knob << QByteArray("null")
                                   << QStringList{"sigGetUserInfo(null)"};
}

void TestHttpConn::replies()
{
    QFETCH(QString, call);
    QFETCH(Route, route);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, expected);
    const Call c = calls().value(call);
    QVERIFY(c.send);

    Http_conn conn;
    // Set up after the client and before the request, so no signal is missed; being declared
    // later, it is also destroyed first.
    SignalRecorder recorder(&conn);
    if (route == Route::Direct) {
        // The handler runs within this call, so its signals are already recorded and nothing has
        // to be waited for.
        c.reply(&conn, QString::fromUtf8(body));
    } else {
        if (route == Route::Served)
            QVERIFY(m_server->setFaultBody(kPrefix + c.path, body));
        else
            QVERIFY(m_server->setFault(kPrefix + c.path, QString::fromLatin1(body)));
        // Taken before sending, so that the check below covers this request and not those that
        // ended earlier.
        const quint64 mark = RequestTally::installed().mark();
        c.send(&conn);
        // With no signal expected there is nothing to wait on but the request's arrival at the
        // server.
        if (expected.isEmpty())
            QVERIFY(!waitForRequest().isEmpty());
        else
            QVERIFY(waitUntil([&] { return recorder.signalCount() >= expected.size(); }, 10000));
        // The reply has been handled: nothing more follows.
        QTRY_VERIFY(RequestTally::installed().endedSince(mark));
    }
    // The whole list is compared, so a surplus signal or a changed order fails. Debug lines are
    // left out here.
    QCOMPARE(recorder.events(false), expected);
}

void TestHttpConn::debugLines_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("expected");
    // The form variant announces its signal in the log, but not when the reply is no JSON, as the
    // next row shows. The upload variant stays silent even for a good reply. The flag given to the
    // handler in calls() makes that difference.
    QTest::newRow("feedback form") << "feedbackForm" << QByteArray("{\"code\":200}")
        << QStringList{"log:emit sigHttpAddFeedbackFinished", "sigHttpAddFeedbackFinished(200)"};
    QTest::newRow("feedback form not json") << "feedbackForm" << QByteArray("oops")
        << QStringList{"sigHttpAddFeedbackFinished(500)"};
    QTest::newRow("feedback upload") << "feedbackUpload" << QByteArray("{\"code\":200}")
        << QStringList{"sigHttpAddFeedbackFinished(200)"};
    // QDebug prints a QString in quotes and escapes the quotes inside it, hence the backslashes
    // around code in the expected line.
    QTest::newRow("download count") << "downloadCount" << QByteArray("{\"code\":200}")
        << QStringList{"log:httpUpdateDownloadCount success 200",
                       "log:httpUpdateDownloadCount success response: \"{\\\"code\\\":200}\""};
    QTest::newRow("driver download count not json") << "drvDownloadCount" << QByteArray("oops")
        << QStringList{"log:httpUpdateDownloadCount success response: \"oops\""};
    // An array has no code to log, so only the raw response appears. For the object in the next
    // row the missing code is logged as 0.
    QTest::newRow("install history") << "syncHistory" << QByteArray("[]")
        << QStringList{"log:syncAppHistory success response: \"[]\""};
    QTest::newRow("install history object") << "syncHistory" << QByteArray("{}")
        << QStringList{"log:syncAppHistory success 0", "log:syncAppHistory success response: \"{}\""};
    QTest::newRow("comment") << "addComment" << QByteArray("{\"result\":{\"star\":8}}")
        << QStringList{"log:\"{\\\"result\\\":{\\\"star\\\":8}}\"", "sigCommitCommentSucceed(8)"};
    // The reply text is logged first, then the signal follows. For an unusable reply the reason
    // goes to the log in between, while the signal carries an empty text and -1.
    QTest::newRow("comment not acknowledged") << "addComment" << QByteArray("<p>")
        << QStringList{"log:\"<p>\"", "log:\"Invalid reply from the store server\" \n -1",
                       "sigCommitCommentFailed(;-1)"};
    QTest::newRow("categories marker") << "categories" << QByteArray("[]")
        << QStringList{"log:###Http_conn::httpCategoriesQueryAllList reply",
                       "sigCategoryQueryAllListFinished([])", "getDataResult(true)"};
    QTest::newRow("page list logs the reply") << "pageList" << QByteArray("[]")
        << QStringList{"log:\"[]\"", "sigQueryPageListByCategoryIdFinished(cat7;[];0/0/0/0;cat7:star:p2:s10:a+b c)", "getDataResult(true)"};
}

void TestHttpConn::debugLines()
{
    QFETCH(QString, call);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, expected);
    Http_conn conn;
    SignalRecorder recorder(&conn);
    // Fed directly to the handler, so no message from the network layer can get between the
    // expected lines.
    calls().value(call).reply(&conn, QString::fromUtf8(body));
    QCOMPARE(recorder.events(true), expected);
}

// ---- failures ---------------------------------------------------------------

void TestHttpConn::failures_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("fault"); // "404", "500", "closed" (nothing listens)
    QTest::addColumn<QStringList>("expected"); // "*" matches anything

    // The number at the end is Qt's QNetworkReply error code, not the HTTP status: a 404 arrives
    // as 203, a 500 as 401 and a refused connection as 1. The star stands for Qt's error text.
    const QString notFound = QStringLiteral("log:\"*\" \n 203");
    const QString serverError = QStringLiteral("log:\"*\" \n 401");
    const QString refused = QStringLiteral("log:\"*\" \n 1");
    auto row = [](const char *call, const char *fault, const QStringList &expected) {
        QTest::addRow("%s %s", call, fault) << call << fault << expected;
    };

    row("pageList", "404", {notFound, "sigQueryPageListByCategoryIdFailed(cat7:star:p2:s10:a+b c;203)", "getDataResult(false)"});
    row("pageList", "closed", {refused, "sigQueryPageListByCategoryIdFailed(cat7:star:p2:s10:a+b c;1)", "getDataResult(false)"});
    // The driver list reports its failure through the signal of the software list; the query in
    // it, with category 9, is what tells them apart.
    row("drvPageList", "500", {serverError, "sigQueryPageListByCategoryIdFailed(9:star:p2:s10:a+b c;401)", "getDataResult(false)"});
    row("softwareById", "404", {notFound, "getDataResult(false)"});
    row("softwareById", "closed", {refused, "getDataResult(false)"});
    row("categories", "500", {serverError, "getDataResult(false)"});
    row("drvCategories", "404", {notFound, "getDataResult(false)"});
    row("groupAllSoftware", "500", {serverError, "getDataResult(false)"});
    row("recommend1", "404", {notFound, "getDataResult(false)"});
    // Here the signal comes before the log line, the other way round from the calls above.
    row("groupList2", "404", {"sigGroupQueryAllListFailed()", notFound});
    row("groupList2", "closed", {"sigGroupQueryAllListFailed()", refused});
    // The network layer's text, with the address, goes to the log alone.
    row("addComment", "404", {notFound, "sigCommitCommentFailed(;203)"});
    row("addComment", "closed", {refused, "sigCommitCommentFailed(;1)"});
    // These calls log under their own name and emit no signal.
    row("downloadCount", "404", {"log:httpUpdateDownloadCount fail \"*\" \n 203"});
    row("drvDownloadCount", "500", {"log:httpUpdateDownloadCount fail \"*\" \n 401"});
    row("syncHistory", "404", {"log:syncAppHistory fail \"*\" \n 203"});
    row("syncHistory", "closed", {"log:syncAppHistory fail \"*\" \n 1"});
    // For these a failure shows in the log alone: one line and no signal.
    for (const char *logged : {"adverts", "hotTop6", "hotAll", "versionLog", "search3", "groupList", "groupById",
                               "top4", "groupTopN", "groupTop6_2", "comments", "like", "searchDriver",
                               "feedbackForm", "feedbackUpload", "userInfo", "customGroups"})
        row(logged, "404", {notFound});
    row("like", "closed", {refused});
}

void TestHttpConn::failures()
{
    QFETCH(QString, call);
    QFETCH(QString, fault);
    QFETCH(QStringList, expected);
    const Call c = calls().value(call);
    QVERIFY(c.send);

    std::unique_ptr<Http_conn> conn;
    if (fault == QLatin1String("closed")) {
        // No fault is set in this case, as the request never reaches the sample server.
        conn = connToClosedPort();
        QVERIFY(conn);
    } else {
        conn = std::make_unique<Http_conn>();
        QVERIFY(m_server->setFault(kPrefix + c.path, fault));
    }
    SignalRecorder recorder(conn.get());
    c.send(conn.get());
    // Counts signals and log lines alike, since the expected lists hold both.
    QVERIFY(waitUntil([&] { return recorder.count() >= expected.size(); }, 15000));
    // Leaves a surplus event time to arrive, which the size comparison then catches.
    QTest::qWait(10);
    const QStringList events = recorder.events(true);
    // Compared first, so that the loop below cannot read past the end of the expected list.
    QCOMPARE(events.size(), expected.size());
    for (int i = 0; i < events.size(); ++i)
        QVERIFY2(wildcardMatch(expected[i], events[i]), qPrintable(events[i] + " vs " + expected[i]));
    // A login token stays out of the log, though Qt's error text names the URL.
    QVERIFY(!events.join(QLatin1Char('\n')).contains(QLatin1String("sekrit")));
    // The URL itself has to be in the log with the token masked; otherwise the check above would
    // also hold if nothing had been logged.
    if (call == QLatin1String("userInfo"))
        QVERIFY(events.join(QLatin1Char('\n')).contains(QLatin1String("token=***")));
}

void TestHttpConn::destroyedBeforeReply_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("fault");
    QTest::newRow("page list, late reply") << "pageList" << "delay";
    QTest::newRow("comment, late reply") << "addComment" << "delay";
    QTest::newRow("page list, late 500") << "pageList" << "500";
    QTest::newRow("group list 2, refused") << "groupList2" << "closed";
}

void TestHttpConn::destroyedBeforeReply()
{
    QFETCH(QString, call);
    QFETCH(QString, fault);
    const Call c = calls().value(call);
    QStringList lines;
    // Debug lines are recorded without a SignalRecorder here, since the sender is gone before
    // anything could be recorded from it.
    g_events = &lines;
    g_previousHandler = qInstallMessageHandler(recordDebugLine);
    quint64 mark = 0;
    {
        std::unique_ptr<Http_conn> conn;
        if (fault == QLatin1String("closed")) {
            conn = connToClosedPort();
        } else {
            conn = std::make_unique<Http_conn>();
            QVERIFY(m_server->setFault(kPrefix + c.path, fault, 300));
        }
        // Shows that the client is really destroyed by reset() and does not live on until its
        // reply comes.
        QSignalSpy destroyed(conn.get(), &QObject::destroyed);
        mark = RequestTally::installed().mark();
        c.send(conn.get());
        // The event loop has not run since the request was made, so the reply cannot have been
        // handled yet.
        conn.reset();
        QCOMPARE(destroyed.count(), 1);
    }
    // A refused request leaves no trace in the server's log, so for that row the tally below is
    // the only sign that it ended.
    if (fault != QLatin1String("closed"))
        QVERIFY(!waitForRequest().isEmpty());
    // The reply (or the refused connection) has come back to the client.
    QTRY_VERIFY(RequestTally::installed().endedSince(mark));
    // Recording ends before the last check, as the list it writes to is a local of this function.
    qInstallMessageHandler(g_previousHandler);
    g_events = nullptr;
    // No handler ran: neither the reply text nor a failure was logged.
    QVERIFY2(lines.isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
}

// ---- system facts gathered off the caller's thread -------------------------

// dpkg may take long to answer: building a client and asking it for something
// return while it still runs; the requests wait for the facts and then go out
// with the version dpkg gave, also from a client destroyed meanwhile.
void TestHttpConn::requestsWaitForSlowDpkg()
{
    // Stands in for dpkg: a query hangs until release() and then gives this version. The number of
    // queries is counted for the check at the end.
    TestEnv::HeldDpkg dpkg(*m_root, QStringLiteral("7.1-slow"));
    QVERIFY(dpkg.isValid());
    // The environment belongs to the whole process, so the old search path is kept and put back at
    // the end.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", dpkg.searchPath());
    // A changed status file makes the version be asked again.
    QFile status(m_root->path("/var/lib/dpkg/status"));
    // An open file is needed for setting its time; ReadWrite also creates the file if it is not
    // there.
    QVERIFY(status.open(QIODevice::ReadWrite));
    // A full minute ahead, so the change is seen even where file times are kept in whole seconds.
    QVERIFY(status.setFileTime(status.fileTime(QFileDevice::FileModificationTime).addSecs(60),
                               QFileDevice::FileModificationTime));
    status.close();

    // Only a request gathers the facts: a client that is merely built (as
    // every page builds one) starts no thread and no command.
    const QDir threads(QStringLiteral("/proc/self/task"));
    // Linux has one entry per thread in this directory. The count may include "." and "..", which
    // does not matter as just the difference is looked at.
    const uint threadsBefore = threads.count();
    auto conn = std::make_unique<Http_conn>();
    // A new QDir, because the first one keeps the listing it has already read and would give the
    // same count in any case.
    QCOMPARE(QDir(threads.path()).count(), threadsBefore);
    // Two requests a client: the waiting ones go out one per event-loop turn.
    conn->httpGetSoftwareById(QStringLiteral("42"));
    conn->httpHotAppsQueryTop6List();
    {
        // Destroyed at the end of the block while its two requests still wait for dpkg. They have
        // to go out all the same.
        Http_conn brief;
        brief.httpHotAppsQueryTop6List();
        brief.httpGetSoftwareById(QStringLiteral("44"));
    }
    // At this point dpkg is known to be running and unanswered, so the empty log below shows that
    // the requests wait, not that they are merely slow to start.
    const qint64 held = dpkg.waitForHeldQuery();
    QVERIFY(TestEnv::HeldDpkg::isRunning(held));
    QVERIFY(m_server->requestLog().isEmpty());

    dpkg.release();
    // Two requests from the client that is still alive and two from the destroyed one.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->requestLog().size(), 4, 60000);
    QStringList paths;
    for (const QJsonValue &entry : m_server->requestLog()) {
        const QJsonObject request = entry.toObject();
        paths << request.value("path").toString();
        const QJsonObject headers = request.value("headers").toObject();
        // Each request has to carry the version dpkg gave late, which none of them could know when
        // it was made.
        QCOMPARE(headerValue(headers, "tundleVersion"), QByteArray("7.1-slow"));
        QCOMPARE(headerValue(headers, "arch"), getArch().toUtf8());
        QCOMPARE(headerValue(headers, "supportExceptionApp"), QByteArray("1"));
    }
    // The order in which the waiting requests go out is not part of the test, so the paths are
    // compared sorted.
    paths.sort();
    QCOMPARE(paths, QStringList({kPrefix + "/software/getSoftwareById", kPrefix + "/software/getSoftwareById",
                                 kPrefix + "/software/hotapp/queryTop6List",
                                 kPrefix + "/software/hotapp/queryTop6List"}));
    QTest::qWait(200);
    QCOMPARE(m_server->requestLog().size(), 4); // each went once

    // Known facts are kept: a later client asks dpkg nothing.
    m_server->clearLog();
    Http_conn later;
    later.httpGetSoftwareById(QStringLiteral("43"));
    QCOMPARE(headerValue(waitForRequest().value("headers").toObject(), "tundleVersion"),
             QByteArray("7.1-slow"));
    // One query served the four waiting requests and the later client together.
    QCOMPARE(dpkg.queries(), 1);
    qputenv("PATH", path);
}

// The moc output is included below because the classes with Q_OBJECT are declared in this source
// and not in a header.
ZZ_TEST_GUILESS_MAIN(TestHttpConn)
#include "TestHttpConn.moc"
