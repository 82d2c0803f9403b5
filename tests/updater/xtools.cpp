/*
 * Drives and measures windows from outside by running xdotool and import as child processes. A
 * window is passed between the functions as the id xdotool prints. run() drops the exit code, so a
 * failed search shows only as an empty id.
 */
#include "tests/updater/xtools.h"

#include <QDir>
#include <QRegularExpression>

#include "tests/support/testenv.h"

namespace XTools {

QByteArray run(const QStringList &command)
{
    QByteArray out;
    TestEnv::run(command.first(), command.mid(1), &out, 60000);
    return out;
}

QByteArray waitForWindow(const QString &name)
{
    // Splitting empty output still gives one empty element, so first() is valid when the search
    // found nothing or ran out of time.
    return run({"xdotool", "search", "--sync", "--onlyvisible", "--name", name}).split('\n').first();
}

// From "X=375\nY=256\nWIDTH=530\nHEIGHT=287\n...".
QRect geometryOf(const QByteArray &window)
{
    const QString text = QString::fromUtf8(
        run({"xdotool", "getwindowgeometry", "--shell", QString::fromLatin1(window)}));
    auto value = [&text](const char *key) {
        const QRegularExpression re(QStringLiteral("^%1=(-?\\d+)$").arg(QLatin1String(key)),
                                    QRegularExpression::MultilineOption);
        // A key missing from the output gives 0, since an unmatched capture is empty.
        return re.match(text).captured(1).toInt();
    };
    return QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
}

QRect geometryOfNamed(const QString &name)
{
    const QByteArray window =
        run({"xdotool", "search", "--onlyvisible", "--name", name}).split('\n').first();
    return window.isEmpty() ? QRect() : geometryOf(window);
}

bool isPlacedOnScreen(const QRect &window)
{
    // With this size the left edge may lie from 0 to 750 and the top from 0 to 513.
    return window.size() == QSize(530, 287) && QRect(0, 0, 1280, 800).contains(window);
}

QString describe(const QRect &window)
{
    return QStringLiteral("window at %1,%2 %3x%4")
        .arg(window.x()).arg(window.y()).arg(window.width()).arg(window.height());
}

// Paced like a hand: the window sees the press and a move, and hands the
// drag to the window manager, before the button comes up.
void drag(const QPoint &from, const QPoint &to)
{
    const QPoint half = (from + to) / 2;
    // The X server keeps the button down after this xdotool ends, so the next two runs move with
    // it pressed.
    run({"xdotool", "mousemove", QString::number(from.x()), QString::number(from.y()),
         "mousedown", "1", "sleep", "0.3"});
    run({"xdotool", "mousemove", QString::number(half.x()), QString::number(half.y()), "sleep", "0.3"});
    run({"xdotool", "mousemove", QString::number(to.x()), QString::number(to.y()), "sleep", "0.3",
         "mouseup", "1"});
}

bool answerMessageBox(const QString &shot)
{
    const QByteArray box = waitForWindow(QStringLiteral("提示"));
    if (box.isEmpty())
        return false;
    const QString id = QString::fromLatin1(box);
    // The key goes to the focused window and Return closes the box, so activation comes first and
    // the picture before the key.
    run({"xdotool", "windowactivate", "--sync", id});
    screenshot(shot);
    run({"xdotool", "key", "--clearmodifiers", "Return"});
    return true;
}

bool screenshot(const QString &name)
{
    const QString dir = TestEnv::binaryDir() + QStringLiteral("/screenshots/updater");
    QDir().mkpath(dir);
    return TestEnv::run(QStringLiteral("import"), {"-window", "root", dir + QLatin1Char('/') + name}) == 0;
}

} // namespace XTools
