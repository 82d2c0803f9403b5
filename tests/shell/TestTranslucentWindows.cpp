// The message box, the settings menu, the settings, feedback and about
// dialogs and the toast on an X display with openbox over a coloured
// backdrop: without a compositing manager they are cut to their panel (the
// backdrop shows where the margin was, never black) and edged with a grey
// line, so a white panel stays apart from a white window below; with one (this test owns the compositing manager's
// selection) they keep the see-through margin and the shadow. Tooltips and
// the "忽略" tip are plain rectangles without a compositor, never with black
// or rounded corners. Pictures go to screenshots/translucency for a person
// to judge.
#include "client/base/notify.h"
#include "client/base/shellresources.h"
#include "client/pages/myapps/myapprowparts.h"
#include "client/widgets/cuspushbutton.h"
#include "client/widgets/elidedlabel.h"
#include "client/base/translucency.h"
#include "client/shell/aboutform.h"
#include "client/shell/feedbackform.h"
#include "client/shell/menusettingform.h"
#include "client/shell/popsetteingmenu.h"
#include "client/widgets/cusqdialog.h"
#include "tests/support/screenofwindow.h"
#include "tests/support/shownarea.h"
#include "tests/support/testenv.h"
#include "tests/support/xdisplay.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QToolTip>
#include <QX11Info>
#include <QtTest>

#include <X11/Xlib.h>

#include <memory>

namespace {

const QColor kBackdrop(0x3C, 0x8D, 0xBC);
const QColor kEdge(0xA0, 0xA0, 0xA0);
const QColor kTipBorder(0x33, 0x33, 0x33);
const char *const kKinds[] = {"message", "menu", "settings", "feedback", "about", "toast"};

struct Shown
{
    std::unique_ptr<QWidget> window;
    QRect panel; // in the window's coordinates
};

Shown build(const QString &kind)
{
    Shown s;
    if (kind == QLatin1String("message")) {
        auto *box = new CusQDialog(1, QStringLiteral("提示"), QStringLiteral("安装失败，请稍后再试。"), QString(), {});
        s.window.reset(box);
        s.panel = box->findChild<QWidget *>(QStringLiteral("panel"))->geometry();
    } else if (kind == QLatin1String("menu")) {
        auto *menu = new PopSetteingMenu;
        const int m = PopSetteingMenu::kShadowMargin;
        s.window.reset(menu);
        s.panel = menu->rect().adjusted(m, m, -m, -m);
    } else if (kind == QLatin1String("about") || kind == QLatin1String("settings")
               || kind == QLatin1String("feedback")) {
        QWidget *dialog = kind == QLatin1String("about")      ? static_cast<QWidget *>(new AboutForm)
                          : kind == QLatin1String("settings") ? static_cast<QWidget *>(new MenuSettingForm)
                                                              : static_cast<QWidget *>(new FeedbackForm);
        s.window.reset(dialog);
        s.panel = dialog->findChild<QFrame *>(QStringLiteral("frame"))->geometry();
    } else {
        auto *toast = new Notify(600000);
        toast->setTitle(QStringLiteral("安装完成"));
        toast->setBody(QStringLiteral("文本编辑器 已安装"));
        toast->setFixedSize(300, 60);
        s.window.reset(toast);
        s.panel = toast->rect();
    }
    return s;
}

void show(QWidget *window)
{
    window->move(200, 150);
    if (auto *toast = qobject_cast<Notify *>(window))
        toast->showArranged();
    else
        window->show();
}

QColor screenPixel(const QPoint &global)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixelColor(0, 0);
}

QWidget *shownToolTip()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->inherits("QTipLabel") && w->isVisible())
            return w;
    }
    return nullptr;
}

// Owns the compositing manager's selection of screen 0 while it lives.
class CompositorStandIn
{
public:
    CompositorStandIn()
        : m_display(QX11Info::display())
        , m_atom(XInternAtom(m_display, "_NET_WM_CM_S0", False))
        , m_window(XCreateSimpleWindow(m_display, QX11Info::appRootWindow(), 0, 0, 1, 1, 0, 0, 0))
    {
        XSetSelectionOwner(m_display, m_atom, m_window, CurrentTime);
        XFlush(m_display);
    }
    ~CompositorStandIn()
    {
        XSetSelectionOwner(m_display, m_atom, None, CurrentTime);
        XDestroyWindow(m_display, m_window);
        XFlush(m_display);
    }

private:
    Display *m_display;
    Atom m_atom;
    Window m_window;
};

} // namespace

class TestTranslucentWindows : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void withoutACompositor_data();
    void withoutACompositor();
    void withACompositor();
    void tipsWithoutACompositor_data();
    void tipsWithoutACompositor();

private:
    std::unique_ptr<QWidget> backdrop;
};

void TestTranslucentWindows::initTestCase()
{
    initShellResources();
    qApp->setFont(QFont(QStringLiteral("WenQuanYi Micro Hei")));
    QVERIFY(!Translucency::isAvailable()); // Xvfb with openbox: no compositing manager
    backdrop.reset(new QWidget);
    QPalette palette = backdrop->palette();
    palette.setColor(QPalette::Window, kBackdrop);
    backdrop->setPalette(palette);
    backdrop->setAutoFillBackground(true);
    backdrop->setGeometry(0, 0, 1000, 700);
    backdrop->show();
    QVERIFY(QTest::qWaitForWindowExposed(backdrop.get(), ZzWaitBounds::kMinimumMs));
}

