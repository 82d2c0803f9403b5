/*
 * Shows a small badge with the user's picture and masked name, and holds the user state behind it.
 * One shared UserInfo has the login and logout signals; a badge copies what it needs in its slots
 * and redraws through updateView(). The picture goes from there through the download to
 * onImageFinished(), which has it decoded and puts it on the label. As the checks in Private
 * return false, UserInfo's own methods emit neither signal, and the badge stays in its logged-out
 * form.
 */
#include "client/shell/userbadge.h"

#include "client/base/shellresources.h"
#include "client/base/translucency.h"

#include "client/pictures/picturebudget.h"
#include "client/server/webimage.h"
#include "client/widgets/cuspushbutton.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QMutex>
#include <QPixmap>
#include <QUrl>
#include <QVBoxLayout>

struct UserInfo::Private
{
    QMutex mutex;
    QString userName;
    QString secondText;
    QString avatarUrl;
    int number = 0;
    bool loggedIn = false;

    // The store has no user accounts of its own yet: no token, no login.
    bool hasUserToken() const { return false; }
    bool mayLogin() const { return false; }
    bool hasLoggedInUser() const { return false; }
    bool readUserInformation() const { return false; }
};

UserInfo::UserInfo(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
}

// Defined here, where Private is complete, because the unique_ptr needs that to delete it.
UserInfo::~UserInfo() = default;

void UserInfo::refresh()
{
    if (!d->hasUserToken()) {
        qWarning() << "get user token failed";
        return;
    }
    if (d->readUserInformation())
        emit login(d->userName);
    else
        qWarning() << "get user information failed";
}

void UserInfo::tryLogin()
{
    if (d->mayLogin())
        emit login(d->userName);
}

void UserInfo::doLogout()
{
    if (d->hasLoggedInUser())
        emit logout();
}

bool UserInfo::isLoggedIn() const { return d->loggedIn; }
int UserInfo::number() const { return d->number; }
QString UserInfo::userName() const { return d->userName; }
QString UserInfo::secondText() const { return d->secondText; }
QString UserInfo::avatarUrl() const { return d->avatarUrl; }

UserInfo &globalUserInfo()
{
    static UserInfo info;
    return info;
}

UserInfoForm::UserInfoForm(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QHBoxLayout(this))
    , m_labelImg(new QLabel(this))
    , m_labelName(new QLabel(this))
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("UserInfoForm"));
    resize(130, 24);
    setMinimumSize(24, 24);
    setMaximumSize(130, 24);
    m_layout->setObjectName(QStringLiteral("horizontalLayout"));
    m_layout->setSpacing(6);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_labelImg->setObjectName(QStringLiteral("labelImg"));
    m_labelImg->setFixedSize(24, 24);
    m_labelImg->setStyleSheet(QStringLiteral("image: url(:/image/avatar.png);"));
    m_labelName->setObjectName(QStringLiteral("labelName"));
    QFont font = m_labelName->font();
    font.setPointSize(13);
    m_labelName->setFont(font);
    m_labelName->setText(tr("136****6666"));
    m_layout->addWidget(m_labelImg);
    m_layout->addWidget(m_labelName);
    setWindowTitle(QStringLiteral("Form"));
    QMetaObject::connectSlotsByName(this);
    // Connected before refresh(), which can emit login during the call; the badge would miss it
    // otherwise.
    connect(&globalUserInfo(), &UserInfo::login, this, &UserInfoForm::onLogin);
    connect(&globalUserInfo(), &UserInfo::logout, this, &UserInfoForm::onLogout);
    globalUserInfo().refresh();
    // refresh() emits nothing when there is no user, so the logged-out form has to be drawn here.
    updateView();
}

UserInfoForm::~UserInfoForm() = default;

// The popup and the avatar download are built when first needed: the badge
// starts hidden and logged out.
QWidget *UserInfoForm::popup()
{
    if (!m_popup)
        buildPopup();
    return m_popup;
}

WebImage *UserInfoForm::avatarFetcher()
{
    if (!m_webImage) {
        m_webImage = new WebImage(this);
        // Connected only when the fetcher is created; connecting on each call would deliver a
        // picture several times.
        connect(m_webImage, &WebImage::sigFinished, this, &UserInfoForm::onImageFinished);
    }
    return m_webImage;
}

