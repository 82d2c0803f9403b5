/*
 * Shows one app's package as a small row of widgets and turns clicks on them into installs,
 * launches, pauses and cancels. setApp() stores the record, points the follower at its package and
 * reads the task once; later changes come in through onTaskChanged(). Both, like a successful
 * cancel, go through setState(), which leaves the face alone, updates the ring in place or
 * rebuilds everything with clearFace() and buildFace(). shownState, shownOpens, paused and
 * ringButton describe the face on screen and must change along with it.
 */
#include "client/widgets/appactionarea.h"

#include "client/database/packagename.h"
#include "client/package/taskmanager.h"
#include "client/widgets/applaunch.h"
#include "client/widgets/cuspushbutton.h"
#include "client/widgets/downloadcontrols.h"
#include "client/widgets/ringprocessbutton.h"
#include "client/widgets/taskfollower.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmapCache>

namespace {

const QString kDeleteIcon = QStringLiteral(":/image/new_download_delete-icon.png");

// The faces draw themselves in the look of the store's style rules (a
// #F0F0F0 pill with #007AFF text at 13px, a round #F0F0F0 delete button,
// #888888 state text at 13px): a style sheet per card costs more than the
// rest of the card when a page shows hundreds of them.
QFont faceFont(QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(13);
    font.setWeight(weight);
    return font;
}

class FaceButton : public CusPushButton
{
public:
    using CusPushButton::CusPushButton;

protected:
    // The base class's painting is not called, so hover, press and focus have no look of their
    // own; only the enabled state changes the drawing.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xF0, 0xF0, 0xF0));
        // The radius of 10 is half the height of 20 that addActionButton() sets, which makes both
        // ends half circles.
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
        // Grey while it waits (the program it opens is being looked for).
        painter.setPen(isEnabled() ? QColor(0x00, 0x7A, 0xFF) : QColor(0x88, 0x88, 0x88));
        painter.setFont(faceFont(QFont::Light));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

class DeleteButton : public CusPushButton
{
public:
    using CusPushButton::CusPushButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xF0, 0xF0, 0xF0));
        painter.drawEllipse(QRectF(rect()));
        QPixmap icon;
        // The cache is shared by the whole application, so a page full of delete buttons does not
        // decode the image on each paint.
        if (!QPixmapCache::find(kDeleteIcon, &icon)) {
            icon.load(kDeleteIcon);
            QPixmapCache::insert(kDeleteIcon, icon);
        }
        // Centred, shrunk to fit like a style sheet's image, never enlarged.
        QSize size = icon.size();
        // A 44x22 icon on the 22x22 button becomes 22x11 and is drawn at x 0, y 5; a 16x16 one
        // keeps its size and sits at 3, 3.
        if (size.width() > width() || size.height() > height())
            size.scale(this->size(), Qt::KeepAspectRatio);
        painter.drawPixmap(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size),
                           icon);
    }
};

class FaceLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(QColor(0x88, 0x88, 0x88));
        painter.setFont(faceFont(QFont::Normal));
        painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

} // namespace

AppActionArea::AppActionArea(QWidget *parent)
    : QWidget(parent)
    , follower(new TaskFollower(this))
    , layout(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("app_state_widget"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    // With `this` as the context object, the connection ends when the area is destroyed.
    connect(follower, &TaskFollower::taskChanged, this,
            [this](int state, int progress, qulonglong) { onTaskChanged(state, progress); });
}

AppActionArea::~AppActionArea() = default;

bool AppActionArea::hasValidPackage() const
{
    return isValidPackageName(appInfo.pkgName);
}

void AppActionArea::setApp(const AppInfo &info)
{
    appInfo = info;
    if (!hasValidPackage()) {
        // The previous record's package must no longer drive this area.
        follower->follow(QString());
        clearFace();
        const bool hadFace = shownState != -1;
        // No real state equals -1, so the next valid record builds its face even if its state is
        // the one shown before.
        shownState = -1;
        // A page that shows the face its own way must drop it as well.
        if (hadFace)
            emit faceChanged(shownState);
        return;
    }
    follower->follow(appInfo.pkgName);
    int installed = 0, state = 0, progress = 0;
    TaskManager *tm = TaskManager::instance();
    tm->getTaskStatus(appInfo.pkgName, &installed, &state);
    tm->getDownloadProgress(appInfo.pkgName, &progress);
    // displayState() folds waiting and paused into Downloading, so both are passed separately: a
    // paused task arrives as Downloading, false, true.
    setState(displayState(installed, state), state == TaskWaiting, state == TaskPaused, progress,
             appInfo.method);
    // Written after setState(), so a slot connected directly to faceChanged() still sees the
    // caller's values in app(). Task updates do not refresh these two either; currentState() is
    // the one that follows the task.
    appInfo.installed = installed;
    appInfo.state = state;
}

// A finished install still leads to Installed, because displayState() maps TaskInstalled without
// looking at the flag.
void AppActionArea::onTaskChanged(int state, int progress)
{
    // Updates carry no installed flag: a failed or cancelled task shows
    // "安装" again.
    setState(displayState(0, state), state == TaskWaiting, state == TaskPaused, progress, appInfo.method);
}

void AppActionArea::setState(int state, bool waiting, bool isPaused, int progress, int method)
{
    if (!hasValidPackage())
        return;
    // Must come before the rebuild, or each progress step would replace the buttons under the
    // user's pointer. If the ring is gone, the code falls through and builds the Downloading face
    // anew.
    if (state == shownState && state == Downloading && ringButton) {
        // A paused or waiting task keeps the ring where it was: after 40, a pause reported with
        // progress 0 still shows 40.
        if (!isPaused && !waiting)
            ringButton->setProgress(progress);
        if (isPaused != paused) {
            paused = isPaused;
            ringButton->setIcon(downloadRingIcon(paused));
        }
        return;
    }
    if (state < NotInstalled || state > Uninstalling)
        return;
    // The package script's progress repeats Installing: the face stays.
    const bool opens = openOffered && method != 3;
    // Installed has two faces, so an equal state is not enough to skip it. After
    // setOpenOffered(false), which redraws nothing itself, the next setState() with Installed
    // turns "打开" into "已安装".
    if (state == shownState && state != Downloading && (state != Installed || opens == shownOpens))
        return;
    // Set before the signal below, so that its receivers read the new state from currentState().
    shownState = state;
    shownOpens = opens;
    clearFace();
    buildFace(state, isPaused, progress, method);
    emit faceChanged(state);
}

void AppActionArea::clearFace()
{
    // takeAt() hands over the layout item but not its widget: the item is deleted here, the widget
    // by retireFace() later, as it may be the button whose click is running.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            retireFace(w);
        delete item;
    }
    // The old ring lives on until its deferred deletion, so the QPointer would not be null yet and
    // setState() could update a retired ring.
    ringButton = nullptr;
}

