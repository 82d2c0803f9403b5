/*
 * Builds the about dialog entirely in code, with fixed geometry. The constructor lays out the
 * widgets first, then asks for the version text and wires the agreement link, both of which use
 * label pointers that buildForm() fills in. A click tries to open the agreement page, and a
 * failure brings up a message dialog owned by this one.
 */
#include "client/shell/aboutform.h"

#include "client/server/serverconfig.h"
#include "client/shell/dialogframe.h"
#include "client/shell/storeversion.h"
#include "client/widgets/cusqdialog.h"
#include "client/widgets/swurllabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPixmap>
#include <QUrl>

AboutForm::AboutForm(QWidget *parent)
    : ExDialog(parent, Qt::WindowFlags())
{
    // 10 pixels more than the content each way: the panel in buildForm() is 530 wide and ends at
    // 37 + 292 = 329.
    setFixedSize(540, 339);
    setWindowTitle(QStringLiteral("Form"));
    // Must come before the version callback and the connect below: versionLabel and link are null
    // until buildForm() has run.
    finishDialog(this, buildForm());
    StoreVersion::instance()->whenReady(this, [this](const QString &version) {
        versionLabel->setText(version);
        // Widens the label for a longer version text, within the 160 to 300 pixel limits set in
        // buildForm(); the height stays 13.
        versionLabel->adjustSize();
    });
    m_agreementUrl = g_serverConfig.getValue(ServerConfig::BaseUrl, 1)
                     + QStringLiteral("/VAM_DudoDavuDevozu/userAgreement.html");
    const QString url = m_agreementUrl;
    // Opened only as a web address; anything else in the configuration is
    // refused rather than handed to the desktop. A page that does not open
    // (no browser, a refused address) is said, not passed over.
    connect(link, &swUrlLabel::clicked, this, [this, url] {
        // TolerantMode lets QUrl mend small slips in the configured address, such as a space,
        // before openWebLink() decides on it.
        if (!openWebLink(QUrl(url, QUrl::TolerantMode)))
            showAgreementFailure();
    });
}

void AboutForm::showAgreementFailure()
{
    auto *dialog = new CusQDialog(1, QStringLiteral("提示"),
                                  QStringLiteral("无法打开《软件中心用户使用协议》，请确认已安装浏览器后再试。"),
                                  QString(), {}, this);
    dialog->setObjectName(QStringLiteral("agreementFailure_dialog"));
    // open() returns at once, so the dialog lives on the heap and frees itself on closing;
    // otherwise each failed click would leave another child behind until the about box goes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

AboutForm::~AboutForm() = default;

DialogFrame AboutForm::buildForm()
{
    const DialogFrame parts =
        buildDialogFrame(this, QStringLiteral("background-color: #FFFFFF;\nborder-radius: 6px;"),
                         QRect(0, 0, 530, 36), QStringLiteral("关于"), QPoint(480, 10));
    auto *middle = namedChild(new QWidget(parts.frame), "middlewidget");
    // Starts just below the top strip, which covers rows 0 to 35.
    middle->setGeometry(0, 37, 530, 292);
    middle->setFixedSize(530, 292);
    middle->setStyleSheet(QStringLiteral("background:#FFFFFF;"));
    auto *name = namedChild(new QLabel(QStringLiteral("软件中心"), middle), "softwareName_label");
    name->setGeometry(40, 30, 113, 18);
    name->setStyleSheet(QStringLiteral("color:#333333;font-size:18px;font-weight:Bold;"));
    // Stays empty until the constructor's version callback fills it.
    versionLabel = namedChild(new QLabel(middle), "version_label");
    versionLabel->setGeometry(40, 60, 160, 13);
    versionLabel->setMinimumSize(160, 13);
    versionLabel->setMaximumSize(300, 13);
    versionLabel->setStyleSheet(QStringLiteral("color:#888888 ;font-size:14;"));
    auto *info = namedChild(new QLabel(middle), "softwareInfo_label");
    info->setText(QStringLiteral("软件中心是一款品类丰富、管理便捷的应用管理软件。拥有热门推荐、装机\n"
                                 "必备等特色专区，支持一键安装、更新、卸载等功能。"));
    info->setGeometry(30, 160, 460, 38);
    info->setStyleSheet(
        QStringLiteral("color:#333333;font-size:13px;font-weight: 400;line-height: 24px;"));
    auto *row = namedChild(new QWidget(middle), "layoutWidget");
    row->setGeometry(30, 220, 281, 17);
    auto *layout = namedChild(new QHBoxLayout(row), "horizontalLayout");
    layout->setSpacing(0);
    // Leaves 281 - 20 = 261 pixels for the two labels. The link takes a fixed 175, so the intro
    // gets 86, just above its minimum of 85; a wider link or margin would no longer fit.
    layout->setContentsMargins(0, 0, 20, 0);
    auto *intro = namedChild(new QLabel(QStringLiteral("软件中心遵循"), row), "label_2");
    intro->setScaledContents(true);
    intro->setMinimumSize(85, 15);
    intro->setMaximumSize(96, 15);
    intro->setStyleSheet(
        QStringLiteral("color:#333333;font-size:13;color: #333333;font-weight: 400;"));
    layout->addWidget(intro);
    link = namedChild(new swUrlLabel(row), "label");
    link->setText(QStringLiteral("《软件中心用户使用协议》"));
    link->setFixedSize(175, 14);
    link->setStyleSheet(QStringLiteral("font-size:13px;color:#007AFF ;"));
    layout->addWidget(link);
    separatorLine(middle, "splite_line", QRect(30, 130, 458, 2));
    auto *icon = namedChild(new QLabel(middle), "icon_label");
    icon->setGeometry(400, 20, 80, 80);
    icon->setFixedSize(80, 80);
    icon->setTextFormat(Qt::PlainText);
    icon->setPixmap(QPixmap(QStringLiteral(":/image/icon/80px.png")));
    separatorLine(middle, "splite_line_2", QRect(0, 0, 530, 2));
    // Later siblings stack above earlier ones, so the strip is raised once the rest exists.
    parts.top->raise();
    return parts;
}

// The name follows Qt's on_object_signal pattern, so a rename would break any connection made by
// name.
void AboutForm::on_set_close_pushButton_clicked()
{
    close();
}
