// The toolkit warm-up: it loads the image format plugins, ends promptly when
// there is no session bus, and the pictures its plugins read are still read
// on the GUI thread after its thread has gone.

#include "client/base/toolkitwarmup.h"
#include "tests/support/testmain.h"

#include <QBuffer>
#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QLibraryInfo>
#include <QImageWriter>
#include <QTest>

class TestToolkitWarmUp : public QObject
{
    Q_OBJECT

private slots:
    void loadsTheImagePlugins(); // first: nothing else here may load them before
    void endsWithoutSessionBus();
    void pluginPicturesReadAfterwards();
};

// The image format plugins mapped into this process.
static QStringList mappedImagePlugins()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(maps not readable)")};
    QStringList plugins;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const int path = line.indexOf('/');
        if (path >= 0 && line.contains("/imageformats/") && !plugins.contains(QString::fromUtf8(line.mid(path))))
            plugins << QString::fromUtf8(line.mid(path));
    }
    return plugins;
}

// What the GUI thread would load at its first style sheet picture is loaded
// once the warm-up has been joined.
void TestToolkitWarmUp::loadsTheImagePlugins()
{
    const QDir installed(QLibraryInfo::location(QLibraryInfo::PluginsPath) + QStringLiteral("/imageformats"));
    if (installed.entryList({QStringLiteral("*.so")}, QDir::Files).isEmpty())
        QSKIP("Qt's image format plugins are not installed");
    QCOMPARE(mappedImagePlugins(), QStringList());
    {
        ToolkitWarmUp warmUp;
    }
    QVERIFY(!mappedImagePlugins().isEmpty());
}

// The suites' session bus address names a socket that does not exist.
void TestToolkitWarmUp::endsWithoutSessionBus()
{
    QElapsedTimer timer;
    timer.start();
    {
        ToolkitWarmUp warmUp;
    }
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!QDBusConnection::sessionBus().isConnected());
}

void TestToolkitWarmUp::pluginPicturesReadAfterwards()
{
    {
        ToolkitWarmUp warmUp;
    }
    if (!QImageWriter::supportedImageFormats().contains("ico"))
        QSKIP("Qt's icon format plugin is not installed");
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QBuffer file;
    file.open(QIODevice::ReadWrite);
    QVERIFY(QImageWriter(&file, "ico").write(picture));
    file.seek(0);
    const QImage read = QImageReader(&file, "ico").read();
    QCOMPARE(read.size(), picture.size());
    QCOMPARE(read.pixelColor(8, 8), QColor(Qt::red));
}

ZZ_TEST_MAIN(TestToolkitWarmUp)
#include "TestToolkitWarmUp.moc"
