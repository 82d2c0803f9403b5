/*
 * Finds a package's version in dpkg's status text in one walk over its lines: fields gather in a
 * single Stanza until a blank line closes it, and then it is either the answer or reset.
 * getInstalledVersion() feeds in the status file; an unreadable file and a package that is not
 * installed both give an empty string.
 */
#include "updater/installedversion.h"

#include <QDebug>
#include <QFile>
#include <QList>

#include "client/common/systempaths.h"

namespace Updater {

namespace {

struct Stanza
{
    QByteArray package, status, version;
};

// Stores the value of a "Key: value" line when the key is one we read.
void readField(const QByteArray &line, Stanza &stanza)
{
    const int colon = line.indexOf(':');
    // Continuation lines begin with a space or tab and may hold colons of their own, so they must
    // not pass for fields.
    if (colon <= 0 || line.startsWith(' ') || line.startsWith('\t'))
        return;
    const QByteArray key = line.left(colon);
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (key == "Package")
        stanza.package = value;
    else if (key == "Status")
        stanza.status = value.simplified();
    else if (key == "Version")
        stanza.version = value;
}

} // namespace

QString installedVersionIn(const QByteArray &dpkgStatus, const QString &package)
{
    const QByteArray wanted = package.toUtf8();
    Stanza stanza;
    // The added newline closes a last stanza that has no blank line after it: "Version: 2" splits
    // into "Version: 2" and "".
    const QList<QByteArray> lines = (dpkgStatus + "\n").split('\n');
    for (const QByteArray &raw : lines) {
        const QByteArray line = raw.endsWith('\r') ? raw.chopped(1) : raw;
        if (!line.trimmed().isEmpty()) {
            readField(line, stanza);
            continue;
        }
        if (stanza.package == wanted && stanza.status == "install ok installed")
            return QString::fromUtf8(stanza.version);
        stanza = Stanza();
    }
    return QString();
}

QString getInstalledVersion()
{
    QFile file(SystemPaths::dpkgStatus());
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "Updater::getInstalledVersion cannot read" << file.fileName();
        return QString();
    }
    return installedVersionIn(file.readAll(), QStringLiteral("zeb-zuzuzozo"));
}

} // namespace Updater
