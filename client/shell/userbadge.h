#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

#include <memory>

class QHBoxLayout;
class QLabel;
class WebImage;

// The store user's login state for the whole client. In this system the
// checks a login depends on answer false, so nobody is ever logged in and
// login/logout are never emitted by the state itself.
class UserInfo : public QObject
{
    Q_OBJECT
public:
    explicit UserInfo(QObject *parent = nullptr);
    ~UserInfo() override;

    void refresh();
    void tryLogin();
    void doLogout();

    bool isLoggedIn() const;
    int number() const;
    QString userName() const;
    QString secondText() const;
    QString avatarUrl() const;

signals:
    void login(QString name);
    void logout();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The client's one login state, built on first use.
UserInfo &globalUserInfo();

// The user badge of the title bar: the avatar and, once logged in, the
// masked user name, with a popup offering to log out.
class UserInfoForm : public QWidget
{
    Q_OBJECT
public:
    explicit UserInfoForm(QWidget *parent = nullptr);
    ~UserInfoForm() override;

    void updateView();
    // "13612346666" -> "136****6666"; see the rules in the source.
    static QString maskName(const QString &name);

    QLabel *avatarLabel() const { return m_labelImg; }
    QLabel *nameLabel() const { return m_labelName; }
    QWidget *popup();

public slots:
    void onLogin(const QString &name);
    void onLogout();
    void onImageFinished(const QString &url, const QByteArray &bytes);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void buildPopup();
    WebImage *avatarFetcher();

    QHBoxLayout *m_layout;
    QLabel *m_labelImg;
    QLabel *m_labelName;
    QWidget *m_popup = nullptr;
    WebImage *m_webImage = nullptr;
    QPoint m_pressPos;
    bool m_loggedIn = false;
    QString m_name;
    QString m_avatarUrl;
};
