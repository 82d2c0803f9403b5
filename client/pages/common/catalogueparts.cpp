/*
 * Supplies small widgets and lookups to the catalogue pages and keeps no state between calls. A
 * page empties its container with clearContainer() before putting one of the two centred messages
 * there, since both install a new layout. The centred failure message and the one-line note take
 * their wording from loadFailureText().
 */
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
    // A copy is needed because each deletion removes the child from the container's own list. An
    // installed layout is a child too, so the loop deletes it and the delete below then gets null,
    // which is harmless.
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
    // A child added to a container already on screen stays hidden until it is shown explicitly.
    label->show();
}

QString loadFailureText(int code)
{
    if (code == kUnknownFailureCode)
        return QStringLiteral("加载失败，稍后自动重试");
    // Qt's content (2xx) and server (4xx) errors come of an HTTP answer with
    // an error status. A protocol error (3xx) is no such answer: what came
    // back could not be read as HTTP.
    const bool contentError = code >= 201 && code < 300;
    // For example, 203 sets contentError and 401 sets serverError, so both read as a server error;
    // 4 and 301 fall in neither range and read as no answer.
    const bool serverError = code >= 401 && code < 500;
    const bool answered = contentError || serverError;
    return answered ? QStringLiteral("加载失败：服务器出错，稍后自动重试")
                    : QStringLiteral("加载失败：服务器没有应答，稍后自动重试");
}

void showLoadFailure(QWidget *container, int code)
{
    auto *label = new QLabel(loadFailureText(code), container);
    label->setObjectName(QStringLiteral("loadFailure_label"));
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(
        QStringLiteral("QLabel{font-family :微软雅黑;font-size:18px;color:#888888;background: #FFFFFF;}"));
    auto *column = new QVBoxLayout(container);
    column->addWidget(label);
    label->show();
}

QLabel *makeFailureNote(QWidget *parent)
{
    auto *note = new QLabel(parent);
    note->setObjectName(QStringLiteral("loadFailureNote_label"));
    note->setTextFormat(Qt::PlainText);
    note->setStyleSheet(QStringLiteral("QLabel{font-size:13px;color:#E64545;}"));
    note->hide();
    return note;
}

void showFailureNote(QLabel *note, int code)
{
    note->setText(loadFailureText(code));
    note->show();
}

const APPGROUP *findGroup(const QVector<APPGROUP> &groups, const QString &groupId)
{
    // The result points into `groups`, so it is valid only while that vector lives unchanged.
    for (const APPGROUP &group : groups) {
        if (group.id == groupId)
            return &group;
    }
    return nullptr;
}

} // namespace CatalogueParts
