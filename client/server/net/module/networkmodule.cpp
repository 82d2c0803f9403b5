// The network backend as a module of its own: the client loads it, and with
// it QtNetwork and the libraries that come with it, on its first request.
#include "client/server/net/qtnetworkbackend.h"

class NetworkModule : public QtNetworkBackend
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID NetworkBackend_iid)
};

#include "networkmodule.moc"
