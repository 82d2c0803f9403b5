/*
 * Sends the store's requests and turns their replies into signals. A request method describes
 * path, parameters and handlers in a Request; the verb call puts it into the outbox, which sends
 * it through HttpClient at once or, while the common headers are still being gathered, later and
 * in the order asked. The reply text passes a check on its number of JSON values and then reaches
 * a handler, which emits the result; failures go to the log and, for some requests, into a signal
 * as well. Handlers are bound with whileAlive, so a reply after the client's destruction is
 * dropped.
 */
#include "client/server/httpconn.h"

#include "client/server/httpclient.h"
#include "client/server/networkbackend.h"
#include "client/server/replyparsers.h"
#include "client/server/serverconfig.h"
#include "client/server/sysinfo.h"

#include <QPair>
#include <QTimer>
#include <QVector>

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QVariant>

namespace {

const char kRestPrefix[] = "/VAM_DudoDavuDevozu";

// Marker lines written before the list replies that do not log their body.
const char kCategoriesMarker[] = "###Http_conn::httpCategoriesQueryAllList reply";
const char kGroupListMarker[] = "###Http_conn::httpGroupQueryAllList reply";
const char kCustomGroupMarker[] = "###Http_conn::httpQueryCustomGroupList reply";
const char kDrvCategoriesMarker[] = "###Http_conn::httpDrvCategoriesQueryAllList reply";

// Logged when the server answered a comment without acknowledging it (an
// error page served with status 200, an empty body, ...).
const char kCommentNotAcknowledged[] = "Invalid reply from the store server";

// A reply body as the debug log gets it: the start of a long one only, so
// that a huge reply costs no time in the log.
QString logged(const QString &text)
{
    const int kLoggedChars = 4096;
    // A text of 4096 characters is logged whole; one of 5000 as its first 4096 followed by "...
    // (5000 characters)".
    if (text.size() <= kLoggedChars)
        return text;
    return text.left(kLoggedChars) + QStringLiteral("... (%1 characters)").arg(text.size());
}

QByteArray bodyOf(const QString &text)
{
    return text.toUtf8();
}

// The top-level "code" of a JSON object reply when it is present and not
// 200, else 0; `message` gets the server's "message" text (empty without one).
int refusedCode(const QByteArray &body, QString *message)
{
    // A body that is no JSON object parses to an empty one, has no code and so returns 0. A 0
    // therefore means not refused, which is less than accepted; message is left untouched then.
    const QJsonObject root = QJsonDocument::fromJson(body).object();
    const QJsonValue code = root.value(QLatin1String("code"));
    // Read through QVariant, so the text "200" passes like the number 200.
    if (code.isUndefined() || code.isNull() || code.toVariant().toInt() == 200)
        return 0;
    *message = root.value(QLatin1String("message")).toString();
    const int value = code.toVariant().toInt();
    // A code of 0 or one that is no number would look like no refusal, so it becomes -1; "500"
    // gives 500.
    return value != 0 ? value : -1;
}

// The failure text of a request carries its URL; keep a login token out of
// the log.
QString withoutToken(const QString &text)
{
    // The match ends at white space, & or #, so the rest of the address stays readable:
    // token=abc&x=1 becomes token=***&x=1.
    static const QRegularExpression token(QStringLiteral("token=[^\\s&#]*"));
    QString masked = text;
    return masked.replace(token, QStringLiteral("token=***"));
}

// A parameter value; an empty text still goes out as "name=" (a null QString
// would make the query builder drop the "=").
QString text(const QString &value)
{
    return value.isNull() ? QString(QLatin1String("")) : value;
}

// A page gets no more records than it asked for, whatever the server sent.
template <typename Record>
void keepFirst(QVector<Record> &records, int asked)
{
    // Zero or less asked means no limit. With 10 asked and 14 received the last 4 are dropped;
    // shorter lists are left alone.
    if (asked > 0 && records.size() > asked)
        records.resize(asked);
}

// Shared by the application and driver page lists, so both send the same five parameters.
QMap<QString, QVariant> pageListParams(const queryPageListByID &query)
{
    // A QMap sends them in key order: categoryId, orderWay, pageNo, pageSize, searchName.
    QMap<QString, QVariant> params;
    params.insert(QStringLiteral("categoryId"), text(query.categoryId));
    params.insert(QStringLiteral("orderWay"), text(query.orderWay));
    params.insert(QStringLiteral("pageNo"), query.pageNo);
    params.insert(QStringLiteral("pageSize"), query.pageSize);
    params.insert(QStringLiteral("searchName"), text(query.searchName));
    return params;
}

} // namespace

// Requests of one client waiting for the system facts. Lives on the
// client's thread and outlives the client while it still holds requests.
class Http_conn::Outbox : public QObject
{
public:
    using Send = std::function<void(const RequestHeaders &)>;

