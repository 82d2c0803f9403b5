// The store client: one instance per machine, its main window inside the
// frameless frame.
#include "client/database/connection.h"
#include "client/base/fontwarmup.h"
#include "client/base/framelesswindow.h"
#include "client/base/heapwarmup.h"
#include "client/base/shellresources.h"
#include "client/base/singleapplication.h"
#include "client/base/toolkitwarmup.h"
#include "client/shell/clientwindow.h"
#include "client/shell/secondstart.h"
#include "client/shell/widget.h"

#include <QByteArray>
#include <QDebug>
#include <QLoggingCategory>

#include <memory>

namespace {

// The application object must be built without a session manager in its
// environment; the variable comes back afterwards for the programs we start.
std::unique_ptr<SingleApplication> makeApplication(int &argc, char **argv)
{
    const QByteArray sessionManager = qgetenv("SESSION_MANAGER");
    qunsetenv("SESSION_MANAGER");
    auto app = std::make_unique<SingleApplication>(argc, argv, QString(), 1000);
    if (!sessionManager.isEmpty())
        qputenv("SESSION_MANAGER", sessionManager);
    return app;
}

// A choice the client makes for its own start through the environment,
// unless the desktop made it already. The programs we start later do not
// inherit it.
class StartChoice
{
public:
    StartChoice(const char *name, const char *value)
        : m_name(name)
        , m_chosen(qEnvironmentVariableIsSet(name))
    {
        if (!m_chosen)
            qputenv(name, value);
    }
    void firstWindowCreated()
    {
        if (!m_chosen)
            qunsetenv(m_name);
        m_chosen = true;
    }

private:
    const char *m_name;
    bool m_chosen;
};

} // namespace

int main(int argc, char *argv[])
{
    // Made before any other thread runs, which might read the environment.
    // The client draws widgets only: its windows skip OpenGL, whose driver
    // (with a software renderer, a large library) would otherwise load
    // before the window first shows. The platform reads the choice when it
    // creates the first window.
    StartChoice widgetsOnly("QT_XCB_GL_INTEGRATION", "none");
    // The interface is Simplified Chinese whatever the locale: its text is
    // matched to the desktop's fonts for Chinese (their glyph forms, and one
    // font for all of a label where it covers Latin too). Fontconfig reads
    // the language once, at its first match.
    StartChoice chineseText("FC_LANG", "zh-cn");
    HeapWarmUp heap;
    FontWarmUp fonts;
    std::unique_ptr<SingleApplication> app = makeApplication(argc, argv);
    initShellResources();
    installShellTranslators();
    const bool verbose = argc > 1 && qstrcmp(argv[1], "-v") == 0;
    QLoggingCategory::defaultCategory()->setEnabled(QtDebugMsg, verbose);
    if (app->isSecondary()) {
        qWarning() << "varerevuva is running...";
        tellAlreadyOpen(*app);
        return 1;
    }
    ToolkitWarmUp toolkit;
    app->setStyleSheet(shellStyleSheet());
    // The first widget asks for the default font; waiting for the warm-up
    // keeps the configuration from being built twice when it is late.
    fonts.finish();
    // The window is built inside its frame: moved there afterwards, all of
    // it would be polished again.
    FramelessWindow frame;
    auto *window = new Widget(&frame);
    frame.setContent(window); // shows the frame
    widgetsOnly.firstWindowCreated();
    chineseText.firstWindowCreated();
    connectClientWindow(app.get(), &frame, window);
    frame.show();
    // Nothing of the first frame reads the local store: its driver loads
    // once the window is on its way.
    createConnections();
    return app->exec();
}
