/*
 * Turns an engine failure code and its message into a short Chinese phrase for the user. words()
 * picks the source: a package left broken first, then codes that need no message, then a package
 * script's report split at semicolons, then a download's own text, and last the bare code. The
 * helpers in the unnamed namespace each cover one of these sources, and texts from apt, dpkg or a
 * download are searched for known fragments in ordered tables. Nothing is kept between calls
 * except constant lookup tables.
 */
#include "client/package/failurereason.h"

#include "client/package/qapt/qapterror.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace {

// One row of a fragment table. The text is compared as Latin-1, while the words are UTF-8 and may
// be Chinese.
struct Match
{
    const char *text; // found anywhere in the message, case ignored
    const char *words;
};

// Rows are tried in table order and the first hit wins, so a message holding two fragments gets
// the words of the earlier row. A null string means no row fits, and callers then use their own
// general words.
QString firstMatch(const QString &message, std::initializer_list<Match> table)
{
    for (const Match &m : table) {
        if (message.contains(QLatin1String(m.text), Qt::CaseInsensitive))
            return QString::fromUtf8(m.words);
    }
    return QString();
}

// Why the package script refused a removal: the stage word of its report.
QString refusalWords(const QString &stage)
{
    static const QHash<QString, const char *> words = {
        {QStringLiteral("needed"), "其中有系统必需的软件包，未卸载"},
        {QStringLiteral("held"), "其中有处于保持（hold）状态的软件包，未卸载"},
        {QStringLiteral("others"), "还会卸载未经确认的软件包，未卸载"},
        {QStringLiteral("changes"), "还会安装或更改其他软件包，未卸载"},
        {QStringLiteral("missing"), "其中有软件包没有安装，未卸载"},
        {QStringLiteral("locked"), "软件包系统被其他程序占用，未卸载"},
        {QStringLiteral("status"), "无法读取系统的软件包状态，未卸载"},
    };
    // An unknown or empty stage gets the general refusal.
    return QString::fromUtf8(words.value(stage, "卸载被拒绝，未卸载"));
}

// What apt or dpkg said when they failed.
QString managerWords(const QString &detail)
{
    const QString known = firstMatch(
        detail, {{"Essential packages were removed", "系统必需的软件包不能卸载"},
                 {"Held packages were changed", "有软件包处于保持（hold）状态"},
                 {"Unable to locate package", "软件源中找不到这个软件包"},
                 {"Could not get lock", "软件包系统被其他程序占用"},
                 {"is not installed, so it cannot be upgraded", "软件包没有安装，无法更新"}});
    return known.isEmpty() ? QStringLiteral("软件包管理器出错") : known;
}

// Reads fields by fixed position up to index 4, so call it only after isScriptReport() has
// accepted the list.
QString scriptWords(const QStringList &fields)
{
    const QString status = fields.at(2);
    if (status == QLatin1String("refused"))
        return refusalWords(fields.at(3));
    // Only here is the detail field searched; it ends at the next semicolon, as the whole message
    // was split there.
    if (status == QLatin1String("manager failed"))
        return managerWords(fields.at(4));
    if (status == QLatin1String("cache broken"))
        return QStringLiteral("软件包系统损坏，需要修复");
    if (status == QLatin1String("downloadFailed"))
        return QStringLiteral("下载安装包失败");
    return QStringLiteral("软件包命令被拒绝");
}

bool isScriptReport(const QStringList &fields)
{
    static const QStringList words = {QStringLiteral("install"), QStringLiteral("remove"),
                                      QStringLiteral("upgrade")};
    // Five fields are the least that scriptWords() can index. The check of the first word keeps
    // other text that happens to hold semicolons from being read as a report.
    return fields.size() >= 5 && words.contains(fields.at(0));
}

