/*
 * Builds a home page section as a three-column grid and reports clicks on its link. The
 * constructor creates the whole frame; the owner then supplies the group data and, once, a content
 * layout. The title is kept only in the label, so a click reports the text shown at that moment,
 * with the stored group id and image.
 */
#include "client/pages/common/appbox.h"

#include "client/widgets/cuspushbutton.h"

#include <QFrame>
#include <QGridLayout>
#include <QDebug>
#include <QLabel>
#include <QLayout>

AppBox::AppBox(const QString &title, QWidget *parent)
    : AppBox(parent)
{
    // The delegated constructor has already created the label this writes to.
    setTitle(title);
}

AppBox::AppBox(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AppBox"));
    label = new QLabel(this);
    label->setObjectName(QStringLiteral("label"));
    // Section names come from the server: never rich text.
    label->setTextFormat(Qt::PlainText);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    label->setMaximumHeight(20);
    QFont bold = label->font();
    bold.setWeight(75);
    label->setFont(bold);
    label->setStyleSheet(QStringLiteral("font: \"微软雅黑\";\nfont-size: 18px;\nfont-weight: bold;"));

    pushButton = new CusPushButton(this);
    pushButton->setObjectName(QStringLiteral("pushButton"));
    pushButton->setText(QStringLiteral("查看全部"));
    pushButton->setMaximumHeight(20);
    pushButton->setStyleSheet(QStringLiteral(
        "QPushButton{\ncolor: #007AFF;\nborder: none;\nfont-size: 13px;}\nQPushButton:hover{\ncolor:#2A90FF ;\n"
        "font-weight:light;\n}\nQPushButton:pressed{\ncolor:#0069F7;\n}"));

    contentWidget = new QWidget(this);
    contentWidget->setObjectName(QStringLiteral("widget"));

    line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #E9E9E9;"));

    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(label, 0, 0);
    // The expanding spacer takes the spare width and so keeps the link at the right edge; the
    // content and the line below span all three columns.
    grid->addItem(new QSpacerItem(260, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 1);
    grid->addWidget(pushButton, 0, 2);
    grid->addWidget(contentWidget, 1, 0, 1, 3);
    grid->addWidget(line, 2, 0, 1, 3);

    // Connects the child named "pushButton" to on_pushButton_clicked(), so it must run after the
    // button exists and has its name. Renaming either one breaks the link without a compile error.
    QMetaObject::connectSlotsByName(this);
}

AppBox::~AppBox() = default;

void AppBox::setGroupInfo(const QString &groupId, const QString &groupImage)
{
    boxGroupId = groupId;
    boxGroupImage = groupImage;
}

QString AppBox::title() const
{
    return label->text();
}

void AppBox::setTitle(const QString &title)
{
    label->setText(title);
}

void AppBox::setViewAllHidden(bool hidden)
{
    pushButton->setHidden(hidden);
}

void AppBox::setContentLayout(QLayout *layout)
{
    if (hasContent()) {
        qWarning() << "AppBox: the section" << title() << "already has its content";
        // Cards laid into a layout that never reaches a widget have no parent.
        while (QLayoutItem *item = layout->takeAt(0)) {
            // takeAt() hands the item over, so both are deleted here. The widget goes first
            // because it is reached through the item; it is null for a spacer.
            delete item->widget();
            delete item;
        }
        delete layout;
        return;
    }
    contentWidget->setLayout(layout);
}

bool AppBox::hasContent() const
{
    return contentWidget->layout() != nullptr;
}

void AppBox::hideLine()
{
    line->hide();
}

void AppBox::on_pushButton_clicked()
{
    // Without a group id there is no group to open, so the click does nothing.
    if (!boxGroupId.isEmpty())
        emit sigBtnClicked(boxGroupId, label->text(), boxGroupImage);
}
