// Runs every registered page section in name order, or only those named on
// the command line. Offscreen unless QT_QPA_PLATFORM says otherwise.

#include "bench/benchsession.h"
#include "benchsection.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Bench::PrivateSession session;
    QApplication app(argc, argv);
    const QStringList wanted = app.arguments().mid(1);
    QTextStream out(stdout);
    for (const auto &[name, run] : Bench::sections()) {
        if (!wanted.isEmpty() && !wanted.contains(QString::fromStdString(name)))
            continue;
        out << "== " << QString::fromStdString(name) << '\n';
        out.flush();
        run();
    }
    return 0;
}
