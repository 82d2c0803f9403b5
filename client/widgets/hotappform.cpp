#include "client/widgets/hotappform.h"

#include "client/widgets/appactionarea.h"
#include "client/widgets/cardstate.h"
#include "client/widgets/cushotappinfo.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

QHBoxLayout *tightRow(QWidget *owner)
{
    auto *row = new QHBoxLayout(owner);
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

QWidget *fixedBox(QWidget *parent, const QString &name, int w, int h)
{
    auto *box = new QWidget(parent);
    box->setObjectName(name);
    box->setFixedSize(w, h);
    return box;
}

} // namespace

HotAppForm::HotAppForm(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("HotAppForm"));
    setFixedSize(380, 59);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);

    QWidget *top = fixedBox(this, QStringLiteral("hotAppTop_widget"), 380, 58);
    QHBoxLayout *topRow = tightRow(top);
    QWidget *content = fixedBox(top, QStringLiteral("hotAppContet_widget"), 230, 58);
    detailButton = new CusHotAppInfo(content);
    detailButton->setObjectName(QStringLiteral("hotAppDetail_pushButton"));
    detailButton->setFixedSize(230, 58);
    tightRow(content)->addWidget(detailButton);
    topRow->addWidget(content);

    QWidget *detail = fixedBox(top, QStringLiteral("appDetail_widget"), 150, 58);
    QWidget *desc = fixedBox(detail, QStringLiteral("appDesc_widget"), 150, 58);
    tightRow(detail)->addWidget(desc);
    QHBoxLayout *descRow = tightRow(desc);
    descRow->addSpacing(10);
    starWidget = fixedBox(desc, QStringLiteral("appStar_widget"), 70, 58);
    descRow->addWidget(starWidget);
    descRow->addSpacing(10);
    area = new AppActionArea(desc);
    area->setFixedSize(60, 58);
    descRow->addWidget(area);
    descRow->addSpacing(0);
    topRow->addWidget(detail);
    column->addWidget(top);

    QWidget *lineRow = fixedBox(this, QStringLiteral("widget"), 380, 1);
    QHBoxLayout *lineLayout = tightRow(lineRow);
    lineLayout->addStretch();
    splitLine = new QFrame(lineRow);
    splitLine->setObjectName(QStringLiteral("spiter_line"));
    splitLine->setFixedSize(330, 1);
    splitLine->setFrameShape(QFrame::HLine);
    splitLine->setFrameShadow(QFrame::Sunken);
    splitLine->setStyleSheet(QStringLiteral("background: #E9E9E9;"));
    lineLayout->addWidget(splitLine);
    column->addWidget(lineRow);

    connect(detailButton, &QPushButton::clicked, this, &HotAppForm::on_hotAppDetail_pushButton_clicked);
}

HotAppForm::~HotAppForm() = default;

void HotAppForm::setInfo(const QString &iconPath, const QString &name, const QString &summary, int star,
                         int status, int size, const QString &pkgName, const QString &appId, int method,
                         int isException, const QString &exceptionDesc)
{
    AppInfo info;
    info.name = name;
    info.pkgName = pkgName;
    info.summary = summary;
    info.star = star;
    info.status = status;
    info.iconPath = iconPath;
    info.size = size;
    info.id = appId;
    info.method = method;
    info.isException = isException;
    info.exceptionDesc = exceptionDesc;
    id = appId;
    detailButton->setInfo(iconPath, name, summary);
    fillStarRow(starWidget, star);
    area->setApp(info);
}

void HotAppForm::setState(int state, bool waiting, bool paused, int progress, int method)
{
    area->setState(state, waiting, paused, progress, method);
}

void HotAppForm::hideSplitLine()
{
    splitLine->hide();
}

const AppInfo &HotAppForm::appInfo() const
{
    return area->app();
}

void HotAppForm::on_hotAppDetail_pushButton_clicked()
{
    emit switchToAppDetailPage(id);
}
