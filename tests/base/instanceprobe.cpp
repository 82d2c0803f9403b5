// zzinstanceprobe: the client's start-up as far as the single instance goes.
// A second start writes the client's warning and exits 1; the first prints
// READY, then "instanceStarted" for every second start, and ends when its
// standard input closes.

#include "client/base/singleapplication.h"

#include <QDebug>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    SingleApplication app(argc, argv, QString(), 1000);
    if (app.isSecondary()) {
        qWarning() << "varerevuva is running...";
        return 1;
    }
    QObject::connect(&app, &SingleApplication::instanceStarted, [] {
        std::printf("instanceStarted\n");
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&app] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0)
            app.quit();
    });
    std::printf("READY\n");
    std::fflush(stdout);
    return app.exec();
}
