#include "client/pages/catalogue/swsearchresultappdetail.h"

#include "client/database/packagename.h"
#include "client/package/taskinfo.h"
#include "client/package/taskmanager.h"
#include "client/server/sysinfo.h"
#include "client/widgets/applaunch.h"
#include "client/widgets/cardstate.h"
#include "client/widgets/cushotappinfo.h"
#include "client/widgets/cuspushbutton.h"
#include "client/widgets/downloadcontrols.h"
#include "client/widgets/elidedlabel.h"
#include "client/widgets/ringprocessbutton.h"
#include "client/widgets/taskfollower.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

const QString kLabelStyle = QStringLiteral("QLabel { font-size: 13px; color: #888888 }");
// The action button's look, then the round delete button and ring of a
// download, which the id rules single out from the other buttons.
const char kAreaStyle[] =
    "CusPushButton{\n        background: #F0F0F0;\n        border-radius: 12px;\n        font-size:12px;\n"
    "        color:#007AFF;\n        }\n        CusPushButton:hover{\n        background: #F5F5F5;\n"
    "        }\n        CusPushButton:pressed{\n        background: #E6E6E6;\n        }"
    "QPushButton#delete_pushButton{image:url(:/image/new_download_delete-icon.png);min-width:22px;"
    "max-width:22px;min-height:22px;max-height:22px;background: #F0F0F0;border-radius: 11px;}"
    "QPushButton#ring_pushButton{min-width:22px;max-width:22px;min-height:22px;max-height:22px;"
    "background: #FFFFFF;border:1px solid #F0F0F0;border-radius: 11px;}";

QHBoxLayout *tightRow(QWidget *owner)
{
    auto *row = new QHBoxLayout(owner);
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

QWidget *namedBox(QWidget *parent, const char *name)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

} // namespace

swSearchResultAppDetail::swSearchResultAppDetail(QWidget *parent)
    : QWidget(parent)
    , follower(new TaskFollower(this))
{
    TaskManager::instance();
    buildForm();
    connect(follower, &TaskFollower::taskChanged, this,
            [this](int state, int progress, qulonglong) { onTaskChanged(state, progress); });
}

swSearchResultAppDetail::~swSearchResultAppDetail() = default;

void swSearchResultAppDetail::buildForm()
{
    setObjectName(QStringLiteral("swSearchResultAppDetail"));
    resize(784, 55);
    setMinimumSize(0, 55);
    setMaximumHeight(55);
    QHBoxLayout *row = tightRow(this);

    QWidget *content = namedBox(this, "SerialAppContet_widget");
    content->setMinimumSize(400, 58);
    content->setMaximumHeight(58);
    resultAppDetail_pushButton = new CusHotAppInfo(content);
    resultAppDetail_pushButton->setObjectName(QStringLiteral("resultAppDetail_pushButton"));
    resultAppDetail_pushButton->setMinimumSize(400, 52);
    resultAppDetail_pushButton->setMaximumHeight(52);
    tightRow(content)->addWidget(resultAppDetail_pushButton);
    row->addWidget(content);

    QWidget *details = namedBox(this, "appDetailInfo_widget");
    details->setFixedSize(280, 58);
    details->setStyleSheet(QStringLiteral("font-size:12px;\n        color:#888888;"));
    QHBoxLayout *detailRow = tightRow(details);
    cate_lable = new ElidedLabel(details);
    cate_lable->setObjectName(QStringLiteral("cate_lable"));
    cate_lable->setFixedWidth(100);
    cate_lable->setWordWrap(true);
    cate_lable->setStyleSheet(QStringLiteral("font-size:13px;"));
    appSize_lable = new QLabel(details);
    appSize_lable->setObjectName(QStringLiteral("appSize_lable"));
    appSize_lable->setTextFormat(Qt::PlainText);
    appSize_lable->setFixedWidth(60);
    appSize_lable->setStyleSheet(QStringLiteral("font-size:13px;"));
    star_widget = namedBox(details, "star_widget");
    star_widget->setFixedSize(70, 50);
    detailRow->addSpacing(30);
    detailRow->addWidget(cate_lable);
    detailRow->addSpacing(30);
    detailRow->addWidget(appSize_lable);
    detailRow->addSpacing(30);
    detailRow->addWidget(star_widget);
    detailRow->addSpacing(5);
    row->addWidget(details);

    app_state_widget = namedBox(this, "app_state_widget");
    app_state_widget->setFixedSize(100, 58);
    app_state_widget->setStyleSheet(QString::fromLatin1(kAreaStyle));
    install_pushButton = new CusPushButton(app_state_widget);
    install_pushButton->setObjectName(QStringLiteral("install_pushButton"));
    install_pushButton->setFixedSize(60, 24);
    install_pushButton->setStyleSheet(QStringLiteral("font-size:13px;"));
    install_pushButton->setText(QStringLiteral("安装"));
    // No action until the row has its app.
    install_pushButton->hide();
    auto *stateRow = tightRow(app_state_widget);
    stateRow->setContentsMargins(0, 0, 10, 0);
    stateRow->addWidget(install_pushButton);
    row->addWidget(app_state_widget);

    connect(install_pushButton, &QPushButton::clicked, this,
            &swSearchResultAppDetail::on_install_pushButton_clicked);
    connect(resultAppDetail_pushButton, &QPushButton::clicked, this,
            &swSearchResultAppDetail::on_resultAppDetail_pushButton_clicked);
}

bool swSearchResultAppDetail::hasValidPackage() const
{
    return isValidPackageName(appInfo.pkgName);
}

