/*
 * Runs a script and waits for it: check() blocks in waitForFinished(), during which the process's
 * output signal, connected in the constructor, lets readResult() store the number that check()
 * then returns.
 */
#include "client/pages/uncalled/checker.h"

#include "client/common/systempaths.h"

#include <QDebug>
#include <QProcess>

Checker::Checker(QObject *parent)
    : QObject(parent)
    , process(new QProcess)
{
    connect(process, &QProcess::readyReadStandardOutput, this, &Checker::readResult);
}

Checker::~Checker()
{
    process->close();
    process->deleteLater();
}

int Checker::check()
{
    // The script itself, started directly: no shell ever reads the path.
    const QString program = SystemPaths::appDir() + QStringLiteral("/check.sh");
    qDebug() << "Checker::check" << program;
    process->start(program, QStringList(), QIODevice::ReadWrite);
    process->waitForFinished(30000);
    return result;
}

void Checker::readResult()
{
    const QByteArray output = process->readAllStandardOutput().trimmed();
    // A failed conversion gives 0, so output such as "ok" stores 0.
    result = QString::fromUtf8(output).toInt(nullptr, 10);
}
