// The toolkit warm-up: it ends promptly when there is no session bus, and
// the pictures its plugins read are still read on the GUI thread after its
// thread has gone.

#include "client/base/toolkitwarmup.h"

#include <QBuffer>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTest>

class TestToolkitWarmUp : public QObject
{
    Q_OBJECT

private slots:
    void endsWithoutSessionBus();
    void pluginPicturesReadAfterwards();
};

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

QTEST_MAIN(TestToolkitWarmUp)
#include "TestToolkitWarmUp.moc"
