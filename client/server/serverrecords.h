#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>

// Plain value records of what the store server sends and of what the client
// sends to it. Members are named after the JSON keys they come from, spelled
// as the server spells them. A default record has empty texts and zeros.

// ---- applications ---------------------------------------------------------

// One related application inside a detail reply.
struct relatedApp
{
    QString id;
    QString iconPath;
    QString title;
    QString descripion; // spelled so on the wire
    QString software;
};

struct appDetails
{
    QVector<relatedApp> relatedList; // detail reply only
    QStringList imgList;             // detail reply only
    QVector<QString> archIds;
    QString auditor;
    QString categoryId;
    QString categoryName;
    QString checkedTime;
    QString cmd;
    int createdTime = 0;
    QString cversion;
    QString description;
    int downloadedCount = 0;
    QString endescription;
    QString enlanguage;
    QString entitle;
    QString id;
    int isPril = 0;
    int isLocalSource = 0;
    int isSign = 0;
    int isSys = 0;
    int isUserCheck = 0;
    QString language;
    int method = 0;
    QString origin;
    QString persenter;
    QString prevDownloadedCount;
    QString protocolAddress;
    QString protocolName;
    QString ratercount;
    int score = 0;
    QString signDept;
    int size = 0;
    QString software;
    int star = 0;
    int status = 0;
    QString title;
    int totalDownloadedCount = 0;
    QString totalUninstalledCount;
    QString updateLog;
    QString updateLogTime;
    QString updatedTime2; // detail reply only
    int updownTime = 0;
    QString verified;
    QString pelrandtundleVersion;
    QString iconPath;
    QString groupId; // not sent by the server: the group id of the request
    int isException = 0;
    QString exceptionDesc; // line feeds replaced by "<br/>"
};
typedef appDetails APPDETAILS;

// Paging of a server page list.
struct appSortInfo
{
    int total = 0;
    int size = 0;
    int current = 0;
    int pages = 0;
};
typedef appSortInfo APPSORTINFO;

// ---- home page ------------------------------------------------------------

struct advertiseAllLists
{
    QString archId;
    QString createdTime; // decimal digits of the server's number
    QString id;
    QString img;
    int orderno = 0;
    QString softwareId;
    QString softwareTitle;
    QString status;
};
typedef advertiseAllLists ADLISTS;

struct appCommand
{
    QString archId;
    QString createdTime;
    QString description;
    QString id;
    QString img;
    QString softwareId;
    QString softwareTitle;
    QString type;
    QString typeName;
};
typedef appCommand APPRECOMMAND;

struct hotAppsLists
{
    QString archId;
    QString createdtime;
    QString description;
    QString icon;
    QString id;
    QString packageName;
    int orderno = 0;
    int size = 0;
    QString softwareId;
    QString softwareTitle;
    QString star;
};
typedef hotAppsLists HOTAPPS;

// ---- categories, groups, comments, drivers --------------------------------

struct appCategory
{
    int createdTime = 0;
    QString entitle;
    QString id;
    int modifiedTime = 0;
    QString path;
    int softwareID = 0;
    QString title;
};
typedef appCategory APPCATEGORY;

struct appGroup
{
    int createdTime = 0;
    QString description;
    QString id;
    QString image;
    int status = 0;
    QString title;
    QString icon;        // custom groups only
    QString checkedIcon; // custom groups only
};
typedef appGroup APPGROUP;

struct appComment
{
    QString commenttime;
    QString content; // percent-decoded
    QString id;
    QString ip;
    int likeNum = 0;
    QString softwareId;
    QString userId;
    QString username;
    int star = 0;  // only sent with a new comment
    int total = 0; // comments the server holds for the application
};
typedef appComment APPCOMMENT;

struct driverCategory
{
    QString createdDate;
    QString description;
    QString showSeq;
    QString id;
    QString name;
};
typedef driverCategory DRIVERCATEGORY;

struct driverInfo
{
    int categoryId = 0;
    QString categoryName;
    QString createDate;
    QString descript;
    QString packageName;
    QString id;
    QString driveName;
    QString iconPath;
    int star = 0;
    int size = 0;
};
typedef driverInfo DRIVERINFO;

struct drvSortInfo
{
    int total = 0;
    int size = 0;
    int current = 0;
    int pages = 0;
};
typedef drvSortInfo DRVSORTINFO;

// ---- write requests -------------------------------------------------------

// Answer of the version-log request: code 200 means a newer store exists.
struct versionLog
{
    int code = 0;
    QString content;
    QString createdtime;
    QString id;
};
typedef versionLog VERSIONLOG;

struct addFeedBack
{
    QString contact;
    QString description;
    QString title;
    QString type; // decimal
    // The picture sent along, as read when the user chose it: its base name
    // and its bytes (empty for none).
    QString attachmentName;
    QByteArray attachmentData;
};

struct queryPageListByID
{
    QString orderWay;
    QString categoryId; // empty for all categories
    int pageNo = 0;
    int pageSize = 0;
    QString searchName;
    // Which of the asking page's lists the request fills (a tab of its own);
    // the server never sees it, and the reply and the failure hand it back.
    QString list;

    // The same list: the page's list, category, order, page, page size and
    // search text.
    bool operator==(const queryPageListByID &other) const
    {
        return list == other.list && orderWay == other.orderWay && categoryId == other.categoryId
            && pageNo == other.pageNo && pageSize == other.pageSize && searchName == other.searchName;
    }
    bool operator!=(const queryPageListByID &other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(APPDETAILS)
Q_DECLARE_METATYPE(APPSORTINFO)
Q_DECLARE_METATYPE(ADLISTS)
Q_DECLARE_METATYPE(APPRECOMMAND)
Q_DECLARE_METATYPE(HOTAPPS)
Q_DECLARE_METATYPE(APPCATEGORY)
Q_DECLARE_METATYPE(APPGROUP)
Q_DECLARE_METATYPE(APPCOMMENT)
Q_DECLARE_METATYPE(DRIVERCATEGORY)
Q_DECLARE_METATYPE(DRIVERINFO)
Q_DECLARE_METATYPE(DRVSORTINFO)
Q_DECLARE_METATYPE(VERSIONLOG)
Q_DECLARE_METATYPE(queryPageListByID)

// Registers the records and their lists with the meta-type system, also under
// the typedef names the signals use, so they can travel through queued
// connections and QVariant. Safe to call more than once.
void registerServerRecordTypes();
