#pragma once

#include "client/server/serverrecords.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>

// The client side of the store server's REST interface. Every method sends
// one request and returns at once; the outcome arrives later, on the
// instance's thread, only through this object's signals. Each user owns its
// own instance. Nothing here times out, retries or caches; replies that
// arrive after the instance was destroyed are dropped.
//
// Every request carries headers with facts about the system, which take
// commands to gather (dpkg may take long). An instance takes them as they are
// when it is built; until they are known its requests wait, in call order,
// and go out from the instance's event loop as soon as they are. A request
// made just before the instance is destroyed still goes out.
class Http_conn : public QObject
{
    Q_OBJECT
public:
    explicit Http_conn(QObject *parent = nullptr);
    ~Http_conn() override;

    // UTF-8 bytes percent-encoded; only A-Z a-z 0-9 - . _ ~ stay as they are.
    static QString encodeParam(const QString &value);
    // The debug line every failure handler that only logs writes.
    static void logRequestFailure(const QString &text, int code);

    // ---- requests ----
    void httpAdQueryAllList();
    void httpAddFeedback(const addFeedBack &feedback);
    void httpRecommandQueryTopNList(const QString &type, int pageSize);
    void httpHotAppsQueryTop6List();
    void httpHotAppsQueryList();
    void httpGetVersionLog(const QString &version);
    void httpGetSoftwareById(const QString &id);
    void httpQueryPageListsByCategoryID(const queryPageListByID &query);
    void httpSearchSoftware(const QString &searchName, const int &pageSize, const int &pageNo);
    void httpCategoriesQueryAllList();
    void httpGroupQueryAllList(const QString &type, const QString &isIndexShow);
    void httpGroupQueryAllList2();
    void httpQueryAllSoftwareListByGroupID(const QString &groupId);
    void httpQueryGroupByID(const QString &id);
    void httpQueryTop4SoftwareList(const QString &groupId);
    void httpGroupQueryTopNSoftwareListByGroupId(const QString &groupId, const QString &type,
                                                 int pageSize);
    void httpGroupQueryTop6SoftwareListByGroupId2(const QString &groupId);
    bool httpAddComment(const appComment &comment);
    void httpGetCommentsBySoftwareId(const QString &softwareId, int orderWay, int pageNo,
                                     int pageSize);
    void httpUpdateLikeNume(const QString &id);
    void httpUpdateDownloadCount(const QString &softwareId);
    void httpDrvCategoriesQueryAllList();
    void httpQueryDrvPageListsByCategoryID(const queryPageListByID &query);
    void httpSearchDriver(const QString &searchName, const QString &orderWay,
                          const int &pageSize, const int &pageNo);
    void httpUpdateDrvDownloadCount(const QString &driveId);
    void getUserInfo(const QString &token);
    void syncAppHistory(const QString &installData);
    void httpQueryCustomGroupList();

    // ---- reply handlers ----
    // Called with the reply text of a successful request (and the values
    // kept from the call); public so that a reply body can be fed in
    // without a server.
    void onAdvertsReply(const QString &text);
    void onRecommendReply(const QString &text, const QString &type);
    void onHotAppsTop6Reply(const QString &text);
    void onHotAppsReply(const QString &text);
    void onVersionLogReply(const QString &text);
    void onSoftwareByIdReply(const QString &text);
    void onPageListReply(const QString &text, const queryPageListByID &query);
    void onSearchSoftwareReply(const QString &text, int pageSize);
    void onCategoriesReply(const QString &text);
    void onGroupListReply(const QString &text, const QString &type);
    void onGroupList2Reply(const QString &text);
    void onGroupAllSoftwareReply(const QString &text, const QString &groupId);
    void onGroupByIdReply(const QString &text);
    void onTop4SoftwareReply(const QString &text);
    void onGroupTopNSoftwareReply(const QString &text, const QString &groupId,
                                  const QString &type);
    void onGroupTop6Software2Reply(const QString &text, const QString &groupId);
    void onAddFeedbackReply(const QString &text, bool asForm);
    void onAddCommentReply(const QString &text);
    void onCommentsReply(const QString &text);
    void onUpdateLikeNumReply(const QString &text, const QString &id);
    void onDownloadCountReply(const QString &text);
    void onDrvCategoriesReply(const QString &text);
    void onDrvPageListReply(const QString &text, const queryPageListByID &query);
    void onSearchDriverReply(const QString &text);
    void onUserInfoReply(const QString &text);
    void onSyncAppHistoryReply(const QString &text);
    void onCustomGroupListReply(const QString &text);

