#include "client/pages/taskwindow/taskmanagerlistiteminfoform.h"
#include "ui_taskmanagerlistiteminfoform.h"

#include "client/pages/taskwindow/taskrowsupport.h"
#include "client/server/picturebudget.h"
#include "client/server/sysinfo.h"
#include "client/server/webimage.h"
#include "client/base/clientglobals.h"

#include <QPixmap>

TaskManagerListItemInfoForm::TaskManagerListItemInfoForm(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::TaskManagerListItemInfoForm)
    , m_webImage(new WebImage(this))
{
    ui->setupUi(this);
    connect(m_webImage, &WebImage::sigFinished, this, [this](const QString &, const QByteArray &data) {
        PictureBudget::decodeLater(data, ui->taskItemDetailIcon_label->size(), this,
                                   [this](const QImage &icon) { showDecoded(icon); });
    });
}

TaskManagerListItemInfoForm::~TaskManagerListItemInfoForm()
{
    delete ui;
}

void TaskManagerListItemInfoForm::setInfo(const QString &icon, const QString &name,
                                          const QString &size)
{
    const QPixmap shipped(PictureBudget::isShipped(icon) ? icon : QString());
    showIcon(shipped.isNull() ? QPixmap(g_defaultIcon) : shipped);
    if (TaskRowSupport::isFetchableIconUrl(icon))
        m_webImage->get(icon);
    else if (!icon.isEmpty() && !PictureBudget::isShipped(icon) && !TaskRowSupport::isForeignUrl(icon))
        PictureBudget::decodeFileLater(icon, ui->taskItemDetailIcon_label->size(), this,
                                       [this](const QImage &picture) { showDecoded(picture); });
    ui->taskItemDetailSize_label->setRawText(formatSize(TaskRowSupport::sizeFromText(size)));
    ui->taskItemDetailAppName_label->setRawText(name);
}

void TaskManagerListItemInfoForm::setSpeed(qulonglong cps, bool show)
{
    // The size text holds no blank, so the first blank starts the speed.
    QString text = sizeText().section(QLatin1Char(' '), 0, 0);
    if (show)
        text += QStringLiteral(" (%1)").arg(formatSpeed(cps));
    ui->taskItemDetailSize_label->setRawText(text);
}

QString TaskManagerListItemInfoForm::nameText() const
{
    return ui->taskItemDetailAppName_label->rawText();
}

QString TaskManagerListItemInfoForm::sizeText() const
{
    return ui->taskItemDetailSize_label->rawText();
}

// A body or file that is no picture keeps the default icon.
void TaskManagerListItemInfoForm::showDecoded(const QImage &icon)
{
    if (!icon.isNull())
        showIcon(QPixmap::fromImage(icon));
}

void TaskManagerListItemInfoForm::showIcon(const QPixmap &picture)
{
    QLabel *label = ui->taskItemDetailIcon_label;
    label->setPixmap(picture.scaled(label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}
