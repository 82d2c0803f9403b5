// The store client: one instance per machine, its main window inside the
// frameless frame.
#include "client/common/programenvironment.h"
#include "client/database/connection.h"
#include "client/base/backingstorewarmup.h"
#include "client/base/fontwarmup.h"
#include "client/base/framelesswindow.h"
#include "client/base/heapwarmup.h"
#include "client/base/shellresources.h"
#include "client/base/singleapplication.h"
#include "client/base/toolkitwarmup.h"
#include "client/shell/clientwindow.h"
#include "client/shell/secondstart.h"
#include "client/shell/widget.h"

#include <QDebug>
#include <QLoggingCategory>

#include <memory>

int main(int argc, char *argv[])
{
    // Every change of the environment is made here, before the first
    // thread starts: threads read it (fontconfig, the toolkit), and a
    // change may move it under them. The programs the client starts get the
    // desktop's environment back (ProgramEnvironment::forPrograms).
    //
    // The client draws widgets only: its windows skip OpenGL, whose driver
    // (with a software renderer, a large library) would otherwise load
    // before the window first shows. The platform reads the choice when it
    // creates the first window.
    ProgramEnvironment::chooseForStart("QT_XCB_GL_INTEGRATION", "none");
    // The interface is Simplified Chinese whatever the locale: its text is
    // matched to the desktop's fonts for Chinese (their glyph forms, and one
    // font for all of a label where it covers Latin too). Fontconfig reads
    // the language once, at its first match.
    ProgramEnvironment::chooseForStart("FC_LANG", "zh-cn");
    // The application object is built without a session manager.
    ProgramEnvironment::holdBack("SESSION_MANAGER");
    // The first threads: the environment stays as it is from here on.
    HeapWarmUp heap;
    FontWarmUp fonts;
    auto app = std::make_unique<SingleApplication>(argc, argv, QString(), 1000);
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
    connectClientWindow(app.get(), &frame, window);
    beginEndAtLastClose(app.get());
    frame.show();
    // While the window manager maps the frame, another core maps the pages
    // its first paint draws into.
    BackingStoreWarmUp store(&frame);
    // Nothing of the first frame reads the local store: its driver loads
    // once the window is on its way.
    createConnections();
    const int code = app->exec();
    qDebug() << "the event loop has returned";
    return code;
}
