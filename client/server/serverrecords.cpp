/*
 * Makes the record types known to Qt's meta-type system by name, through one entry point that does
 * the whole batch a single time per process.
 */
#include "client/server/serverrecords.h"

namespace {

template <typename T>
void registerWithList(const char *name, const char *listName)
{
    // Queued connections look argument types up by name, so each text must match the spelling in
    // the signals.
    qRegisterMetaType<T>(name);
    qRegisterMetaType<QVector<T>>(listName);
}

void registerRecordTypesOnce()
{
    registerWithList<APPDETAILS>("APPDETAILS", "QVector<APPDETAILS>");
    registerWithList<ADLISTS>("ADLISTS", "QVector<ADLISTS>");
    registerWithList<APPRECOMMAND>("APPRECOMMAND", "QVector<APPRECOMMAND>");
    registerWithList<HOTAPPS>("HOTAPPS", "QVector<HOTAPPS>");
    registerWithList<APPCATEGORY>("APPCATEGORY", "QVector<APPCATEGORY>");
    registerWithList<APPGROUP>("APPGROUP", "QVector<APPGROUP>");
    registerWithList<APPCOMMENT>("APPCOMMENT", "QVector<APPCOMMENT>");
    registerWithList<DRIVERCATEGORY>("DRIVERCATEGORY", "QVector<DRIVERCATEGORY>");
    registerWithList<DRIVERINFO>("DRIVERINFO", "QVector<DRIVERINFO>");
    qRegisterMetaType<APPSORTINFO>("APPSORTINFO");
    qRegisterMetaType<DRVSORTINFO>("DRVSORTINFO");
    qRegisterMetaType<VERSIONLOG>("VERSIONLOG");
    qRegisterMetaType<queryPageListByID>("queryPageListByID");
}

} // namespace

void registerServerRecordTypes()
{
    // The comma expression registers everything, then yields true. C++ initialises a local static
    // once, and threads arriving meanwhile wait until it is done.
    static const bool registered = (registerRecordTypesOnce(), true);
    Q_UNUSED(registered)
}
