/*
 * Joins a check box to an app's detail button, star row and action area on one card of fixed size.
 * setInfo() fills the parts from one record, and each new face of the action area then decides
 * through applyCheckRule() whether the box can be used. Changes of the box leave as signals, the
 * check mark first and the enabled state second, and the page keeps its counts by them. The page
 * therefore has to be connected before setInfo() runs.
 */
#include "client/pages/groups/serialappwithcheckboxform.h"

#include "client/database/packagename.h"
#include "client/package/taskmanager.h"
#include "client/pages/groups/swapptypeallw.h"
#include "client/widgets/appactionarea.h"
#include "client/widgets/cardstate.h"
#include "client/widgets/cushotappinfo.h"
#include "client/widgets/hotappform.h"

#include <QCheckBox>
#include <QDebug>

// Parts at fixed places, as on the ordinary app card: a page may hold
// hundreds of these.
SerialAppWithCheckBoxForm::SerialAppWithCheckBoxForm(SwAppTypeAllW *page, QWidget *parent)
    : QWidget(parent)
    , page(page)
    , box(new QCheckBox(this))
    , detailButton(new CusHotAppInfo(this))
    , starWidget(new QWidget(this))
    , area(new AppActionArea(this))
    , splitLine(new SplitLine(this))
{
    setObjectName(QStringLiteral("SerialAppWithCheckBoxForm"));
    // The other parts end at row 58 and the split line takes the last one, 58 + 1 = 59; across,
    // the action area ends at 320 + 60 = 380.
    setFixedSize(380, 59);
    box->setObjectName(QStringLiteral("SerialAppCheckBox_checkBox"));
    box->setGeometry(0, 21, 16, 16);
    detailButton->setObjectName(QStringLiteral("SerialAppDetail_pushButton"));
    detailButton->setGeometry(25, 0, 205, 58);
    starWidget->setObjectName(QStringLiteral("appStar_widget"));
    starWidget->setGeometry(240, 0, 70, 58);
    area->setGeometry(320, 0, 60, 58);
    splitLine->setObjectName(QStringLiteral("spiter_line"));
    splitLine->setGeometry(70, 58, 310, 1);
    connect(box, &QCheckBox::stateChanged, this,
            [this](int state) { emit checkStateChanged(state != Qt::Unchecked, name); });
    connect(detailButton, &QPushButton::clicked, this,
            &SerialAppWithCheckBoxForm::on_SerialAppDetail_pushButton_clicked);
    // Every new face of the action area decides about the box; progress
    // updates inside a download build no face and leave it alone.
    connect(area, &AppActionArea::faceChanged, this, &SerialAppWithCheckBoxForm::applyCheckRule);
}

SerialAppWithCheckBoxForm::~SerialAppWithCheckBoxForm() = default;

void SerialAppWithCheckBoxForm::setInfo(const QString &iconPath, const QString &title, const QString &summary,
                                        int star, int status, int size, const QString &packageName,
                                        const QString &appId, int method, int isException,
                                        const QString &exceptionDesc)
{
    AppInfo info;
    info.name = title;
    info.pkgName = packageName;
    info.summary = summary;
    info.star = star;
    info.status = status;
    info.iconPath = iconPath;
    info.size = size;
    info.id = appId;
    info.method = method;
    info.isException = isException;
    info.exceptionDesc = exceptionDesc;
    // `name` has to be set before the box is touched: setChecked() emits checkStateChanged with
    // it, and the page files the change under that name.
    id = appId;
    name = title;
    detailButton->setInfo(iconPath, title, summary);
    // Restored before the state is known: an app that got installed
    // meanwhile is unchecked again at once, and leaves the selection.
    box->setChecked(page && page->isSelected(title));
    fillStarRow(starWidget, star);
    area->setApp(info);
    // Nothing to install for a name that is no package name.
    if (!isValidPackageName(packageName))
        applyCheckRule(-1);
}

void SerialAppWithCheckBoxForm::setState(int state, bool waiting, bool paused, int progress, int method)
{
    // The box is not set here; it follows only when the action area reports a new face.
    area->setState(state, waiting, paused, progress, method);
}

void SerialAppWithCheckBoxForm::applyCheckRule(int state)
{
    const bool installable = state == NotInstalled;
    // Returning here when nothing changes keeps enableCheckChanged to one signal per real change,
    // so the page's count moves by exactly one. A new box starts enabled, which matches the page
    // counting each app as checkable at first.
    if (installable == box->isEnabled())
        return;
    if (!installable)
        box->setChecked(false); // reported before the box counts as disabled
    setCheckEnabled(installable);
}

void SerialAppWithCheckBoxForm::setCheckEnabled(bool enabled)
{
    box->setEnabled(enabled);
    emit enableCheckChanged(enabled);
}

void SerialAppWithCheckBoxForm::installApp()
{
    if (isValidPackageName(area->app().pkgName))
        TaskManager::instance()->installPackage(area->app());
}

bool SerialAppWithCheckBoxForm::isChecked() const
{
    return box->checkState() != Qt::Unchecked;
}

bool SerialAppWithCheckBoxForm::isCheckEnabled() const
{
    return box->isEnabled();
}

void SerialAppWithCheckBoxForm::hideSplitLine()
{
    splitLine->hide();
}

const AppInfo &SerialAppWithCheckBoxForm::appInfo() const
{
    return area->app();
}

void SerialAppWithCheckBoxForm::setAllChecked(bool checked)
{
    // setChecked() emits nothing for a box already in that state, so a repeated select-all does
    // not count a card twice.
    if (box->isEnabled())
        box->setChecked(checked);
}

void SerialAppWithCheckBoxForm::on_SerialAppDetail_pushButton_clicked()
{
    qDebug() << "on_hotAppDetail_pushButton_clicked" << id;
    emit switchToAppDetailPage(id);
}