    Outbox()
    {
        // Connected before asking, so that a gathering that ends in between
        // is not missed.
        SystemFacts *facts = SystemFacts::instance();
        // The outbox is the receiver, so a signal from another thread is queued to the outbox's
        // own thread, and m_waiting is used there without a lock.
        m_subscription = connect(facts, &SystemFacts::gathered, this, &Outbox::take);
        m_known = facts->currentHeaders(&m_headers);
        // Known from the start: the subscription has no further use, and requests go straight out.
        if (m_known)
            disconnect(m_subscription);
    }

    // In the order asked: after those still waiting.
    void send(const Send &request)
    {
        // Known headers are not enough: while older requests still leave one per turn, a new one
        // queues behind them. The pending turn picks it up, so no timer is started here.
        if (m_known && m_waiting.isEmpty())
            request(m_headers);
        else
            m_waiting.append(request);
    }

    // The client is gone: go with it unless requests still wait.
    void release()
    {
        // When the outbox has to stay, sendNext deletes it after the last request. In the other
        // case deletion is immediate, so the caller must not use the pointer afterwards.
        m_released = true;
        if (m_known && m_waiting.isEmpty())
            delete this;
    }

private:
    void take(const RequestHeaders &headers)
    {
        // A signal queued before the disconnect can still be delivered; a second run would start a
        // second chain of turns.
        if (m_known)
            return;
        // Both are set before the queue starts, since sendNext hands m_headers to the requests.
        m_known = true;
        m_headers = headers;
        disconnect(m_subscription);
        sendNext();
    }

    // Sending a request costs the thread a few milliseconds: the requests
    // that waited go one per event-loop turn.
    void sendNext()
    {
        if (!m_waiting.isEmpty()) {
            // Taken off the list before it runs, so a call to send from inside it finds the list
            // in order.
            const Send request = m_waiting.takeFirst();
            request(m_headers);
        }
        // One timer is pending as long as requests wait; once the list is empty and the client
        // gone, the outbox has no more work. deleteLater is used because this function may be
        // running from the outbox's own timer.
        if (!m_waiting.isEmpty())
            QTimer::singleShot(0, this, [this] { sendNext(); });
        else if (m_released)
            deleteLater();
    }

    QMetaObject::Connection m_subscription;
    RequestHeaders m_headers;
    // Goes from false to true once; m_headers is valid from then on.
    bool m_known = false;
    bool m_released = false;
    // Oldest first. With m_known set, a list that is not empty has a turn scheduled to shorten it.
    QVector<Send> m_waiting;
};

// A request described now and handed to the outbox, which sends it once the
// headers are known.
class Http_conn::Request
{
public:
    Request(Outbox *outbox, const QString &url)
        : m_outbox(outbox), m_url(url)
    {
    }

    Request &param(const QString &name, const QVariant &value)
    {
        // Kept in the order given, with repeated names, and passed on only when the request is
        // sent.
        m_params.append(qMakePair(name, value));
        return *this;
    }

    Request &params(const QMap<QString, QVariant> &nameValues)
    {
        for (auto it = nameValues.cbegin(); it != nameValues.cend(); ++it)
            param(it.key(), it.value());
        return *this;
    }

    Request &success(std::function<void(const QString &)> handler)
    {
        m_success = std::move(handler);
        return *this;
    }

    Request &fail(std::function<void(const QString &, int)> handler)
    {
        m_fail = std::move(handler);
        return *this;
    }

    // The verb call ends the chain: what is set on this object afterwards does not reach the
    // request already handed over.
    void get() { send(Verb::Get); }
    void post() { send(Verb::Post); }
    void put() { send(Verb::Put); }
    void upload(const QString &fileName, const QByteArray &data) { send(Verb::Upload, fileName, data); }

private:
    enum class Verb { Get, Post, Put, Upload };

    // A reply too large to parse at once takes the failure path before
    // anybody parses it.
    static std::function<void(const QString &)> parsedWithin(std::function<void(const QString &)> success,
                                                             std::function<void(const QString &, int)> fail)
    {
        // Either handler may be empty, hence the tests. The failure handler is captured here as
        // well, because HttpClient regards such a reply as a success and would not call it.
        return [success, fail](const QString &text) {
            if (ReplyParsers::withinValueBudget(text)) {
                if (success)
                    success(text);
            } else if (fail) {
                fail(QStringLiteral("reply of more than %1 JSON values").arg(ReplyParsers::kMaxValues),
                     NetworkBackend::kUnknownContentError);
            }
        };
    }

