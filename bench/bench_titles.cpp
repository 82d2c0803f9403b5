// The titles of a removal question looked up in installed tables filled as
// any local user can fill them: 20,000 installed-driver rows with every
// text at its read bound, half of them of one package. One lookup of the
// names of a plan (the asked package, 140 others, the flooded package and
// names the tables do not have): median time of 31 in ms (goal: a few ms)
// and the peak resident memory above the start, MiB (goal: a few MiB).
// Exits 1 when the table was not filled or a title did not come back.
#include "bench/benchfailure.h"
#include "bench/benchsupport.h"
#include "client/package/packagetitles.h"
#include "tests/database/daofixture.h"
#include "tests/package/floodeddrivers.h"
#include "tests/support/processmeter.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace {

const int kRows = 20000;
const int kFloodRows = 10000;
const QString kFlood = QStringLiteral("network-manager");

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return Bench::run([] {
        DaoFixture db;
        Bench::require(db.isValid(), QStringLiteral("no database in the temporary root"));
        Bench::require(FloodedDrivers::fill(kRows, kFlood, kFloodRows, true),
                       QStringLiteral("the driver rows were not written"));
        QStringList names{kFlood};
        for (int i = 0; i < 140; ++i)
            names << FloodedDrivers::package(kFloodRows + i * 70, TableColumns::kNameBytes);
        for (int i = 0; i < 10; ++i)
            names << QStringLiteral("zz-not-installed-%1").arg(i);
        int found = 0;
        PackageTitles::lookUp(names, [] { return false; }); // the connection opened, as in a running store
        const qint64 startKb = ProcessMeter::rssKb();
        ProcessMeter::resetPeakRss();
        const double ms = Bench::medianMs(31, [&] { found = PackageTitles::lookUp(names, [] { return false; }).size(); });
        const qint64 peakKb = ProcessMeter::peakRssKb();
        Bench::require(found == 141, QStringLiteral("%1 titles found, 141 expected").arg(found));
        std::printf("title lookup of %d names among %d driver rows at their bounds (%d of one package): "
                    "%6.2f ms, peak +%.1f MiB   goal: a few ms, a few MiB\n",
                    int(names.size()), kRows, kFloodRows, ms, (peakKb - startKb) / 1024.0);
        return 0;
    });
}