    // Failure handlers beyond the plain logRequestFailure.
    void onPageDataFailed(const QString &text, int code);
    void onPageListFailed(const QString &text, int code, const queryPageListByID &query);
    void onGroupList2Failed(const QString &text, int code);
    void onAddCommentFailed(const QString &text, int code);
    void onAddCommentRefused(const QString &message, int code);
    void onDownloadCountFailed(const QString &text, int code);
    void onSyncAppHistoryFailed(const QString &text, int code);

signals:
    void sigAdQueryAllListFinished(const QVector<ADLISTS> &adLists);
    void sigHotAppQueryTop6LisFinished(const QVector<HOTAPPS> &hotApps);
    void sigHotAppQueryFinished(const QVector<HOTAPPS> &hotApps);
    void sigRecommandQueryTop3ListByTypeFinished1(QVector<APPRECOMMAND> &recommandApps);
    void sigRecommandQueryTop3ListByTypeFinished2(QVector<APPRECOMMAND> &recommandApps);
    void sigGetVersionLogFinished(const VERSIONLOG &versionLog);
    void sigGetSoftwareByIdFinished(APPDETAILS &app);
    // A page list's reply carries the request it answers, so that a page
    // shows it only while that is still the list it wants.
    void sigQueryPageListByCategoryIdFinished(const QString &categoryID, QVector<APPDETAILS> &apps,
                                              const APPSORTINFO &pageinfo, const queryPageListByID &query);
    void sigSearchSoftwareFinished(QVector<APPDETAILS> &apps, bool isSearchTips = false);
    void sigCategoryQueryAllListFinished(QVector<APPCATEGORY> &category);
    void sigGroupQueryAllListFinished(QVector<APPGROUP> &group, QString type);
    void sigGroupQueryAllListFinished2(QVector<APPGROUP> &group);
    void sigQueryAllSoftwareListByGroupIdFinished(QVector<APPDETAILS> &apps);
    void sigQueryGroupByIdFinished(QVector<APPGROUP> &group);
    void sigQueryTop4SoftwareListByGroupIdFinished(QVector<APPDETAILS> &apps);
    void sigGetCommentsBySoftwareIdFinished(QVector<APPCOMMENT> &comments);
    void sigUpdateLikeNumFinished(QString id, int likelyNo);
    void sigHttpAddFeedbackFinished(int code);
    void sigGroupQueryPageListWithSoftware(QVector<APPDETAILS> &apps); // never emitted
    void sigGroupQueryTop6SoftwareListByGroupId(QVector<APPDETAILS> &apps, QString type);
    void sigGroupQueryTop6SoftwareListByGroupId2(QVector<APPDETAILS> &apps);
    void sigCommitCommentSucceed(int starScore);
    // `reponse` holds the server's own words of refusal, empty when it gave
    // none (the request failed, or the reply was not understood).
    void sigCommitCommentFailed(QString reponse, int ret);
    void sigDrvCategoryQueryAllListFinished(QVector<DRIVERCATEGORY> &category);
    void sigQueryDrvPageListByCategoryIdFinished(const QString &categoryID,
                                                 QVector<DRIVERINFO> &drvs,
                                                 const DRVSORTINFO &pageinfo,
                                                 const queryPageListByID &query);
    void sigSearchDriverFinished(QVector<DRIVERINFO> &apps);
    void sigGetUserInfo(const QString &userInfo);
    void sigQueryCustomListFinished(QVector<APPGROUP> &group);
    void getDataResult(bool result);
    // A page list (of apps or drivers) failed: the request, and the
    // failure's code (NetworkBackend's error values).
    void sigQueryPageListByCategoryIdFailed(const queryPageListByID &query, int code);
    void sigGroupQueryAllListFailed();

private:
    class Outbox;
    class Request;
    using ReplyHandler = std::function<void(Http_conn *, const QString &)>;
    using FailHandler = std::function<void(Http_conn *, const QString &, int)>;

    // Wrap a handler so that it runs only while this object still exists.
    std::function<void(const QString &)> whileAlive(ReplyHandler handler);
    std::function<void(const QString &, int)> whileAlive(FailHandler handler);
    std::function<void(const QString &, int)> logOnly();
    Request request(const char *path);

    QString baseUrl;
    Outbox *outbox = nullptr;
};
