#include "client/widgets/appactionarea.h"

#include "client/database/packagename.h"
#include "client/package/brokenfixer.h"
#include "client/package/taskmanager.h"
#include "client/widgets/cuspushbutton.h"
#include "client/widgets/ringprocessbutton.h"
#include "client/widgets/taskfollower.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

const QString kPauseIcon = QStringLiteral(":/image/new_download_pause-icon.png");
const QString kContinueIcon = QStringLiteral(":/image/new_download_continue-icon.png");

// The faces' look, parsed once per area rather than once per button.
const char kFaceStyle[] =
    "QPushButton#appAction_pushButton{background: #F0F0F0;border-radius: 10px;color:#007AFF;"
    "font-size:13px;font-weight:light;min-width:60px;max-width:60px;min-height:20px;max-height:20px;}"
    "QPushButton#delete_pushButton{image:url(:/image/new_download_delete-icon.png);min-width:22px;"
    "max-width:22px;min-height:22px;max-height:22px;background: #F0F0F0;border-radius: 11px;}"
    "QPushButton#ring_pushButton{min-width:22px;max-width:22px;min-height:22px;max-height:22px;"
    "background: #FFFFFF;border:1px solid #F0F0F0;border-radius: 11px;}"
    "QLabel#state_label{font-size: 13px; color: #888888}";

} // namespace

AppActionArea::AppActionArea(QWidget *parent)
    : QWidget(parent)
    , follower(new TaskFollower(this))
    , layout(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("app_state_widget"));
    setStyleSheet(QString::fromLatin1(kFaceStyle));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(follower, &TaskFollower::taskChanged, this,
            [this](int state, int progress, qulonglong) { onTaskChanged(state, progress); });
}

AppActionArea::~AppActionArea() = default;

bool AppActionArea::hasValidPackage() const
{
    return isValidPackageName(appInfo.pkgName);
}

void AppActionArea::setApp(const AppInfo &info)
{
    appInfo = info;
    if (!hasValidPackage()) {
        follower->follow(QString());
        clearFace();
        shownState = -1;
        return;
    }
    follower->follow(appInfo.pkgName);
    int installed = 0, state = 0, progress = 0;
    TaskManager *tm = TaskManager::instance();
    tm->getTaskStatus(appInfo.pkgName, &installed, &state);
    tm->getDownloadProgress(appInfo.pkgName, &progress);
    setState(displayState(installed, state), state == TaskWaiting, state == TaskPaused, progress,
             appInfo.method);
    appInfo.installed = installed;
    appInfo.state = state;
}

void AppActionArea::onTaskChanged(int state, int progress)
{
    // Updates carry no installed flag: a failed or cancelled task shows
    // "安装" again.
    setState(displayState(0, state), state == TaskWaiting, state == TaskPaused, progress, appInfo.method);
}

void AppActionArea::setState(int state, bool waiting, bool isPaused, int progress, int method)
{
    if (!hasValidPackage())
        return;
    if (state == shownState && state == Downloading && ringButton) {
        if (!isPaused && !waiting)
            ringButton->setProgress(progress);
        if (isPaused != paused) {
            paused = isPaused;
            ringButton->setIcon(paused ? kContinueIcon : kPauseIcon);
        }
        return;
    }
    if (state < NotInstalled || state > Uninstalling)
        return;
    // The package script's progress repeats Installing: the face stays.
    const bool opens = openOffered && method != 3;
    if (state == shownState && state != Downloading && (state != Installed || opens == shownOpens))
        return;
    shownState = state;
    shownOpens = opens;
    clearFace();
    buildFace(state, isPaused, progress, method);
    emit faceChanged(state);
}

void AppActionArea::clearFace()
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            // Maybe the sender of the click being handled.
            w->deleteLater();
        }
        delete item;
    }
    ringButton = nullptr;
}

void AppActionArea::buildFace(int state, bool isPaused, int progress, int method)
{
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    switch (state) {
    case NotInstalled:
        addActionButton(QStringLiteral("安装"));
        break;
    case Installed:
        if (method == 3 || !openOffered)
            addStateLabel(QStringLiteral("已安装"), 5);
        else
            addActionButton(QStringLiteral("打开"));
        break;
    case Downloading:
        addDownloadControls(isPaused, progress);
        break;
    case Installing:
        addStateLabel(QStringLiteral("安装中..."), 0);
        break;
    case Uninstalling:
        addStateLabel(QStringLiteral("卸载中..."), 0);
        break;
    }
}

void AppActionArea::addActionButton(const QString &text)
{
    auto *button = new CusPushButton(this);
    button->setObjectName(QStringLiteral("appAction_pushButton"));
    button->setText(text);
    connect(button, &QPushButton::clicked, this, &AppActionArea::on_appAction_pushButton_clicked);
    layout->addWidget(button);
    button->show();
}

void AppActionArea::addStateLabel(const QString &text, int margin)
{
    layout->setContentsMargins(margin, margin, margin, margin);
    auto *label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("state_label"));
    layout->addWidget(label);
    label->show();
}

void AppActionArea::addDownloadControls(bool isPaused, int progress)
{
    paused = isPaused;
    layout->setSpacing(10);
    auto *remove = new CusPushButton(this);
    remove->setObjectName(QStringLiteral("delete_pushButton"));
    auto *ring = new RingProcessButton(this);
    ring->setObjectName(QStringLiteral("ring_pushButton"));
    ring->setIcon(paused ? kContinueIcon : kPauseIcon);
    connect(ring, &QPushButton::clicked, this, &AppActionArea::onRingClicked);
    connect(remove, &QPushButton::clicked, this, &AppActionArea::onDeleteClicked);
    layout->addWidget(remove);
    layout->addWidget(ring);
    remove->show();
    ring->show();
    ringButton = ring;
    ring->setProgress(progress);
}

void AppActionArea::on_appAction_pushButton_clicked()
{
    if (!hasValidPackage())
        return;
    if (shownState == NotInstalled)
        requestInstallWithNotice(appInfo, this);
    else if (shownState == Installed && openOffered && appInfo.method != 3)
        launchInstalledApp(appInfo.pkgName);
}

void AppActionArea::onRingClicked()
{
    if (!hasValidPackage())
        return;
    TaskManager *tm = TaskManager::instance();
    if (!paused) {
        tm->pauseTask(appInfo.pkgName);
        paused = true;
        if (ringButton)
            ringButton->setIcon(kContinueIcon);
        return;
    }
    QPointer<AppActionArea> self(this);
    if (isAptUpdateRunning()) {
        showAptUpdateRunning();
        return;
    }
    if (!self)
        return;
    tm->installPackage(appInfo);
    if (!self)
        return;
    paused = false;
    if (ringButton)
        ringButton->setIcon(kPauseIcon);
}

void AppActionArea::onDeleteClicked()
{
    if (!hasValidPackage())
        return;
    QPointer<AppActionArea> self(this);
    TaskManager::instance()->cancelTask(appInfo.pkgName);
    if (self)
        setState(NotInstalled, false, false, 0, -1);
}
