// A bare Qt Widgets window with the client's title and size: what any Qt
// program pays from exec to the map of its window, beside the client's figure.
// Like the client it skips OpenGL unless the desktop chose otherwise, so the
// two pay for the same platform set-up.
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("软件中心"));
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
