/*
 * Assembles a fixed-size app card. setInfo() spreads a record over the detail block, the star row
 * and the action area; setState() passes later task changes to the action area alone. A click on
 * the detail block leaves the card as switchToAppDetailPage() with the id from the last setInfo(),
 * while appInfo() reads the record back from the action area.
 */
#include "client/widgets/hotappform.h"

#include "client/widgets/appactionarea.h"
#include "client/widgets/cardstate.h"
#include "client/widgets/cushotappinfo.h"

#include <QPainter>

// The card's parts have fixed places, so they are placed directly: no layout
// passes for the hundreds of cards of a page.
HotAppForm::HotAppForm(QWidget *parent)
    : QWidget(parent)
    , detailButton(new CusHotAppInfo(this))
    , starWidget(new QWidget(this))
    , area(new AppActionArea(this))
    , splitLine(new SplitLine(this))
{
    setObjectName(QStringLiteral("HotAppForm"));
    setFixedSize(380, 59);
    detailButton->setObjectName(QStringLiteral("hotAppDetail_pushButton"));
    detailButton->setGeometry(0, 0, 230, 58);
    starWidget->setObjectName(QStringLiteral("appStar_widget"));
    starWidget->setGeometry(240, 0, 70, 58);
    area->setGeometry(320, 0, 60, 58);
    splitLine->setObjectName(QStringLiteral("spiter_line"));
    // Ends at 50 + 330 = 380, the card's right edge, and takes the last of its 59 pixel rows,
    // below parts that are 58 high.
    splitLine->setGeometry(50, 58, 330, 1);
    // The slot's name fits the pattern of connectSlotsByName(); calling that as well would run the
    // slot twice for a click.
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

void SplitLine::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), QColor(0xE9, 0xE9, 0xE9));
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
