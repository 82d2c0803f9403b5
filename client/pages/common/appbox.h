#pragma once

#include <QString>
#include <QWidget>

class CusPushButton;
class QFrame;
class QLabel;
class QLayout;

// A titled section of the home page: the title, a "查看全部" link to the
// section's group page, the content (a card grid or a picture row) and a
// one-pixel line under it.
class AppBox : public QWidget
{
    Q_OBJECT
public:
    explicit AppBox(const QString &title, QWidget *parent = nullptr);
    explicit AppBox(QWidget *parent);
    ~AppBox() override;

    void setGroupInfo(const QString &groupId, const QString &groupImage);
    QString groupId() const { return boxGroupId; }
    QString title() const;
    void setTitle(const QString &title);
    void setViewAllHidden(bool hidden);
    // Takes ownership of `layout`; a section keeps its first content.
    void setContentLayout(QLayout *layout);
    bool hasContent() const;
    QWidget *content() const { return contentWidget; }
    void hideLine();

signals:
    void sigBtnClicked(QString groupId, QString groupName, QString groupImage);

private slots:
    void on_pushButton_clicked();

private:
    QLabel *label;
    CusPushButton *pushButton;
    QWidget *contentWidget;
    QFrame *line;
    QString boxGroupId;
    QString boxGroupImage;
};
