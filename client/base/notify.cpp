/*
 * Shows queued notices as a stack of small windows that fade in, wait and fade out.
 * NotifyManager::notify queues an entry, and showNext turns the oldest one into a Notify while a
 * slot is free. The toast then runs on its own animations and timer until it emits disappeared,
 * which brings control back to the manager. That signal frees the slot, slides the others down,
 * lets the next entry in and has the toast deleted.
 */
#include "client/base/notify.h"

#include "client/base/translucency.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kFadeMs = 200;
// Also the wait before a full stack is refilled, so the new toast appears when the slides are due
// to end.
constexpr int kSlideMs = 300;
const QSize kToastSize(300, 60);
}

Notify::Notify(int displayTime, QWidget *parent)
    : QWidget(parent)
    , m_displayTime(displayTime)
    , m_background(new QLabel(this))
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint
                   | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_NoSystemBackground);
    Translucency::setUp(this, m_background, 4, false);
    m_background->setObjectName(QStringLiteral("notify-background"));
    m_background->move(0, 0);
    auto *row = new QHBoxLayout(m_background);
    m_iconLabel = new QLabel(m_background);
    m_iconLabel->setFixedWidth(32);
    m_iconLabel->setAlignment(Qt::AlignCenter);
    row->addWidget(m_iconLabel);
    row->addSpacing(5);
    auto *texts = new QVBoxLayout;
    m_titleLabel = new QLabel(m_background);
    m_titleLabel->setObjectName(QStringLiteral("notify-title"));
    // The texts carry names from the store server: never markup.
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_bodyLabel = new QLabel(m_background);
    m_bodyLabel->setObjectName(QStringLiteral("notify-body"));
    m_bodyLabel->setTextFormat(Qt::PlainText);
    QFont bodyFont = m_bodyLabel->font();
    bodyFont.setPixelSize(12);
    m_bodyLabel->setFont(bodyFont);
    texts->addWidget(m_titleLabel);
    texts->addWidget(m_bodyLabel);
    row->addLayout(texts);
    m_closeButton = new QPushButton(QStringLiteral("×"), m_background);
    m_closeButton->setObjectName(QStringLiteral("notify-close-btn"));
    m_closeButton->setFixedSize(24, 24);
    // Closing by the button skips the fade: the manager drops the toast as soon as the signal
    // arrives.
    connect(m_closeButton, &QPushButton::clicked, this, &Notify::disappeared);
    setStyleSheet(QStringLiteral(
        "#notify-background {border: 1px solid #ccc;background:white;border-radius: 4px;} "
        "#notify-title{font-weight: bold;color: #333;font-size: 14px;}"
        "#notify-body{color: #444;font-size: 13px;}"
        "#notify-close-btn{ border: 0;color: #999;}#notify-close-btn:hover{ background: #ccc;}"));
}

void Notify::showArranged()
{
    show();
    m_titleLabel->setText(m_title);
    // A missing picture gives an empty icon; the toast shows all the same.
    const QPixmap icon(m_icon);
    if (!icon.isNull())
        m_iconLabel->setPixmap(icon.scaled(24, 24, Qt::KeepAspectRatio, Qt::FastTransformation));
    // The panel gets its size before the body is elided below, as the cut depends on the label's
    // width.
    m_background->setFixedSize(size());
    // The button is in no layout, so it is placed by hand: at x 276 on a panel 300 wide.
    m_closeButton->move(m_background->width() - m_closeButton->width(), 0);
    m_bodyLabel->setText(m_bodyLabel->fontMetrics().elidedText(m_body, Qt::ElideRight,
                                                               m_bodyLabel->width() - 5));
    auto *fadeIn = new QPropertyAnimation(this, "windowOpacity", this);
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    fadeIn->setDuration(kFadeMs);
    connect(fadeIn, &QPropertyAnimation::finished, this, [this, fadeIn] {
        fadeIn->deleteLater();
        // The display time counts from the end of the fade-in, so an untouched toast lasts about
        // 200 + 5000 + 200 ms by default.
        QTimer::singleShot(m_displayTime, this, &Notify::fadeOut);
    });
    fadeIn->start();
}

void Notify::fadeOut()
{
    auto *fade = new QPropertyAnimation(this, "windowOpacity", this);
    // Starting from the present opacity lets a click during the fade-in, say at 0.4, dim from
    // there without a flash to full.
    fade->setStartValue(windowOpacity());
    fade->setEndValue(0.0);
    fade->setDuration(kFadeMs);
    connect(fade, &QPropertyAnimation::finished, this, [this, fade] {
        hide();
        fade->deleteLater();
        emit disappeared();
    });
    fade->start();
}

void Notify::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        fadeOut();
}

NotifyManager::NotifyManager(QObject *parent)
    : QObject(parent)
{
}

// Toasts still on screen stay until the process ends, as they have no owner.
NotifyManager::~NotifyManager() = default;

QPoint NotifyManager::slotPosition(int index)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // On an available area of 1920x1080 at 0,0, right() is 1919 and bottom() 1079: slot 0 stands
    // at 1609,1009 and slot 1 at 1609,929. The step of 80 is the toast's height of 60 and a gap of
    // 20.
    return QPoint(area.right() - 310, area.bottom() - 70 - 80 * index);
}

void NotifyManager::notify(const QString &icon, const QString &title, const QString &body)
{
    m_queue.append({icon, title, body});
    showNext();
}

void NotifyManager::showNext()
{
    // Callers need not check for room or waiting entries; one call shows at most one toast.
    if (m_visible.size() >= m_maxCount || m_queue.isEmpty())
        return;
    const Entry entry = m_queue.takeFirst();
    auto *toast = new Notify(m_displayTime);
    toast->setIcon(entry.icon);
    toast->setTitle(entry.title);
    toast->setBody(entry.body);
    // Must come before showArranged, which lays the panel out from the toast's size.
    toast->setFixedSize(kToastSize);
    // The position in m_visible is the slot number, so the size before the append is the first
    // free slot.
    toast->move(slotPosition(m_visible.size()));
    toast->showArranged();
    m_visible.append(toast);
    connect(toast, &Notify::disappeared, this, [this, toast] { remove(toast); });
}

void NotifyManager::remove(Notify *toast)
{
    // Taken out first, so that rearrange sees the new indexes: when slot 0 goes, slot 1 becomes 0
    // and moves down 80 pixels.
    m_visible.removeAll(toast);
    rearrange();
    // After a full stack the next toast waits until the others have moved.
    if (m_visible.size() + 1 == m_maxCount)
        QTimer::singleShot(kSlideMs, this, &NotifyManager::showNext);
    else
        showNext();
    // This runs inside the toast's own signal, so deletion has to wait for the event loop.
    toast->deleteLater();
}

void NotifyManager::rearrange()
{
    for (int i = 0; i < m_visible.size(); ++i) {
        auto *slide = new QPropertyAnimation(m_visible.at(i), "pos", this);
        // Slides start where the toast is now, so one caught in mid-slide goes on from there
        // without a jump.
        slide->setStartValue(m_visible.at(i)->pos());
        slide->setEndValue(slotPosition(i));
        slide->setDuration(kSlideMs);
        connect(slide, &QPropertyAnimation::finished, slide, &QObject::deleteLater);
        slide->start();
    }
}