void TestTranslucentWindows::withoutACompositor_data()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind : kKinds)
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void TestTranslucentWindows::withoutACompositor()
{
    QFETCH(QString, kind);
    Shown s = build(kind);
    QWidget *window = s.window.get();
    show(window);
    QVERIFY(QTest::qWaitForWindowExposed(window, ZzWaitBounds::kMinimumMs));
    QVERIFY(!window->testAttribute(Qt::WA_TranslucentBackground));
    // The mask is the panel, to the pixel.
    const QRect masked = window->mask().boundingRect();
    QVERIFY2(s.panel.adjusted(-1, -1, 1, 1).contains(masked) && masked.contains(s.panel.adjusted(1, 1, -1, -1)),
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(masked.x()).arg(masked.y()).arg(masked.width()).arg(masked.height())));
    for (QWidget *child : window->findChildren<QWidget *>())
        QVERIFY2(!child->graphicsEffect(), qPrintable(child->objectName()));
    QVERIFY(TestEnv::saveScreenOf(window, QStringLiteral("translucency"), kind + QStringLiteral("-no-compositor.png")));

    // The corner outside the rounded panel shows the backdrop, not black;
    // the middle of the panel is white.
    const QPoint origin = TestEnv::shownArea(window).topLeft();
    QTRY_COMPARE(screenPixel(origin + s.panel.topLeft()), kBackdrop);
    QCOMPARE(screenPixel(origin + QPoint(0, window->height() / 2)) == kBackdrop, s.panel.left() > 0);
    QCOMPARE(screenPixel(origin + s.panel.center()), QColor(Qt::white));
    // The middle of each side is the edge, over whatever the panel holds there.
    const QPoint c = s.panel.center();
    for (const QPoint &side : {QPoint(c.x(), s.panel.top()), QPoint(s.panel.right(), c.y()),
                               QPoint(c.x(), s.panel.bottom()), QPoint(s.panel.left(), c.y())})
        QCOMPARE(screenPixel(origin + side), kEdge);
}

void TestTranslucentWindows::withACompositor()
{
    {
        CompositorStandIn compositor;
        QTRY_VERIFY(Translucency::isAvailable());
        for (const char *kind : kKinds) {
            Shown s = build(QString::fromLatin1(kind));
            QVERIFY2(s.window->testAttribute(Qt::WA_TranslucentBackground), kind);
            QVERIFY2(s.window->mask().isEmpty(), kind);
            int shadows = 0;
            for (QWidget *child : s.window->findChildren<QWidget *>())
                shadows += child->graphicsEffect() != nullptr;
            // The toast never had a shadow.
            QCOMPARE(shadows, qstrcmp(kind, "toast") ? 1 : 0);
        }
        // Tips keep their see-through, rounded look.
        CusPushButton button;
        button.enableBubbleTip();
        QVERIFY(button.bubbleTip()->testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(Translucency::withPlainToolTips(QStringLiteral("QToolTip{}")), QStringLiteral("QToolTip{}"));
    }
    QTRY_VERIFY(!Translucency::isAvailable());
}

void TestTranslucentWindows::tipsWithoutACompositor_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("tooltip") << QStringLiteral("tooltip");
    QTest::newRow("row label tooltip") << QStringLiteral("row-label-tooltip");
    QTest::newRow("ignore tip") << QStringLiteral("ignore-tip");
}

// Each corner of the tip, and the middle of its top side, is its border
// line: a rounded or see-through tip would show its own background or black
// there.
void TestTranslucentWindows::tipsWithoutACompositor()
{
    QFETCH(QString, kind);
    qApp->setStyleSheet(shellStyleSheet());
    auto restoreStyle = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    QWidget owner;
    owner.setGeometry(200, 150, 300, 100);
    auto *label = new ElidedLabel(&owner);
    label->setGeometry(20, 20, 200, 30);
    auto *button = new CusPushButton(&owner);
    button->setGeometry(20, 60, 60, 24);
    owner.show();
    // Active first: a tooltip hides when its window is activated later.
    QVERIFY(QTest::qWaitForWindowActive(&owner, ZzWaitBounds::kMinimumMs));

    QWidget *tip = nullptr;
    if (kind == QLatin1String("ignore-tip")) {
        button->enableBubbleTip();
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(button, &enter);
        tip = button->bubbleTip();
        QVERIFY(!tip->testAttribute(Qt::WA_TranslucentBackground));
    } else {
        if (kind == QLatin1String("row-label-tooltip"))
            MyAppRow::showPlainWithTip(label, QStringLiteral("2:1.4.0-1"));
        else
            label->setToolTip(QStringLiteral("2:1.4.0-1"));
        QToolTip::showText(label->mapToGlobal(QPoint(10, 40)), label->toolTip(), label);
        QTRY_VERIFY((tip = shownToolTip()));
    }
    QVERIFY(QTest::qWaitForWindowExposed(tip, ZzWaitBounds::kMinimumMs));
    const QRect r = TestEnv::shownArea(tip);
    QTRY_COMPARE(screenPixel(QPoint(r.center().x(), r.top())), kTipBorder);
    for (const QPoint &corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
        QCOMPARE(screenPixel(corner), kTipBorder);
    const QRect around = r.adjusted(-20, -20, 20, 20);
    QVERIFY(QGuiApplication::primaryScreen()
                ->grabWindow(0, around.x(), around.y(), around.width(), around.height())
                .save(TestEnv::binaryDir() + QStringLiteral("/screenshots/translucency/") + kind
                      + QStringLiteral("-no-compositor.png")));
    QToolTip::hideText();
}

ZZ_QTEST_X11_MAIN(TestTranslucentWindows, 1280, 800, true)
#include "TestTranslucentWindows.moc"
