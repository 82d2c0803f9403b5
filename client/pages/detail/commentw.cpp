#include "client/pages/detail/commentw.h"

#include "ui_commentw.h"

#include "client/server/httpconn.h"

#include <QDebug>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QtMath>

namespace {
const char kDefaultAvatar[] = ":image/user_default_header_48px.png";
}

CommentW::CommentW(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::CommentW)
{
    ui->setupUi(this);
}

// One sheet for the whole list, parsed once and its picture loaded once; a
// sheet on each row would be parsed again for every row.
QString CommentW::listStyleSheet()
{
    return QStringLiteral(
        "QPushButton#like_pushButton { image: url(:/image/say_good.png); border: none; }"
        "QPushButton#like_pushButton:pressed { background: #ff0; }"
        "QLabel#time_label, QLabel#likeNumber_label { font-size: 13px; }"
        "QLabel#label_2 { font-size: 13px; color: #888888; }");
}

CommentW::~CommentW()
{
    delete ui;
}

void CommentW::setData(const QString &commentId, const QString &avatarPath,
                       const QString &userName, const QString &content, const QString &time,
                       const QString &likeNumText)
{
    const QString avatar = avatarPath.isEmpty() ? QString::fromLatin1(kDefaultAvatar) : avatarPath;
    const QString name = userName.isEmpty() ? QStringLiteral("匿名用户") : userName;
    ui->userImage_label->setPixmap(QPixmap(avatar));
    ui->userName_label->setText(name);
    ui->time_label->setText(time);
    ui->likeNumber_label->setText(likeNumText);
    ui->commet_label->setText(content);
    this->commentId = commentId;
}

void CommentW::on_like_pushButton_clicked()
{
    qDebug() << "on_like_pushButton_clicked::点赞";
    if (!serverConn) {
        serverConn = new Http_conn(this);
        connect(serverConn, &Http_conn::sigUpdateLikeNumFinished, this, &CommentW::dealSigUpdateLikeNumFinished);
    }
    serverConn->httpUpdateLikeNume(commentId);
}

void CommentW::dealSigUpdateLikeNumFinished(QString id, int likelyNo)
{
    qDebug() << "on_like_pushButton_clicked::点赞" << likelyNo;
    if (id == commentId)
        ui->likeNumber_label->setText(QString::number(likelyNo));
}

QString maskUserName(const QString &name)
{
    const int n = name.size();
    if (n == 0)
        return name;
    if (n == 1)
        return name + QLatin1Char('*');
    if (n <= 3)
        return name.left(n - 1) + QLatin1Char('*');
    if (n <= 11) {
        const int hidden = (n - 3) / 2;
        return QString(name).replace(3, hidden, QString(hidden, QLatin1Char('*')));
    }
    return name.left(11).replace(3, 4, QStringLiteral("****"));
}

int plainTextHeight(const QPlainTextEdit *edit)
{
    const QFontMetrics metrics(edit->font());
    const int blocks = edit->document()->blockCount();
    const qreal width = metrics.horizontalAdvance(edit->toPlainText());
    return (blocks + qCeil(width / 548.0)) * metrics.lineSpacing();
}
