// The window of a sample app: its name and version, and a button that
// closes it. It also closes by itself after a while, so that none is left
// on a display the run did not bring. Writes nothing.
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

const int kLifeMs = 5 * 60 * 1000;

QLabel *centredLabel(const QString &text, int pixelSize, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("font-size:%1px;").arg(pixelSize));
    return label;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        qWarning("usage: zz-sample-window TITLE VERSION");
        return 2;
    }
    const QString title = args.at(1), version = args.at(2);
    QWidget window;
    window.setWindowTitle(QStringLiteral("%1 %2").arg(title, version));
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(centredLabel(title, 22, &window));
    layout->addWidget(centredLabel(QStringLiteral("版本 %1").arg(version), 14, &window));
    auto *close = new QPushButton(QStringLiteral("关闭"), &window);
    QObject::connect(close, &QPushButton::clicked, &window, &QWidget::close);
    layout->addWidget(close, 0, Qt::AlignCenter);
    window.resize(320, 150);
    // In the middle of the screen, over the store's window.
    window.move(app.primaryScreen()->availableGeometry().center() - window.rect().center());
    window.show();
    QTimer::singleShot(kLifeMs, &window, &QWidget::close);
    return app.exec();
}