    void send(Verb verb, const QString &fileName = QString(), const QByteArray &data = QByteArray())
    {
        // The whole description is copied into the closure: the Request is often a temporary of
        // the calling statement and may be gone when the outbox runs this.
        m_outbox->send([r = *this, verb, fileName, data](const RequestHeaders &headers) {
            HttpClient client(r.m_url);
            for (const auto &p : r.m_params)
                client.param(p.first, p.second);
            // Handlers and headers must be in place before the verb call below, which sends at
            // once. The client may then go out of scope.
            client.success(parsedWithin(r.m_success, r.m_fail)).fail(r.m_fail).headers(headers);
            switch (verb) {
            case Verb::Get: client.get(); break;
            case Verb::Post: client.post(); break;
            case Verb::Put: client.put(); break;
            case Verb::Upload: client.upload(fileName, data); break;
            }
        });
    }

    // Not owned, and used only by the verb call itself; the copy that waits inside the outbox does
    // not touch it.
    Outbox *m_outbox;
    QString m_url;
    QVector<QPair<QString, QVariant>> m_params;
    std::function<void(const QString &)> m_success;
    std::function<void(const QString &, int)> m_fail;
};

Http_conn::Http_conn(QObject *parent)
    : QObject(parent)
{
    registerServerRecordTypes();
    // A program-wide setting that building a client sets to 1; the address below is read with the
    // same index.
    g_serverConfigIndex = 1;
    baseUrl = g_serverConfig.getValue(ServerConfig::BaseUrl, 1) + QLatin1String(kRestPrefix);
}

Http_conn::~Http_conn()
{
    // Released rather than deleted, because requests may still wait in it; no outbox exists if
    // nothing was requested.
    if (outbox)
        outbox->release();
}

QString Http_conn::encodeParam(const QString &value)
{
    static const char hex[] = "0123456789ABCDEF";
    // The escapes are made from UTF-8 bytes: "a b&ü" becomes a%20b%26%C3%BC.
    const QByteArray bytes = value.toUtf8();
    QString out(QLatin1String("")); // never null, so an empty value still reads "name="
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        // char may be signed; without the cast a byte from 0x80 up could be negative and index
        // outside the digit table.
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
            || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out.append(QLatin1Char(char(c)));
        } else {
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(hex[c >> 4]));
            out.append(QLatin1Char(hex[c & 0x0F]));
        }
    }
    return out;
}

void Http_conn::logRequestFailure(const QString &text, int code)
{
    qDebug() << text << "\n" << code;
}

std::function<void(const QString &)> Http_conn::whileAlive(ReplyHandler handler)
{
    // The pointer turns null when the client is destroyed, and the handler is then skipped, so
    // handlers may use the client without checks. The test holds because replies arrive on the
    // thread that sent the request, which is the client's.
    QPointer<Http_conn> self(this);
    return [self, handler](const QString &text) {
        if (self)
            handler(self.data(), text);
    };
}

std::function<void(const QString &, int)> Http_conn::whileAlive(FailHandler handler)
{
    // Same guard for failures: after the client's end they are not passed on either. A pointer to
    // a member function fits as a handler too, since std::function calls it on the client given as
    // first argument.
    QPointer<Http_conn> self(this);
    return [self, handler](const QString &text, int code) {
        if (self)
            handler(self.data(), text, code);
    };
}

std::function<void(const QString &, int)> Http_conn::logOnly()
{
    // Requests that use this emit no signal on failure, so a receiver waiting for their result
    // hears nothing.
    return whileAlive(FailHandler([](Http_conn *, const QString &text, int code) {
        logRequestFailure(text, code);
    }));
}

// The outbox, and with it the gathering of the system facts (commands run in
// child processes), comes with the first request: a page that is only built
// costs no process start.
Http_conn::Request Http_conn::request(const char *path)
{
    // Made once and then shared by all requests of this client, which keeps them in order.
    if (!outbox)
        outbox = new Outbox;
    return Request(outbox, baseUrl + QLatin1String(path));
}

// ---- requests -------------------------------------------------------------

void Http_conn::httpAdQueryAllList()
{
    request("/software/advertise/queryAllList")
        .success(whileAlive([](Http_conn *c, const QString &t) { c->onAdvertsReply(t); }))
        .fail(logOnly())
        .get();
}

void Http_conn::httpAddFeedback(const addFeedBack &feedback)
{
    // An empty attachment selects the plain form. Its free texts are percent-encoded first, while
    // in the multipart upload they go as they stand, because the parts of such a body are not
    // URL-decoded by a receiver.
    const bool asForm = feedback.attachmentData.isEmpty();
    Request client = request("/software/feedback/add");
    client.success(whileAlive([asForm](Http_conn *c, const QString &t) {
              c->onAddFeedbackReply(t, asForm);
          }))
        .fail(logOnly());
    if (asForm) {
        client.param(QStringLiteral("contact"), encodeParam(feedback.contact))
            .param(QStringLiteral("description"), encodeParam(feedback.description))
            .param(QStringLiteral("title"), encodeParam(feedback.title))
            .param(QStringLiteral("type"), text(feedback.type))
            .post();
    } else {
        client.param(QStringLiteral("contact"), text(feedback.contact))
            .param(QStringLiteral("description"), text(feedback.description))
            .param(QStringLiteral("title"), text(feedback.title))
            .param(QStringLiteral("type"), text(feedback.type))
            .upload(feedback.attachmentName, feedback.attachmentData);
    }
}

