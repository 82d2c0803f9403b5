#include "client/pages/taskwindow/taskmanagerlistiteminfoform.h"
#include "ui_taskmanagerlistiteminfoform.h"

#include "client/pages/taskwindow/taskrowsupport.h"
#include "client/pictures/picturebudget.h"
#include "client/server/sysinfo.h"
#include "client/server/webimage.h"
#include "client/base/clientglobals.h"

#include <QPixmap>

TaskManagerListItemInfoForm::TaskManagerListItemInfoForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::TaskManagerListItemInfoForm)
{
    ui->setupUi(this);
}

TaskManagerListItemInfoForm::~TaskManagerListItemInfoForm()
{
    delete ui;
}

void TaskManagerListItemInfoForm::setInfo(const QString &icon, const QString &name,
                                          const QString &size)
{
    if (m_iconLoads == 0 || icon != m_iconSource)
        loadIcon(icon);
    ui->taskItemDetailSize_label->setRawText(formatSize(TaskRowSupport::sizeFromText(size)));
    ui->taskItemDetailAppName_label->setRawText(name);
}

// A row shown again with the same icon keeps the picture it has.
void TaskManagerListItemInfoForm::loadIcon(const QString &icon)
{
    m_iconSource = icon;
    const quint64 load = ++m_iconLoads;
    const QPixmap shipped(PictureBudget::isShipped(icon) ? icon : QString());
    showIcon(shipped.isNull() ? QPixmap(g_defaultIcon) : shipped);
    if (TaskRowSupport::isFetchableIconUrl(icon))
        fetchIcon(icon, load);
    else if (!icon.isEmpty() && !PictureBudget::isShipped(icon) && !TaskRowSupport::isForeignUrl(icon))
        PictureBudget::decodeFileLater(icon, ui->taskItemDetailIcon_label->size(), this,
                                       [this, load](const QImage &picture) { showDecoded(load, picture); });
}

// A fetcher per icon: the one of an earlier icon goes, with its answer.
void TaskManagerListItemInfoForm::fetchIcon(const QString &url, quint64 load)
{
    delete m_webImage;
    m_webImage = new WebImage(this);
    connect(m_webImage, &WebImage::sigFinished, this, [this, load](const QString &, const QByteArray &data) {
        PictureBudget::decodeLater(data, ui->taskItemDetailIcon_label->size(), this,
                                   [this, load](const QImage &icon) { showDecoded(load, icon); });
    });
    m_webImage->get(url);
}

void TaskManagerListItemInfoForm::setSpeed(qulonglong cps, bool show)
{
    // The size text holds no blank, so the first blank starts the speed.
    QString text = sizeText().section(QLatin1Char(' '), 0, 0);
    if (show)
        text += QStringLiteral(" (%1)").arg(formatSpeed(cps));
    ui->taskItemDetailSize_label->setRawText(text);
}

void TaskManagerListItemInfoForm::showPaused()
{
    ui->taskItemDetailSize_label->setRawText(sizeText().section(QLatin1Char(' '), 0, 0)
                                             + QStringLiteral(" (已暂停)"));
}

QString TaskManagerListItemInfoForm::nameText() const
{
    return ui->taskItemDetailAppName_label->rawText();
}

QString TaskManagerListItemInfoForm::sizeText() const
{
    return ui->taskItemDetailSize_label->rawText();
}

// A body or file that is no picture keeps the default icon; a picture of an
// earlier task of a reused row is dropped.
void TaskManagerListItemInfoForm::showDecoded(quint64 load, const QImage &icon)
{
    if (!icon.isNull() && load == m_iconLoads)
        showIcon(QPixmap::fromImage(icon));
}

void TaskManagerListItemInfoForm::showIcon(const QPixmap &picture)
{
    QLabel *label = ui->taskItemDetailIcon_label;
    label->setPixmap(PictureBudget::smoothScaled(picture, label->size(), Qt::KeepAspectRatio));
}
