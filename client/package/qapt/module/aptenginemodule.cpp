// The package engine as a module of its own: the client loads it, and with
// it libapt-pkg and the compression libraries apt needs, only when its task
// manager starts, after the window is up.
#include "client/package/qapt/aptengine.h"

#include <QObject>

class AptEngineModule : public QObject, public QApt::AptEngineFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PackageEngineFactory_iid)
    Q_INTERFACES(PackageEngineFactory)
};

#include "aptenginemodule.moc"
