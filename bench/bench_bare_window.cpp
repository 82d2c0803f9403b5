// A bare Qt Widgets window with the client's title and size: what any Qt
// program pays from exec to the map of its window, beside the client's figure.
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("软件中心"));
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
