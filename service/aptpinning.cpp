/*
 * Makes one apt preferences file out of another: writeIfMissing() reads the source whole, passes
 * it through derive() and commits the result under the target's name.
 */
#include "service/aptpinning.h"

#include "client/common/systempaths.h"

#include <QDebug>
#include <QFile>
#include <QSaveFile>

namespace AptPinning {

namespace {
const char kStorePin[] = "Pin: release o=varerevuva";
}

QByteArray derive(const QByteArray &source)
{
    // The colon keeps a "Pin-Priority:" line from matching.
    const int p = source.indexOf("\nPin:");
    if (p <= 0)
        return QByteArray();
    const int e = source.indexOf('\n', p + 1);
    if (e <= p)
        return QByteArray();
    QByteArray target = source;
    // With "Package: *\nPin: release a=x\n", p is 10 and e is 27: 16 bytes are replaced and both
    // line feeds stay.
    target.replace(p + 1, e - (p + 1), kStorePin);
    return target;
}

bool writeIfMissing()
{
    const QString dir = SystemPaths::aptPreferencesDir();
    const QString targetPath = dir + QStringLiteral("/100zuzuzozo");
    // Later changes to 99priority therefore never reach an existing target.
    if (QFile::exists(targetPath))
        return false;

    QFile source(dir + QStringLiteral("/99priority"));
    if (!source.open(QIODevice::ReadOnly)) {
        qDebug() << "AptPinning: no readable source" << source.fileName();
        return false;
    }
    const QByteArray content = derive(source.readAll());
    source.close();

    QSaveFile target(targetPath);
    if (!target.open(QIODevice::WriteOnly)) {
        qWarning() << "AptPinning: cannot create" << targetPath << target.errorString();
        return false;
    }
    // A write error is remembered by QSaveFile and makes commit() fail.
    target.write(content);
    if (!target.commit()) {
        qWarning() << "AptPinning: cannot write" << targetPath << target.errorString();
        return false;
    }
    return true;
}

} // namespace AptPinning