void Http_conn::httpRecommandQueryTopNList(const QString &type, int pageSize)
{
    // The type travels with the reply handler, which chooses the signal by it.
    request("/software/recommend/queryListByType")
        .success(whileAlive([type](Http_conn *c, const QString &t) { c->onRecommendReply(t, type); }))
        .fail(whileAlive(FailHandler(&Http_conn::onPageDataFailed)))
        .param(QStringLiteral("type"), text(type))
        .param(QStringLiteral("pageSize"), pageSize)
        .get();
}

void Http_conn::httpHotAppsQueryTop6List()
{
    request("/software/hotapp/queryTop6List")
        .success(whileAlive([](Http_conn *c, const QString &t) { c->onHotAppsTop6Reply(t); }))
        .fail(logOnly())
        .get();
}

void Http_conn::httpHotAppsQueryList()
{
    request("/software/hotapp/queryAllList")
        .success(whileAlive([](Http_conn *c, const QString &t) { c->onHotAppsReply(t); }))
        .fail(logOnly())
        .get();
}

void Http_conn::httpGetVersionLog(const QString &version)
{
    request("/software/versionLog/getVersionLog")
        .success(whileAlive([](Http_conn *c, const QString &t) { c->onVersionLogReply(t); }))
        .fail(logOnly())
        .param(QStringLiteral("version"), encodeParam(version))
        .get();
}

void Http_conn::httpGetSoftwareById(const QString &id)
{
    request("/software/getSoftwareById")
        .success(whileAlive([](Http_conn *c, const QString &t) { c->onSoftwareByIdReply(t); }))
        .fail(whileAlive(FailHandler(&Http_conn::onPageDataFailed)))
        .param(QStringLiteral("id"), text(id))
        .get();
}

void Http_conn::httpQueryPageListsByCategoryID(const queryPageListByID &query)
{
    // The query is copied into both handlers, so success and failure signals carry it and a
    // receiver can tell which request they answer.
    request("/software/queryPageListByCategoryId")
        .success(whileAlive([query](Http_conn *c, const QString &t) { c->onPageListReply(t, query); }))
        .fail(whileAlive(FailHandler([query](Http_conn *c, const QString &t, int code) {
            c->onPageListFailed(t, code, query);
        })))
        .params(pageListParams(query))
        .get();
}

void Http_conn::httpSearchSoftware(const QString &searchName, const int &pageSize,
                                   const int &pageNo)
{
    const int size = pageSize;
    request("/software/searchSoftware")
        .success(whileAlive([size](Http_conn *c, const QString &t) { c->onSearchSoftwareReply(t, size); }))
        .fail(logOnly())
        .param(QStringLiteral("pageSize"), pageSize)
        .param(QStringLiteral("searchName"), encodeParam(searchName))
        .param(QStringLiteral("pageNo"), pageNo)
        .get();
}

void Http_conn::httpCategoriesQueryAllList()
{
    request("/category/softwareCategory/queryAllList")
        .success(whileAlive([](Http_conn *c, const QString &t) { c->onCategoriesReply(t); }))
        .fail(whileAlive(FailHandler(&Http_conn::onPageDataFailed)))
        .get();
}

void Http_conn::httpGroupQueryAllList(const QString &type, const QString &isIndexShow)
{
    request("/software/group/queryAllList")
        .success(whileAlive([type](Http_conn *c, const QString &t) { c->onGroupListReply(t, type); }))
        .fail(logOnly())
        .param(QStringLiteral("type"), text(type))
        .param(QStringLiteral("isIndexShow"), text(isIndexShow))
        .get();
}

void Http_conn::httpGroupQueryAllList2()
{
    // Same address as httpGroupQueryAllList, but with the type fixed at 2, no isIndexShow and
    // signals of its own, including one for failure.
    request("/software/group/queryAllList")
        .success(whileAlive([](Http_conn *c, const QString &t) { c->onGroupList2Reply(t); }))
        .fail(whileAlive(FailHandler(&Http_conn::onGroupList2Failed)))
        .param(QStringLiteral("type"), 2)
        .get();
}

void Http_conn::httpQueryAllSoftwareListByGroupID(const QString &groupId)
{
    request("/software/group/queryAllSoftwareListByGroupId")
        .success(whileAlive([groupId](Http_conn *c, const QString &t) {
            c->onGroupAllSoftwareReply(t, groupId);
        }))
        .fail(whileAlive(FailHandler(&Http_conn::onPageDataFailed)))
        .param(QStringLiteral("groupId"), text(groupId))
        .get();
}

