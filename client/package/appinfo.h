#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

// The record a page, card or row hands to the task manager for one app or
// driver. The package name is the key of the task.
struct APP_INFO
{
    APP_INFO() = default;
    // `summary` refers to this record's own `description`, so copies rebind it.
    APP_INFO(const APP_INFO &other);
    APP_INFO &operator=(const APP_INFO &other);

    QString id;              // the store server's id, as decimal text
    int star = 0;            // rating shown by the pages
    QString name;            // display name, used in result notices
    QString pkgName;         // Debian package name: the task key
    QString iconPath;        // local icon picture
    QString description;     // short description
    QString reserved1;
    int installed = 0;       // 2 when installed, 0 when not
    int status = 0;          // the server's status value of the app
    int state = 0;           // TaskState of the package's task as last seen
    int method = -1;         // installation method; -1 when unknown
    QString reserved2;
    qint64 reserved3 = 0;
    int size = 0;            // package size
    QString reserved4;
    QStringList reservedList;
    int isException = 0;     // non-zero: show exceptionDesc instead of installing
    QString exceptionDesc;

    // The pages' name of `description`.
    QString &summary = description;
};

typedef APP_INFO AppInfo;

Q_DECLARE_METATYPE(APP_INFO)

inline APP_INFO::APP_INFO(const APP_INFO &other)
    : id(other.id)
    , star(other.star)
    , name(other.name)
    , pkgName(other.pkgName)
    , iconPath(other.iconPath)
    , description(other.description)
    , reserved1(other.reserved1)
    , installed(other.installed)
    , status(other.status)
    , state(other.state)
    , method(other.method)
    , reserved2(other.reserved2)
    , reserved3(other.reserved3)
    , size(other.size)
    , reserved4(other.reserved4)
    , reservedList(other.reservedList)
    , isException(other.isException)
    , exceptionDesc(other.exceptionDesc)
{
}

inline APP_INFO &APP_INFO::operator=(const APP_INFO &other)
{
    id = other.id;
    star = other.star;
    name = other.name;
    pkgName = other.pkgName;
    iconPath = other.iconPath;
    description = other.description;
    reserved1 = other.reserved1;
    installed = other.installed;
    status = other.status;
    state = other.state;
    method = other.method;
    reserved2 = other.reserved2;
    reserved3 = other.reserved3;
    size = other.size;
    reserved4 = other.reserved4;
    reservedList = other.reservedList;
    isException = other.isException;
    exceptionDesc = other.exceptionDesc;
    return *this;
}
