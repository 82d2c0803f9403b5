#pragma once

// What the page suites that run inside the real main window share: a user
// starting fresh with the store's look, and the framed window on screen.

#include "client/server/userconfig.h"
#include "client/base/framelesswindow.h"
#include "client/base/shellresources.h"
#include "client/shell/widget.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>

namespace MainWindowKit {

inline const QString kFont = QStringLiteral("WenQuanYi Micro Hei");

inline bool hasCjkFont()
{
    return QFontDatabase().families().contains(kFont);
}

// A new user: nothing left in the home of an earlier run.
inline bool emptyHome()
{
    QDir home(QDir::homePath());
    if (!home.absolutePath().startsWith(TestEnv::binaryDir()))
        return false;
    home.removeRecursively();
    return home.mkpath(QStringLiteral("."));
}

// The store's resources, style sheet and font; no version question.
inline void useStoreLook()
{
    initShellResources();
    qApp->setStyleSheet(shellStyleSheet());
    qApp->setFont(QFont(kFont, 9));
    globalUserConfig().setUpdateRemindChecked(false);
}

// The main window in its frame, shown as the client shows it.
struct ShownWindow
{
    ShownWindow()
        : window(new Widget)
        , frame(window)
    {
        frame.setTitleBar(window->titleBar());
        frame.setWindowTitle(QStringLiteral("软件中心"));
        frame.show();
    }

    Widget *window;
    FramelessWindow frame;
};

} // namespace MainWindowKit