void Http_conn::httpQueryGroupByID(const QString &id)
{
    request("/software/group/queryGroupById")
        .success(whileAlive([](Http_conn *c, const QString &t) { c->onGroupByIdReply(t); }))
        .fail(logOnly())
        .param(QStringLiteral("id"), text(id))
        .get();
}

void Http_conn::httpQueryTop4SoftwareList(const QString &groupId)
{
    request("/software/group/queryTop4SoftwareListByGroupId")
        .success(whileAlive([](Http_conn *c, const QString &t) { c->onTop4SoftwareReply(t); }))
        .fail(logOnly())
        .param(QStringLiteral("groupId"), text(groupId))
        .get();
}

void Http_conn::httpGroupQueryTopNSoftwareListByGroupId(const QString &groupId,
                                                        const QString &type, int pageSize)
{
    // The id goes to the parser and the type into the signal; the type is not sent to the server.
    request("/software/group/querySoftwareListByGroupId")
        .success(whileAlive([groupId, type](Http_conn *c, const QString &t) {
            c->onGroupTopNSoftwareReply(t, groupId, type);
        }))
        .fail(logOnly())
        .param(QStringLiteral("groupId"), text(groupId))
        .param(QStringLiteral("pageSize"), pageSize)
        .get();
}

void Http_conn::httpGroupQueryTop6SoftwareListByGroupId2(const QString &groupId)
{
    request("/software/group/queryTop6SoftwareListByGroupId")
        .success(whileAlive([groupId](Http_conn *c, const QString &t) {
            c->onGroupTop6Software2Reply(t, groupId);
        }))
        .fail(logOnly())
        .param(QStringLiteral("groupId"), text(groupId))
        .get();
}

bool Http_conn::httpAddComment(const appComment &comment)
{
    request("/software/comment/add")
        .success(whileAlive([](Http_conn *c, const QString &t) { c->onAddCommentReply(t); }))
        .fail(whileAlive(FailHandler(&Http_conn::onAddCommentFailed)))
        .param(QStringLiteral("content"), encodeParam(comment.content))
        .param(QStringLiteral("softwareId"), text(comment.softwareId))
        .param(QStringLiteral("userId"), text(comment.userId))
        .param(QStringLiteral("username"), text(comment.username))
        .param(QStringLiteral("star"), comment.star)
        .post();
    // Says that the request was handed over, not that the comment was accepted; that comes later
    // as sigCommitCommentSucceed or sigCommitCommentFailed.
    return true;
}

void Http_conn::httpGetCommentsBySoftwareId(const QString &softwareId, int orderWay, int pageNo,
                                            int pageSize)
{
    // A QMap sends them in key order: orderWay, pageNo, pageSize, softwareId.
    QMap<QString, QVariant> params;
    params.insert(QStringLiteral("orderWay"), orderWay);
    params.insert(QStringLiteral("pageNo"), pageNo);
    params.insert(QStringLiteral("pageSize"), pageSize);
    params.insert(QStringLiteral("softwareId"), text(softwareId));
    request("/software/comment/getCommentsBySoftwareId")
        .success(whileAlive([](Http_conn *c, const QString &t) { c->onCommentsReply(t); }))
        .fail(logOnly())
        .params(params)
        .get();
}

void Http_conn::httpUpdateLikeNume(const QString &id)
{
    // The id is kept because the reply is read for the number of likes alone, while the signal
    // names the comment too.
    request("/software/comment/updateLikeNum")
        .success(whileAlive([id](Http_conn *c, const QString &t) { c->onUpdateLikeNumReply(t, id); }))
        .fail(logOnly())
        .param(QStringLiteral("id"), text(id))
        .get();
}

void Http_conn::httpUpdateDownloadCount(const QString &softwareId)
{
    // The outcome of this request is logged either way; no signal follows.
    request("/software/updateDownloadCount")
        .success(whileAlive([](Http_conn *c, const QString &t) { c->onDownloadCountReply(t); }))
        .fail(whileAlive(FailHandler(&Http_conn::onDownloadCountFailed)))
        .param(QStringLiteral("softwareId"), text(softwareId))
        .put();
}

void Http_conn::httpDrvCategoriesQueryAllList()
{
    request("/drive/driveCategory/queryAllList")
        .success(whileAlive([](Http_conn *c, const QString &t) { c->onDrvCategoriesReply(t); }))
        .fail(whileAlive(FailHandler(&Http_conn::onPageDataFailed)))
        .get();
}

void Http_conn::httpQueryDrvPageListsByCategoryID(const queryPageListByID &query)
{
    // Failures share onPageListFailed with the application list, so a receiver of
    // sigQueryPageListByCategoryIdFailed gets driver pages too.
    request("/drive/driveInfo/queryPageListByCategoryId")
        .success(whileAlive([query](Http_conn *c, const QString &t) { c->onDrvPageListReply(t, query); }))
        .fail(whileAlive(FailHandler([query](Http_conn *c, const QString &t, int code) {
            c->onPageListFailed(t, code, query);
        })))
        .params(pageListParams(query))
        .get();
}

