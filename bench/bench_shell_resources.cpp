// Start-up cost of the client's look: loading the three translators, applying
// the application style sheet, and building and first showing a panel of 300
// widgets with and without that style sheet (median of 20 runs each).
// Goals: the style sheet costs at most 2x the unstyled panel, and translators
// plus style sheet together stay within 5 ms of the 0.3 s start-up budget.

#include "bench/benchsession.h"
#include "client/base/shellresources.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTranslator>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kRuns = 20;

template<typename F>
double medianMs(F &&work)
{
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double loadTranslators()
{
    std::vector<std::unique_ptr<QTranslator>> installed;
    const double ms = medianMs([&installed] {
        for (auto &t : installed)
            QCoreApplication::removeTranslator(t.get());
        installed.clear();
        for (const char *path : {":/qm/qt_zh_CN.qm", ":/qm/qtbase_zh_CN.qm", ":/qm/zeb_fileinfo_zh_CN.qm"}) {
            installed.push_back(std::make_unique<QTranslator>());
            if (!installed.back()->load(QString::fromLatin1(path))) {
                std::fprintf(stderr, "translator %s did not load\n", path);
                std::exit(1);
            }
            QCoreApplication::installTranslator(installed.back().get());
        }
    });
    for (auto &t : installed)
        QCoreApplication::removeTranslator(t.get());
    return ms;
}

// The setting and the parse, which Qt leaves to the first widget polished
// under the sheet: one plain widget is polished in the timing. The sheet is
// taken off again between runs.
double applyStyleSheet(const QString &sheet)
{
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        qApp->setStyleSheet(QString());
        QElapsedTimer timer;
        timer.start();
        qApp->setStyleSheet(sheet);
        QWidget probe;
        probe.ensurePolished();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Object names the style sheet addresses, so its rules are matched for real.
const char *const kNames[] = {"hotDetailDesc_label", "appAction_pushButton", "detailTop_up_name_label",
                              "", "install_pushButton", "updateLog_label"};

void showPanel()
{
    QWidget panel;
    panel.setObjectName(QStringLiteral("right_body_widget"));
    auto *grid = new QGridLayout(&panel);
    for (int i = 0; i < 300; ++i) {
        QWidget *w = nullptr;
        switch (i % 3) {
        case 0: w = new QLabel(QStringLiteral("文本编辑器 %1").arg(i)); break;
        case 1: w = new QPushButton(QStringLiteral("安装")); break;
        default: w = new QCheckBox(QStringLiteral("选择")); break;
        }
        w->setObjectName(QLatin1String(kNames[i % 6]));
        grid->addWidget(w, i / 10, i % 10);
    }
    panel.show();
    QApplication::processEvents();
    panel.repaint();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Bench::PrivateSession session;
    QApplication app(argc, argv);
    initShellResources();
    const QString sheet = shellStyleSheet();

    const double translators = loadTranslators();
    const double styleSheet = applyStyleSheet(sheet);
    qApp->setStyleSheet(QString());
    showPanel();  // warm-up: fonts and caches
    const double plain = medianMs(showPanel);
    qApp->setStyleSheet(sheet);
    showPanel();
    const double styled = medianMs(showPanel);

    std::printf("median of %d runs, platform %s\n", kRuns, qPrintable(QGuiApplication::platformName()));
    std::printf("three translators loaded and installed: %8.3f ms\n", translators);
    std::printf("setStyleSheet(my.qss), parsed:          %8.3f ms\n", styleSheet);
    std::printf("translators + style sheet:              %8.3f ms (goal <= 5 ms)\n", translators + styleSheet);
    std::printf("300-widget panel, build + first show, unstyled: %8.3f ms\n", plain);
    std::printf("300-widget panel, build + first show, styled:   %8.3f ms\n", styled);
    std::printf("style sheet cost factor:                %8.2f x (goal <= 2x)\n", styled / plain);
    return 0;
}
