#include "tests/support/testenv.h"
#include "tests/support/testmain.h"

#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Every Qt vector path above the SSE2 that any x86-64 processor has.
const QByteArray kVectorUnits = "sse3 ssse3 sse4.1 sse4.2 avx avx2 fma f16c avx512f avx512bw avx512vl "
                                "avx512dq avx512cd";

// The PNG files below dir, by path relative to it.
QStringList picturesBelow(const QString &dir)
{
    QStringList found;
    QDirIterator it(dir, {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(dir).relativeFilePath(it.next());
    found.sort();
    return found;
}

// The largest difference of one channel between two pictures of one size.
int largestDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q), qAlpha(p) - qAlpha(q)})
                largest = qMax(largest, qAbs(d));
        }
    }
    return largest;
}

} // namespace

class TestPictureGenerator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void committedPicturesAreItsOutput();
    void outputDoesNotDependOnTheVectorUnits();

private:
    // Draws every picture into a new directory below m_out.
    QString generate(const QString &name, const QByteArray &disabledUnits = QByteArray());

    QString m_generator;
    QTemporaryDir m_out;
};

void TestPictureGenerator::initTestCase()
{
    m_generator = qEnvironmentVariable("ZZ_PICTURE_GENERATOR");
    QVERIFY2(QFileInfo(m_generator).isExecutable(), qPrintable(m_generator));
    QVERIFY(m_out.isValid());
}

QString TestPictureGenerator::generate(const QString &name, const QByteArray &disabledUnits)
{
    const QString dir = m_out.filePath(name);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!disabledUnits.isEmpty())
        env.insert(QStringLiteral("QT_NO_CPU_FEATURE"), QString::fromLatin1(disabledUnits));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(m_generator, {dir});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return dir;
}

// A drawing changed without drawing the pictures again shows here. One level
// of difference is allowed: the generator divides in integers where Qt would
// not, but a processor maker's last bit elsewhere (the C library's sines)
// could still move an edge pixel by one level on a machine not tried here.
void TestPictureGenerator::committedPicturesAreItsOutput()
{
    const QString drawn = generate(QStringLiteral("drawn"));
    QVERIFY(!drawn.isEmpty());
    const QString committed = TestEnv::sourceDir() + QStringLiteral("/client/resources");
    const QStringList pictures = picturesBelow(drawn);
    QCOMPARE(pictures, picturesBelow(committed));
    for (const QString &picture : pictures) {
        const QImage ours(drawn + QLatin1Char('/') + picture);
        const QImage theirs(committed + QLatin1Char('/') + picture);
        QVERIFY2(!ours.isNull() && ours.size() == theirs.size(), qPrintable(picture));
        QVERIFY2(largestDifference(ours, theirs) <= 1, qPrintable(picture));
    }
}

// The same file, byte for byte, whichever of Qt's vector paths run.
void TestPictureGenerator::outputDoesNotDependOnTheVectorUnits()
{
    const QString full = generate(QStringLiteral("full"));
    const QString plain = generate(QStringLiteral("plain"), kVectorUnits);
    QVERIFY(!full.isEmpty() && !plain.isEmpty());
    const QStringList pictures = picturesBelow(full);
    QVERIFY(!pictures.isEmpty());
    QCOMPARE(picturesBelow(plain), pictures);
    for (const QString &picture : pictures) {
        QFile a(full + QLatin1Char('/') + picture), b(plain + QLatin1Char('/') + picture);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QVERIFY2(a.readAll() == b.readAll(), qPrintable(picture));
    }
}

ZZ_TEST_GUILESS_MAIN(TestPictureGenerator)
#include "TestPictureGenerator.moc"