void Http_conn::httpSearchDriver(const QString &searchName, const QString &orderWay,
                                 const int &pageSize, const int &pageNo)
{
    request("/drive/driveInfo/searchDrive")
        .success(whileAlive([](Http_conn *c, const QString &t) { c->onSearchDriverReply(t); }))
        .fail(logOnly())
        .param(QStringLiteral("pageSize"), pageSize)
        .param(QStringLiteral("searchName"), encodeParam(searchName))
        .param(QStringLiteral("orderWay"), text(orderWay))
        .param(QStringLiteral("pageNo"), pageNo)
        .get();
}

void Http_conn::httpUpdateDrvDownloadCount(const QString &driveId)
{
    request("/drive/driveInfo/updateDownloadCount")
        .success(whileAlive([](Http_conn *c, const QString &t) { c->onDownloadCountReply(t); }))
        .fail(whileAlive(FailHandler(&Http_conn::onDownloadCountFailed)))
        .param(QStringLiteral("driveId"), text(driveId))
        .put();
}

void Http_conn::getUserInfo(const QString &token)
{
    // logOnly() is not used here: as a GET this request has the token in its address, which the
    // failure text repeats.
    request("/software/causer/getUserInfo")
        .success(whileAlive([](Http_conn *c, const QString &t) { c->onUserInfoReply(t); }))
        .fail(whileAlive(FailHandler([](Http_conn *, const QString &text, int code) {
            logRequestFailure(withoutToken(text), code);
        })))
        .param(QStringLiteral("token"), text(token))
        .get();
}

void Http_conn::syncAppHistory(const QString &installData)
{
    request("/user/installHistory/getInstallData")
        .success(whileAlive([](Http_conn *c, const QString &t) { c->onSyncAppHistoryReply(t); }))
        .fail(whileAlive(FailHandler(&Http_conn::onSyncAppHistoryFailed)))
        .param(QStringLiteral("installData"), text(installData))
        .post();
}

void Http_conn::httpQueryCustomGroupList()
{
    request("/software/group/queryDynamicGroup")
        .success(whileAlive([](Http_conn *c, const QString &t) { c->onCustomGroupListReply(t); }))
        .fail(logOnly())
        .get();
}

// ---- reply handlers: applications -----------------------------------------

void Http_conn::onSoftwareByIdReply(const QString &text)
{
    // An unreadable reply emits neither signal. The data goes out before getDataResult, so a
    // directly connected receiver has it by the time success is announced.
    auto app = ReplyParsers::softwareDetails(bodyOf(text));
    if (!app)
        return;
    emit sigGetSoftwareByIdFinished(*app);
    emit getDataResult(true);
}

void Http_conn::onPageListReply(const QString &text, const queryPageListByID &query)
{
    qDebug() << logged(text);
    auto page = ReplyParsers::appPage(bodyOf(text));
    if (!page)
        return;
    // Cut before the signal, so a receiver that fills a page by its size gets no surplus; pageInfo
    // is passed on as parsed.
    keepFirst(page->apps, query.pageSize);
    emit sigQueryPageListByCategoryIdFinished(query.categoryId, page->apps, page->pageInfo, query);
    emit getDataResult(true);
}

void Http_conn::onSearchSoftwareReply(const QString &text, int pageSize)
{
    qDebug() << logged(text);
    auto apps = ReplyParsers::appList(bodyOf(text), ReplyParsers::ArchIds::Skip);
    if (!apps)
        return;
    // The flag is true for a page size of exactly 3, so changing that size at a caller also
    // changes how the result is announced.
    emit sigSearchSoftwareFinished(*apps, pageSize == 3);
}

void Http_conn::onGroupAllSoftwareReply(const QString &text, const QString &groupId)
{
    // Unlike the page lists, an unreadable reply counts as an empty group here: the signal comes
    // in any case and getDataResult reports true.
    auto apps = ReplyParsers::appList(bodyOf(text), ReplyParsers::ArchIds::Read, groupId)
                    .value_or(QVector<APPDETAILS>());
    emit sigQueryAllSoftwareListByGroupIdFinished(apps);
    emit getDataResult(true);
}

void Http_conn::onTop4SoftwareReply(const QString &text)
{
    // A receiver cannot tell an unreadable reply from an empty list: both arrive as an empty
    // vector.
    auto apps = ReplyParsers::appList(bodyOf(text), ReplyParsers::ArchIds::Read)
                    .value_or(QVector<APPDETAILS>());
    emit sigQueryTop4SoftwareListByGroupIdFinished(apps);
}