void AppActionArea::buildFace(int state, bool isPaused, int progress, int method)
{
    // The layout outlives its faces, so the margins of a label or the spacing of the download
    // controls would carry over to the next one.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    switch (state) {
    case NotInstalled:
        addActionButton(QStringLiteral("安装"));
        break;
    case Installed:
        // The same condition as `opens` in setState() and the test in the click handler; change
        // all three together, or the text and the click disagree.
        if (method == 3 || !openOffered)
            addStateLabel(QStringLiteral("已安装"), 5);
        else
            addActionButton(QStringLiteral("打开"));
        break;
    case Downloading:
        addDownloadControls(isPaused, progress);
        break;
    case Installing:
        addStateLabel(QStringLiteral("安装中..."), 0);
        break;
    case Uninstalling:
        addStateLabel(QStringLiteral("卸载中..."), 0);
        break;
    }
}

void AppActionArea::addActionButton(const QString &text)
{
    auto *button = new FaceButton(this);
    button->setObjectName(QStringLiteral("appAction_pushButton"));
    button->setFixedSize(60, 20);
    button->setText(text);
    // One slot serves both texts; it decides by shownState, not by the button.
    connect(button, &QPushButton::clicked, this, &AppActionArea::on_appAction_pushButton_clicked);
    layout->addWidget(button);
    // A child created after its parent became visible starts out hidden.
    button->show();
}

void AppActionArea::addStateLabel(const QString &text, int margin)
{
    layout->setContentsMargins(margin, margin, margin, margin);
    auto *label = new FaceLabel(text, this);
    label->setObjectName(QStringLiteral("state_label"));
    layout->addWidget(label);
    label->show();
}

void AppActionArea::addDownloadControls(bool isPaused, int progress)
{
    // Stored first, as the icon below is chosen from it and setState() later compares against it.
    paused = isPaused;
    // Two 22 px buttons and this gap take 54 px, within the 60 px of the action button.
    layout->setSpacing(10);
    auto *remove = new DeleteButton(this);
    remove->setObjectName(QStringLiteral("delete_pushButton"));
    remove->setFixedSize(22, 22);
    auto *ring = new RingProcessButton(this);
    ring->setObjectName(QStringLiteral("ring_pushButton"));
    ring->setFixedSize(22, 22);
    // The inside of the ring is white, as on the card.
    QPalette palette = ring->palette();
    palette.setColor(QPalette::Window, Qt::white);
    ring->setPalette(palette);
    ring->setIcon(downloadRingIcon(paused));
    connect(ring, &QPushButton::clicked, this, &AppActionArea::onRingClicked);
    connect(remove, &QPushButton::clicked, this, &AppActionArea::onDeleteClicked);
    layout->addWidget(remove);
    layout->addWidget(ring);
    remove->show();
    ring->show();
    ringButton = ring;
    ring->setProgress(progress);
}

void AppActionArea::on_appAction_pushButton_clicked()
{
    if (!hasValidPackage())
        return;
    // In the other states a click does nothing. sender() is the pressed button, which the launch
    // disables meanwhile; it is null when the slot is called directly, and the launch accepts
    // that.
    if (shownState == NotInstalled)
        requestInstallWithNotice(appInfo, this);
    else if (shownState == Installed && openOffered && appInfo.method != 3)
        launchInstalledApp(appInfo.pkgName, qobject_cast<QAbstractButton *>(sender()));
}

void AppActionArea::onRingClicked()
{
    if (!hasValidPackage())
        return;
    // A negative result leaves `paused` as it was; 1 means paused, 0 running.
    const int nowPaused = toggleDownload(this, appInfo, paused, ringButton);
    if (nowPaused >= 0)
        paused = nowPaused == 1;
}

void AppActionArea::onDeleteClicked()
{
    // The face changes without waiting for the task's own report, which setState() then ignores if
    // it repeats NotInstalled. The method -1 has no effect, since this face does not depend on it.
    if (hasValidPackage() && cancelDownload(this, appInfo.pkgName))
        setState(NotInstalled, false, false, 0, -1);
}
