#pragma once

// Reports forged by another local user (uid 65534) for the receivers of the
// package script's reports, through forge-report.py.
#include "tests/support/testenv.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace ForgedReports {

// An IPv4 address of this machine that is not on the loopback; empty when
// there is none (then only the plain forgery can be shown).
inline QString offLoopbackAddress()
{
    const QList<QHostAddress> addresses = QNetworkInterface::allAddresses();
    for (const QHostAddress &a : addresses) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a.toString();
    }
    return QString();
}

// Sends `datagrams` to 127.0.0.1:`port` as uid 65534, from a loopback socket
// of its own (`from` empty) or spoofed as from 127.0.0.1:`from` (see
// forge-report.py). The program is handed over as text: the source tree need
// not be readable by that user.
inline bool sendAsNobody(int port, const QString &from, const QStringList &datagrams)
{
    QFile script(TestEnv::sourceDir() + QStringLiteral("/tests/package/forge-report.py"));
    if (!script.open(QIODevice::ReadOnly))
        return false;
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("setpriv"),
            QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3",
                        "-c", QString::fromUtf8(script.readAll()), QString::number(port),
                        from.isEmpty() ? QStringLiteral("-") : from}
                + datagrams);
    return p.waitForFinished(60000) && p.exitCode() == 0 && p.readAllStandardOutput() == "SENT\n";
}

} // namespace ForgedReports
