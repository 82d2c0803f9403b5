/*
 * Shows a small frameless popup whose entries open the application's dialogs. A click on a visible
 * entry runs a slot that gets the dialog from its getter, shows it and closes the popup. The
 * getters create a dialog on the first call and keep the pointer, so later clicks bring back the
 * same object.
 */
#include "client/shell/popsetteingmenu.h"

#include "client/shell/aboutform.h"
#include "client/shell/feedbackform.h"
#include "client/shell/menusettingform.h"
#include "client/base/translucency.h"
#include "client/widgets/cuspushbutton.h"

#include <QVBoxLayout>

PopSetteingMenu::PopSetteingMenu(QWidget *parent)
    : QWidget(parent)
{
    resize(162, 168);
    setWindowFlags(windowFlags() | Qt::Popup | Qt::FramelessWindowHint
                   | Qt::NoDropShadowWindowHint);
    // The panel must exist before setUp() and buildButtons(), which both use it.
    panel = new QWidget(this);
    // Inset by the shadow margin: 162 x 168 less 5 on each side leaves 152 x 158.
    panel->setGeometry(rect().adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin));
    panel->setStyleSheet(QStringLiteral(
        "QWidget{border-radius:6px;background:rgba(255,255,255,1);}QPushButton{padding-left:7px;"
        "height:38;width:128;text-align:left}QPushButton:hover{background: #F5F5F5;}"
        "QPushButton:pressed{background: #E6E6E6;}"));
    // The 6 is the same radius as in the panel's style sheet above.
    Translucency::setUp(this, panel, 6, true);
    buildButtons();
}

void PopSetteingMenu::buildButtons()
{
    auto *layout = new QVBoxLayout(panel);
    settingBtn = new CusPushButton(panel);
    helpBtn = new CusPushButton(panel);
    feedbackBtn = new CusPushButton(panel);
    aboutBtn = new CusPushButton(panel);
    settingBtn->setText(QStringLiteral("设置"));
    helpBtn->setText(QStringLiteral("帮助"));
    feedbackBtn->setText(QStringLiteral("反馈"));
    aboutBtn->setText(QStringLiteral("关于"));
    connect(settingBtn, &QPushButton::clicked, this, &PopSetteingMenu::onSettingBtnClicked);
    connect(helpBtn, &QPushButton::clicked, this, &PopSetteingMenu::onHelpBtnClicked);
    connect(feedbackBtn, &QPushButton::clicked, this, &PopSetteingMenu::onFeedbackBtnClicked);
    connect(aboutBtn, &QPushButton::clicked, this, &PopSetteingMenu::onAboutBtnClicked);
    helpBtn->setVisible(false);
    layout->addWidget(settingBtn);
    layout->addWidget(feedbackBtn);
    layout->addWidget(aboutBtn);
}

// The dialog gets the menu's parent, not the menu itself, as its parent, so it is not destroyed
// along with the popup.
MenuSettingForm *PopSetteingMenu::settingsDialog()
{
    if (!settingForm)
        settingForm = new MenuSettingForm(parentWidget());
    return settingForm;
}

// Creates the dialog if needed but does not show it; showing is left to the caller.
FeedbackForm *PopSetteingMenu::feedbackDialog()
{
    if (!feedbackForm)
        feedbackForm = new FeedbackForm(parentWidget());
    return feedbackForm;
}

AboutForm *PopSetteingMenu::aboutDialog()
{
    if (!aboutForm)
        aboutForm = new AboutForm(parentWidget());
    return aboutForm;
}

void PopSetteingMenu::onSettingBtnClicked()
{
    settingsDialog()->show();
    close();
}

void PopSetteingMenu::onHelpBtnClicked() {}

void PopSetteingMenu::onFeedbackBtnClicked()
{
    feedbackDialog()->show();
    close();
}

void PopSetteingMenu::onAboutBtnClicked()
{
    aboutDialog()->show();
    close();
}