QString downloadWords(const QString &message)
{
    // Captures the byte rate first and the time second, the reverse of their order in the Chinese
    // phrase. "slower than 1000 bytes/s over 30000 ms" gives 30 seconds and 1000 bytes; the
    // division drops any part of a second.
    static const QRegularExpression slow(QStringLiteral("slower than (\\d+) bytes/s over (\\d+) ms"));
    const QRegularExpressionMatch m = slow.match(message);
    if (m.hasMatch())
        return QStringLiteral("服务器太慢（%1秒内每秒不到%2字节），下载已停止")
            .arg(m.captured(2).toLongLong() / 1000)
            .arg(m.captured(1));
    const QString known = firstMatch(
        message, {{"Connection failed", "与服务器的连接中断"},
                  {"closed", "与服务器的连接中断"},
                  {"Error reading from server", "与服务器的连接中断"},
                  {"Could not connect", "无法连接服务器"},
                  {"timed out", "无法连接服务器"},
                  {"resolv", "无法连接服务器"},
                  {"404", "服务器上找不到安装包"},
                  {"Hash Sum mismatch", "下载的安装包与软件源不符"},
                  {"unexpected size", "下载的安装包与软件源不符"},
                  {"not signed", "软件源未签名，未下载"}});
    return known.isEmpty() ? QStringLiteral("下载安装包失败") : known;
}

QString codeWords(int errorCode)
{
    switch (errorCode) {
    case QApt::AuthorizationRefused:
        return QStringLiteral("未获授权");
    case QApt::PackageScriptEnded:
        return QStringLiteral("后台退出");
    case QApt::CommandTimeout:
        return QStringLiteral("软件包操作超时");
    case QApt::ArchiveCopyFailed:
        return QStringLiteral("无法复制下载的安装包");
    case QApt::SavePathFailed:
        return QStringLiteral("无法创建下载目录");
    case QApt::MarkingFailed:
        return QStringLiteral("软件源中找不到这个软件包");
    case QApt::CacheOpenFailed:
        return QStringLiteral("无法打开软件包缓存");
    case QApt::DependencyCheckFailed:
        return QStringLiteral("软件包依赖关系损坏");
    case QApt::CacheBroken:
        return QStringLiteral("软件包系统损坏，需要修复");
    case QApt::EngineUnavailable:
        return QStringLiteral("软件包引擎无法加载");
    default:
        return QStringLiteral("软件包状态与操作结果不符");
    }
}

// A package the command left half-installed or half-configured: what that
// means and what 重试 does about it, then why the command failed, as the
// package script reported it. An install or upgrade always comes with its
// report; a removal may come with the words of a manual check instead.
QString brokenWords(const QString &message)
{
    const QStringList fields = message.split(QLatin1Char(';'));
    const bool report = isScriptReport(fields);
    // Without a report the removal wording is used. For example, "upgrade;foo;manager
    // failed;x;Could not get lock" gives the reinstall wording with 软件包系统被其他程序占用 in brackets.
    QString words = report && fields.at(0) != QLatin1String("remove")
                        ? QStringLiteral("已损坏：没有安装完整，重试会重新安装它")
                        : QStringLiteral("已损坏：没有卸载完整，重试会再次卸载它");
    // A command can succeed and still leave the package broken; then there is no cause to add.
    if (report && fields.at(2) != QLatin1String("success"))
        words += QStringLiteral("（%1）").arg(scriptWords(fields));
    return words;
}

} // namespace

namespace FailureReason {

QString words(int errorCode, const QString &message)
{
    if (errorCode == 0)
        return QString();
    // Must come before codeOnlyWords(), which also knows this code but would return only the short
    // form.
    if (errorCode == QApt::PackageLeftBroken)
        return brokenWords(message);
    const QString codeOnly = codeOnlyWords(errorCode);
    if (!codeOnly.isEmpty())
        return codeOnly;
    const QStringList fields = message.split(QLatin1Char(';'));
    // Tested before the download code, so a script's report is read by its fields whatever the
    // code is.
    if (isScriptReport(fields))
        return scriptWords(fields);
    if (errorCode == QApt::DownloadFailed)
        return downloadWords(message);
    return codeWords(errorCode);
}

QString codeOnlyWords(int errorCode)
{
    if (errorCode == QApt::PackageLeftBroken)
        return QStringLiteral("已损坏");
    const bool codeOnly = errorCode == QApt::AuthorizationRefused || errorCode == QApt::PackageScriptEnded;
    return codeOnly ? codeWords(errorCode) : QString();
}

} // namespace FailureReason
