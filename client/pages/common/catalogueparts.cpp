#include "client/pages/common/catalogueparts.h"

#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>

namespace CatalogueParts {

const QString selectedButtonStyle = QStringLiteral(
    "QPushButton {background:#EBF5FF;border:1px solid #007AFF;border-radius:12px;color:#007AFF;"
    "font-size:13px;font-weight: 400;line-height: 20px;}");

QWidget *namedWidget(QWidget *parent, const char *name)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

void clearContainer(QWidget *container)
{
    const QObjectList children = container->children();
    for (QObject *child : children)
        delete child;
    delete container->layout();
}

void showNoResult(QWidget *container)
{
    auto *label = new QLabel(QStringLiteral("无结果"), container);
    label->setObjectName(QStringLiteral("noResult_label"));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(
        QStringLiteral("QLabel{font-family :微软雅黑;font-size:18px;color:#888888;background: #FFFFFF;}"));
    auto *column = new QVBoxLayout(container);
    column->addWidget(label);
    label->show();
}

const APPGROUP *findGroup(const QVector<APPGROUP> &groups, const QString &groupId)
{
    for (const APPGROUP &group : groups) {
        if (group.id == groupId)
            return &group;
    }
    return nullptr;
}

} // namespace CatalogueParts