void Http_conn::onGroupTopNSoftwareReply(const QString &text, const QString &groupId,
                                         const QString &type)
{
    // The group id is given to the parser; the type is passed through to tell the signal's
    // receiver which list was asked for.
    auto apps = ReplyParsers::appList(bodyOf(text), ReplyParsers::ArchIds::Read, groupId)
                    .value_or(QVector<APPDETAILS>());
    emit sigGroupQueryTop6SoftwareListByGroupId(apps, type);
}

void Http_conn::onGroupTop6Software2Reply(const QString &text, const QString &groupId)
{
    auto apps = ReplyParsers::appList(bodyOf(text), ReplyParsers::ArchIds::Read, groupId)
                    .value_or(QVector<APPDETAILS>());
    emit sigGroupQueryTop6SoftwareListByGroupId2(apps);
}

// ---- reply handlers: home page --------------------------------------------

void Http_conn::onAdvertsReply(const QString &text)
{
    qDebug() << logged(text);
    const auto ads = ReplyParsers::adverts(bodyOf(text)).value_or(QVector<ADLISTS>());
    emit sigAdQueryAllListFinished(ads);
}

void Http_conn::onRecommendReply(const QString &text, const QString &type)
{
    auto apps = ReplyParsers::recommendations(bodyOf(text));
    if (!apps)
        return;
    // The type is compared as text, as it was sent. Any other type emits no list, yet still
    // reports getDataResult(true).
    if (type == QLatin1String("1"))
        emit sigRecommandQueryTop3ListByTypeFinished1(*apps);
    else if (type == QLatin1String("2"))
        emit sigRecommandQueryTop3ListByTypeFinished2(*apps);
    emit getDataResult(true);
}

void Http_conn::onHotAppsTop6Reply(const QString &text)
{
    // Both hot-app replies use one parser and differ in the signal; an unreadable reply emits
    // nothing.
    const auto apps = ReplyParsers::hotApps(bodyOf(text));
    if (apps)
        emit sigHotAppQueryTop6LisFinished(*apps);
}

void Http_conn::onHotAppsReply(const QString &text)
{
    const auto apps = ReplyParsers::hotApps(bodyOf(text));
    if (apps)
        emit sigHotAppQueryFinished(*apps);
}

// ---- reply handlers: categories, groups, comments, drivers ----------------

void Http_conn::onCategoriesReply(const QString &text)
{
    qDebug() << kCategoriesMarker;
    auto categories = ReplyParsers::categories(bodyOf(text));
    if (!categories)
        return;
    emit sigCategoryQueryAllListFinished(*categories);
    emit getDataResult(true);
}

void Http_conn::onGroupListReply(const QString &text, const QString &type)
{
    qDebug() << kGroupListMarker;
    // An unreadable reply still ends in a signal, with no groups; the type asked for goes along.
    auto groups = ReplyParsers::groups(bodyOf(text), false).value_or(QVector<APPGROUP>());
    emit sigGroupQueryAllListFinished(groups, type);
}

void Http_conn::onGroupList2Reply(const QString &text)
{
    qDebug() << kGroupListMarker;
    auto groups = ReplyParsers::groups(bodyOf(text), false).value_or(QVector<APPGROUP>());
    emit sigGroupQueryAllListFinished2(groups);
}

void Http_conn::onGroupByIdReply(const QString &text)
{
    // Here an unreadable reply stays silent, whereas the group lists emit an empty one.
    auto groups = ReplyParsers::groups(bodyOf(text), false);
    if (groups)
        emit sigQueryGroupByIdFinished(*groups);
}

void Http_conn::onCustomGroupListReply(const QString &text)
{
    qDebug() << kCustomGroupMarker;
    qDebug() << logged(text);
    // This handler alone passes true to the parser; the other group replies pass false.
    auto groups = ReplyParsers::groups(bodyOf(text), true).value_or(QVector<APPGROUP>());
    emit sigQueryCustomListFinished(groups);
}

void Http_conn::onCommentsReply(const QString &text)
{
    auto comments = ReplyParsers::comments(bodyOf(text));
    if (comments)
        emit sigGetCommentsBySoftwareIdFinished(*comments);
}

void Http_conn::onDrvCategoriesReply(const QString &text)
{
    qDebug() << kDrvCategoriesMarker;
    auto categories = ReplyParsers::driverCategories(bodyOf(text));
    if (!categories)
        return;
    emit sigDrvCategoryQueryAllListFinished(*categories);
    emit getDataResult(true);
}

void Http_conn::onDrvPageListReply(const QString &text, const queryPageListByID &query)
{
    qDebug() << logged(text);
    auto page = ReplyParsers::driverPage(bodyOf(text));
    if (!page)
        return;
    keepFirst(page->drivers, query.pageSize);
    emit sigQueryDrvPageListByCategoryIdFinished(query.categoryId, page->drivers, page->pageInfo, query);
    emit getDataResult(true);
}

