// Prints system-information values, one "step=value" line per argument, so
// that tests can watch how often each value is computed within one process.
// Steps: arch, os, minor, tundle, gpu, custom, version, gather (starts the
// gathering of the request headers: "started", or "kept" when nothing needs
// a command), end (begins the application's end, as the window's close
// does: "begun") and exec:<program>, which runs a program (to change files
// between two reads, or to wait for one).
#include "client/common/threadends.h"
#include "client/server/sysinfo.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList steps = app.arguments().mid(1);
    for (const QString &step : steps) {
        QString value;
        if (step == QLatin1String("arch"))
            value = getArch();
        else if (step == QLatin1String("os"))
            value = getOsVersion();
        else if (step == QLatin1String("minor"))
            value = getOsMinorVersion();
        else if (step == QLatin1String("tundle"))
            value = getTundleVersion();
        else if (step == QLatin1String("gpu"))
            value = getGpuVendor();
        else if (step == QLatin1String("custom"))
            value = getCustomInfo();
        else if (step == QLatin1String("version"))
            value = getZuzuzozoVersion();
        else if (step == QLatin1String("gather")) {
            RequestHeaders headers;
            value = SystemFacts::instance()->currentHeaders(&headers) ? QStringLiteral("kept")
                                                                        : QStringLiteral("started");
        } else if (step == QLatin1String("end")) {
            ThreadEnds::beginEnd();
            value = QStringLiteral("begun");
        } else if (step.startsWith(QLatin1String("exec:")))
            value = QString::number(QProcess::execute(step.mid(5), {}));
        else
            return 2;
        out << step << '=' << value << '\n';
        out.flush();
    }
    return 0;
}
