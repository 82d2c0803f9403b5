#include "client/package/qapt/aptconfig.h"

#include "client/common/systempaths.h"

#include <apt-pkg/aptconfiguration.h>
#include <apt-pkg/configuration.h>
#include <apt-pkg/error.h>
#include <apt-pkg/init.h>
#include <apt-pkg/pkgsystem.h>

#include <QDebug>
#include <QFile>
#include <QStringList>

#include <atomic>

#include <string>

namespace QApt {

namespace {

std::string dirValue(const QString &dir)
{
    QString value = dir;
    if (!value.endsWith(QLatin1Char('/')))
        value += QLatin1Char('/');
    return value.toStdString();
}

std::string fileValue(const QString &path) { return path.toStdString(); }

// Foreign architectures as dpkg records them (one per line); apt would ask
// the real dpkg for them otherwise.
QStringList foreignArchitectures()
{
    QFile file(SystemPaths::dpkgArchFile());
    QStringList archs;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return archs;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QString arch = QString::fromUtf8(line.trimmed());
        if (!arch.isEmpty() && !archs.contains(arch))
            archs << arch;
    }
    return archs;
}

void setIsolatedPaths(Configuration &cnf)
{
    const QString etc = SystemPaths::aptEtcDir();
    cnf.Set("Dir::State", dirValue(SystemPaths::aptStateDir()));
    cnf.Set("Dir::State::lists", dirValue(SystemPaths::aptListsDir()));
    cnf.Set("Dir::State::status", fileValue(SystemPaths::dpkgStatus()));
    cnf.Set("Dir::State::extended_states",
            fileValue(SystemPaths::aptStateDir() + QStringLiteral("/extended_states")));
    cnf.Set("Dir::Cache", dirValue(SystemPaths::aptCacheDir()));
    cnf.Set("Dir::Cache::archives", dirValue(SystemPaths::aptArchivesDir()));
    // Nobody may write binary caches into a test root; build them in memory.
    cnf.Set("Dir::Cache::pkgcache", "");
    cnf.Set("Dir::Cache::srcpkgcache", "");
    cnf.Set("Dir::Etc", dirValue(etc));
    cnf.Set("Dir::Etc::sourcelist", fileValue(etc + QStringLiteral("/sources.list")));
    cnf.Set("Dir::Etc::sourceparts", dirValue(SystemPaths::aptSourcesListDir()));
    cnf.Set("Dir::Etc::trusted", fileValue(etc + QStringLiteral("/trusted.gpg")));
    cnf.Set("Dir::Etc::trustedparts", dirValue(etc + QStringLiteral("/trusted.gpg.d")));
    cnf.Set("Dir::Etc::preferences", fileValue(etc + QStringLiteral("/preferences")));
    cnf.Set("Dir::Etc::preferencesparts", dirValue(SystemPaths::aptPreferencesDir()));
    cnf.Set("Dir::Log", dirValue(SystemPaths::aptLogDir()));

    const std::string native = cnf.Find("APT::Architecture");
    cnf.Clear("APT::Architectures");
    cnf.Set("APT::Architectures::", native);
    for (const QString &arch : foreignArchitectures()) {
        if (arch.toStdString() != native)
            cnf.Set("APT::Architectures::", arch.toStdString());
    }
    // The methods would otherwise drop to _apt, which cannot reach a
    // download directory inside a private root.
    cnf.Set("APT::Sandbox::User", "root");
}

} // namespace

namespace {
// -1: nothing prepared (or taken already); 0: prepared and failed; 1: ready.
std::atomic<int> g_prepared{-1};
} // namespace

void prepareAptConfig()
{
    g_prepared = initAptConfig() ? 1 : 0;
}

bool preparedOrInitAptConfig()
{
    const int prepared = g_prepared.exchange(-1);
    return prepared >= 0 ? prepared == 1 : initAptConfig();
}

bool initAptConfig()
{
    Configuration &cnf = *_config;
    const QString root = SystemPaths::systemRoot();
    const bool isolated = root != QLatin1String("/");
    // Dir must be set before pkgInitConfig: its defaults and the apt.conf.d
    // it reads depend on it.
    if (isolated)
        cnf.Set("Dir", dirValue(root));
    if (!pkgInitConfig(cnf)) {
        qWarning() << "initAptConfig: pkgInitConfig failed, root" << root;
        _error->DumpErrors(GlobalError::DEBUG);
        return false;
    }
    if (isolated)
        setIsolatedPaths(cnf);

    // A download fetches only what the package needs, never recommends or
    // suggestions.
    cnf.Set("APT::Install-Recommends", "0");
    cnf.Set("APT::Install-Suggests", "0");

    if (!pkgInitSystem(cnf, _system)) {
        qWarning() << "initAptConfig: pkgInitSystem failed, root" << root;
        _error->DumpErrors(GlobalError::DEBUG);
        return false;
    }
    // libapt caches these lists in function statics on first use; fill them
    // now, on this thread, instead of racing for it on the pool threads.
    APT::Configuration::getArchitectures();
    APT::Configuration::getLanguages();
    APT::Configuration::getCompressionTypes();
    qDebug() << "initAptConfig: apt initialised, root" << root;
    return true;
}

} // namespace QApt
