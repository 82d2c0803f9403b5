/*
 * Lays out a fixed page for the time the server cannot be reached: a picture, one line of text and
 * a button, centred across and held between two expanding spacers. The constructor does all the
 * work and the page keeps no state, so refresh has nothing to do. The only way out is the button,
 * whose click is passed on as refreshPage for the owner to act on.
 */
#include "client/pages/offline/swofflinew.h"

#include "client/widgets/cuspushbutton.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

SwOfflineW::SwOfflineW(QWidget *parent)
    : SwRootW(parent)
{
    setObjectName(QStringLiteral("SwOfflineW"));
    setWindowTitle(QStringLiteral("Form"));
    resize(840, 599);

    imageLabel = new QLabel(this);
    imageLabel->setObjectName(QStringLiteral("labelOfflineImage"));
    imageLabel->setFixedSize(96, 96);
    imageLabel->setPixmap(QPixmap(QStringLiteral(":/image/network_connet_fail.png")));
    imageLabel->setAlignment(Qt::AlignCenter);

    textLabel = new QLabel(this);
    textLabel->setObjectName(QStringLiteral("labelOfflineText"));
    textLabel->setFixedSize(350, 25);
    textLabel->setTextFormat(Qt::PlainText);
    textLabel->setText(QStringLiteral("网络连接失败，请检查网络配置"));
    textLabel->setStyleSheet(QStringLiteral("font-family: \"微软雅黑\";\nfont-size: 22px;\ncolor: #333333;"));
    textLabel->setAlignment(Qt::AlignCenter);

    refreshButton = new CusPushButton(this);
    refreshButton->setObjectName(QStringLiteral("buttonRefresh"));
    refreshButton->setFixedSize(80, 30);
    refreshButton->setText(QStringLiteral("刷新"));
    // The radius is half the fixed height of 30, which gives the button fully round ends; change
    // the two together.
    refreshButton->setStyleSheet(QStringLiteral(
        "border:0px;\nbackground: #F0F0F0;\ncolor:#007AFF;\nfont-size:14px;\nborder-radius: 15px;"));

    // The block sits above the middle: 4 parts of the free height above, 6 below.
    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(30);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    layout->addWidget(imageLabel, 0, Qt::AlignCenter);
    layout->addWidget(textLabel, 0, Qt::AlignHCenter);
    layout->addWidget(refreshButton, 0, Qt::AlignHCenter);
    layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    // The indexes count layout items in the order they were added, so 0 and 4 are the spacers. An
    // item added in between shifts the second one.
    layout->setStretch(0, 4);
    layout->setStretch(4, 6);

    connect(refreshButton, &QPushButton::clicked, this, [this] { emit refreshPage(); });
}

void SwOfflineW::refresh(const QString &)
{
}