void UserInfoForm::buildPopup()
{
    m_popup = new QWidget(this);
    m_popup->resize(142, 48);
    m_popup->setWindowFlags(windowFlags() | Qt::Popup | Qt::FramelessWindowHint
                            | Qt::WindowStaysOnTopHint);
    auto *inner = new QWidget(m_popup);
    // This QRect constructor includes the second point: (5, 5) to (136, 42) is 132 x 38, which
    // leaves a margin of 5 on each side of 142 x 48.
    inner->setGeometry(QRect(QPoint(5, 5), QPoint(m_popup->width() - 6, m_popup->height() - 6)));
    inner->setStyleSheet(QStringLiteral(
        "QWidget{border-radius:6px;background:rgba(255,255,255,1);}"
        "QPushButton{padding-left:7px;height:38;width:128;text-align:left}"
        "QPushButton:hover{background: #F5F5F5;}QPushButton:pressed{background: #E6E6E6;}"));
    Translucency::setUp(m_popup, inner, 6, true);
    auto *column = new QVBoxLayout(inner);
    auto *logoutButton = new CusPushButton(inner);
    logoutButton->setText(QStringLiteral("退出登录"));
    column->addWidget(logoutButton);
    connect(logoutButton, &QPushButton::clicked, this, [this] {
        globalUserInfo().doLogout();
        m_popup->close();
    });
}

// n > 11: the first 11 characters with 4 stars from index 3;
// 3 < n <= 11: (n - 3) / 2 stars from index 3; n = 2 or 3: the last one
// starred; a single character gets a star appended; empty stays empty.
QString UserInfoForm::maskName(const QString &name)
{
    const QString stars = QStringLiteral("***********");
    const int n = name.size();
    // The name is cut to 11 characters first, so "abcdefghijkl" becomes "abc****hijk" and its last
    // letter is gone.
    if (n > 11)
        return name.left(11).replace(3, 4, stars.left(4));
    // Works on a copy, as replace() changes the string in place. Seven characters give (7 - 3) / 2
    // = 2 stars: "abcdefg" becomes "abc**fg".
    if (n > 3)
        return QString(name).replace(3, (n - 3) / 2, stars.left((n - 3) / 2));
    if (n >= 2)
        return name.left(n - 1) + QLatin1Char('*');
    if (n == 1)
        return name + QLatin1Char('*');
    return name;
}

void UserInfoForm::updateView()
{
    if (!m_loggedIn) {
        // Puts the shipped picture back in place of one downloaded for the last user.
        m_labelImg->setPixmap(shippedPixmap(QStringLiteral(":/image/avatar.png")));
        m_labelName->hide();
        setFixedWidth(24);
        return;
    }
    m_labelName->setText(maskName(m_name));
    m_labelName->show();
    // The label must have its new size before its width is used below.
    m_labelName->adjustSize();
    m_labelName->setFixedHeight(24);
    // Only web addresses are fetched; anything else would be read from disk
    // or another scheme on the server's word.
    const QUrl url(m_avatarUrl);
    if (!m_avatarUrl.isEmpty() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")))
        avatarFetcher()->get(m_avatarUrl);
    // 24 for the picture and 6 for the layout's spacing, so a name 70 px wide gives 100. The fixed
    // width replaces the maximum of 130 set in the constructor.
    setFixedWidth(m_labelName->width() + 30);
}

void UserInfoForm::onLogin(const QString &name)
{
    m_loggedIn = true;
    m_name = name;
    // The signal carries only the name, so the address is read from the shared object, which must
    // hold it before login is emitted.
    m_avatarUrl = globalUserInfo().avatarUrl();
    updateView();
}

void UserInfoForm::onLogout()
{
    m_loggedIn = false;
    m_name.clear();
    m_avatarUrl.clear();
    updateView();
}

void UserInfoForm::onImageFinished(const QString &, const QByteArray &bytes)
{
    PictureBudget::decodeLater(bytes, m_labelImg->size(), this, [this](const QImage &picture) {
        m_labelImg->setPixmap(QPixmap::fromImage(picture));
    });
}

void UserInfoForm::mousePressEvent(QMouseEvent *event)
{
    m_pressPos = event->localPos().toPoint();
}

void UserInfoForm::mouseReleaseEvent(QMouseEvent *event)
{
    // A press that moved before the release does not count as a click; both points are in the
    // badge's own coordinates.
    if (event->localPos().toPoint() != m_pressPos)
        return;
    if (m_loggedIn) {
        // popup() comes first because it creates m_popup, which is used directly below. The popup
        // is placed 10 px to the left of the badge and 30 px below its top edge.
        popup()->move(mapToGlobal(QPoint(0, 0)) + QPoint(-10, 30));
        m_popup->setStyleSheet(QStringLiteral("border-radius: 5px;"));
        m_popup->show();
    } else {
        globalUserInfo().tryLogin();
    }
}

void UserInfoForm::enterEvent(QEvent *event)
{
    setCursor(Qt::PointingHandCursor);
    QWidget::enterEvent(event);
}

void UserInfoForm::leaveEvent(QEvent *event)
{
    setCursor(Qt::ArrowCursor);
    QWidget::leaveEvent(event);
}