void swSearchResultAppDetail::setInfo(const QString &name, const QString &summary, int size,
                                      const QString &categoryText, int star, const QString &pkgName,
                                      const QString &iconPath, const QString &id, bool driver, int method,
                                      int isException, const QString &exceptionDesc)
{
    isDriver = driver;
    resultAppDetail_pushButton->setInfo(iconPath, name, summary);
    appSize_lable->setText(formatSize(quint64(qMax(0, size))));
    cate_lable->setRawText(categoryText);
    fillStarRow(star_widget, star);
    appInfo.name = name;
    appInfo.pkgName = pkgName;
    appInfo.summary = summary;
    appInfo.iconPath = iconPath;
    appInfo.star = star;
    appInfo.size = size;
    appInfo.id = id;
    appInfo.method = method;
    appInfo.isException = isException;
    appInfo.exceptionDesc = exceptionDesc;
    // A name that is no package name never reaches the task manager, and
    // the row offers no action for it.
    if (!hasValidPackage()) {
        follower->follow(QString());
        clearStateArea();
        tightRow(app_state_widget);
        currentState = -1;
        return;
    }
    int installed = 0, state = 0, progress = 0;
    follower->follow(pkgName);
    TaskManager::instance()->getTaskStatus(pkgName, &installed, &state);
    TaskManager::instance()->getDownloadProgress(pkgName, &progress);
    setState(displayState(installed, state), state == TaskWaiting, state == TaskPaused, progress, method);
}

void swSearchResultAppDetail::onTaskChanged(int state, int progress)
{
    // Updates carry no installed flag: a failed or cancelled task shows
    // "安装" again.
    setState(displayState(0, state), state == TaskWaiting, state == TaskPaused, progress, appInfo.method);
}

void swSearchResultAppDetail::setState(int state, bool waiting, bool isPaused, int progress, int method)
{
    if (state == currentState && state == Downloading && ring) {
        if (!isPaused && !waiting)
            ring->setProgress(progress);
        if (isPaused != paused) {
            paused = isPaused;
            ring->setIcon(downloadRingIcon(paused));
        }
        return;
    }
    if (state < NotInstalled || state > Uninstalling)
        return;
    currentState = state;
    clearStateArea();
    auto *row = tightRow(app_state_widget);
    switch (state) {
    case NotInstalled:
        install_pushButton->setText(QStringLiteral("安装"));
        row->addWidget(install_pushButton);
        install_pushButton->show();
        break;
    case Installed:
        if (isDriver || method == 3) {
            addStateLabel(QStringLiteral("已安装"));
        } else {
            install_pushButton->setText(QStringLiteral("打开"));
            row->addWidget(install_pushButton);
            install_pushButton->show();
        }
        break;
    case Downloading:
        addDownloadControls(isPaused, progress);
        break;
    case Installing:
        addStateLabel(QStringLiteral("安装中..."));
        break;
    case Uninstalling:
        addStateLabel(QStringLiteral("卸载中..."));
        break;
    }
}

void swSearchResultAppDetail::clearStateArea()
{
    QLayout *old = app_state_widget->layout();
    while (QLayoutItem *item = old->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // The install button is reused; the rest goes.
            if (w == install_pushButton)
                hideFace(w);
            else
                retireFace(w);
        }
        delete item;
    }
    delete old;
    ring = nullptr;
}

void swSearchResultAppDetail::addStateLabel(const QString &text)
{
    auto *row = static_cast<QHBoxLayout *>(app_state_widget->layout());
    auto *label = new QLabel(text, app_state_widget);
    label->setObjectName(QStringLiteral("state_label"));
    label->setStyleSheet(kLabelStyle);
    label->setAlignment(Qt::AlignCenter);
    row->addStretch();
    row->addWidget(label);
    row->addStretch();
    label->show();
}

void swSearchResultAppDetail::addDownloadControls(bool isPaused, int progress)
{
    paused = isPaused;
    auto *row = static_cast<QHBoxLayout *>(app_state_widget->layout());
    row->setSpacing(10);
    auto *remove = new CusPushButton(app_state_widget);
    remove->setObjectName(QStringLiteral("delete_pushButton"));
    auto *newRing = new RingProcessButton(app_state_widget);
    newRing->setObjectName(QStringLiteral("ring_pushButton"));
    newRing->setIcon(downloadRingIcon(paused));
    connect(newRing, &QPushButton::clicked, this, &swSearchResultAppDetail::onRingClicked);
    connect(remove, &QPushButton::clicked, this, &swSearchResultAppDetail::onDeleteClicked);
    row->addStretch();
    row->addWidget(remove);
    row->addWidget(newRing);
    row->addStretch();
    remove->show();
    newRing->show();
    ring = newRing;
    newRing->setProgress(progress);
}

void swSearchResultAppDetail::onRingClicked()
{
    if (!hasValidPackage())
        return;
    const int nowPaused = toggleDownload(this, appInfo, paused, ring);
    if (nowPaused >= 0)
        paused = nowPaused == 1;
}

void swSearchResultAppDetail::onDeleteClicked()
{
    if (hasValidPackage() && cancelDownload(this, appInfo.pkgName))
        setState(NotInstalled, false, false, 0, -1);
}

void swSearchResultAppDetail::on_install_pushButton_clicked()
{
    if (!hasValidPackage())
        return;
    if (currentState == NotInstalled)
        requestInstallWithNotice(appInfo, this);
    else if (currentState == Installed && !isDriver && appInfo.method != 3)
        launchInstalledApp(appInfo.pkgName, install_pushButton);
}

void swSearchResultAppDetail::on_resultAppDetail_pushButton_clicked()
{
    emit sigAppClicked(appInfo.id);
}