void Http_conn::onSearchDriverReply(const QString &text)
{
    qDebug() << logged(text);
    auto drivers = ReplyParsers::drivers(bodyOf(text));
    if (drivers)
        emit sigSearchDriverFinished(*drivers);
}

// ---- reply handlers: write requests ---------------------------------------

void Http_conn::onAddFeedbackReply(const QString &text, bool asForm)
{
    const QByteArray body = bodyOf(text);
    // This test concerns the log line alone; the signal below is emitted for each reply, with
    // whatever code feedbackCode finds in the body.
    if (asForm && ReplyParsers::topLevelCode(body).isObject)
        qDebug() << "emit sigHttpAddFeedbackFinished";
    emit sigHttpAddFeedbackFinished(ReplyParsers::feedbackCode(body));
}

void Http_conn::onAddCommentReply(const QString &text)
{
    qDebug() << logged(text);
    QString refusal;
    // Checked before the star, so a refusal wins over a result sent along.
    // {"code":500,"message":"x"} ends as sigCommitCommentFailed("x", 500); a body that is no JSON
    // gives 0 here and is left to the test for the star.
    const int code = refusedCode(bodyOf(text), &refusal);
    if (code != 0) {
        // The server said no in so many words, even if it sent a result along.
        onAddCommentRefused(refusal, code);
        return;
    }
    const auto star = ReplyParsers::committedCommentStar(bodyOf(text));
    if (!star) {
        // Only an acknowledged comment is reported as committed; anything else
        // (an error page served with status 200, an empty body) is a failure.
        onAddCommentRefused(QString(), -1);
        return;
    }
    emit sigCommitCommentSucceed(*star);
}

void Http_conn::onUpdateLikeNumReply(const QString &text, const QString &id)
{
    // Without a readable count nothing is emitted, rather than a count of 0.
    const auto likes = ReplyParsers::likeCount(bodyOf(text));
    if (likes)
        emit sigUpdateLikeNumFinished(id, *likes);
}

void Http_conn::onDownloadCountReply(const QString &text)
{
    // Serves application and driver counts alike. isObject decides only about the line with the
    // code; the text is logged either way.
    const auto reply = ReplyParsers::topLevelCode(bodyOf(text));
    if (reply.isObject)
        qDebug() << "httpUpdateDownloadCount success" << reply.code;
    qDebug() << "httpUpdateDownloadCount success response:" << logged(text);
}

void Http_conn::onSyncAppHistoryReply(const QString &text)
{
    const auto reply = ReplyParsers::topLevelCode(bodyOf(text));
    if (reply.isObject)
        qDebug() << "syncAppHistory success" << reply.code;
    qDebug() << "syncAppHistory success response:" << logged(text);
}

void Http_conn::onVersionLogReply(const QString &text)
{
    const auto log = ReplyParsers::versionLog(bodyOf(text));
    if (log)
        emit sigGetVersionLogFinished(*log);
}

void Http_conn::onUserInfoReply(const QString &text)
{
    // Passed on as received, neither parsed nor logged here; the receiver has to cope with a body
    // that is no JSON.
    emit sigGetUserInfo(text);
}

// ---- failure handlers -----------------------------------------------------

void Http_conn::onPageDataFailed(const QString &text, int code)
{
    // getDataResult(false) is the counterpart of the true that the matching reply handlers emit
    // after their data.
    logRequestFailure(text, code);
    emit getDataResult(false);
}

void Http_conn::onPageListFailed(const QString &text, int code, const queryPageListByID &query)
{
    // Two signals follow: the first names the query that failed, with the error code, the second
    // reports the failure without details.
    logRequestFailure(text, code);
    emit sigQueryPageListByCategoryIdFailed(query, code);
    emit getDataResult(false);
}

void Http_conn::onGroupList2Failed(const QString &text, int code)
{
    emit sigGroupQueryAllListFailed();
    logRequestFailure(text, code);
}

// The network layer's text (in English, with the request's address) is for
// the log only: the editor says it in its own words.
void Http_conn::onAddCommentFailed(const QString &text, int code)
{
    logRequestFailure(text, code);
    // An empty text with a network error code; onAddCommentRefused uses the same signal with the
    // server's own text and code, or with no text and -1 when the comment was not acknowledged.
    emit sigCommitCommentFailed(QString(), code);
}

void Http_conn::onAddCommentRefused(const QString &message, int code)
{
    // The substitute text is for the log; the signal gets the message as it is, so an empty one
    // stays empty.
    logRequestFailure(message.isEmpty() ? QString::fromLatin1(kCommentNotAcknowledged) : message, code);
    emit sigCommitCommentFailed(message, code);
}

void Http_conn::onDownloadCountFailed(const QString &text, int code)
{
    qDebug() << "httpUpdateDownloadCount fail" << text << "\n" << code;
}

void Http_conn::onSyncAppHistoryFailed(const QString &text, int code)
{
    qDebug() << "syncAppHistory fail" << text << "\n" << code;
}
