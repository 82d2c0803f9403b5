#pragma once


#include <QString>
#include <QWidget>

class Http_conn;

class QPlainTextEdit;

namespace Ui {
class CommentW;
}

// One user comment of the detail page: avatar, name, time, text and like
// count, with a like button. Each row owns its server client (made at the
// first like), so a like reply never reaches another row and dies with the
// row.
class CommentW : public QWidget
{
    Q_OBJECT
public:
    explicit CommentW(QWidget *parent = nullptr);
    ~CommentW() override;

    // The rows' styles, for the widget that holds the rows: set once there
    // rather than on each row.
    static QString listStyleSheet();

    // Shows the texts as given; an empty avatar or name gets the defaults.
    void setData(const QString &commentId, const QString &avatarPath, const QString &userName,
                 const QString &content, const QString &time, const QString &likeNumText);

public slots:
    void on_like_pushButton_clicked();
    void dealSigUpdateLikeNumFinished(QString id, int likelyNo);

private:
    // Made on the first like: most rows are never liked, and a list of
    // comments should not read the server configuration once per row.
    Http_conn *serverConn = nullptr;
    Ui::CommentW *ui;
    QString commentId;
};

// A commenter's name as the comment list shows it: part of it hidden behind
// "*" so that the name cannot be read in full.
QString maskUserName(const QString &name);

// The height in pixels that `edit` needs to show its whole text on lines
// 548 pixels wide.
int plainTextHeight(const QPlainTextEdit *edit);
