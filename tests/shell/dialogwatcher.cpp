/*
 * Polls the application's top-level widgets from a 20 ms timer, which keeps firing inside a modal
 * box's own event loop while the test's call is blocked. Each newly visible box is marked,
 * recorded in seen, passed to onBox, then answered.
 */
#include "tests/shell/dialogwatcher.h"

#include "client/widgets/cusqdialog.h"

#include <QApplication>
#include <QLabel>

DialogWatcher::DialogWatcher(bool accept, QObject *parent)
    : QObject(parent)
    , m_accept(accept)
{
    connect(&m_timer, &QTimer::timeout, this, &DialogWatcher::poll);
    m_timer.start(20);
}

bool DialogWatcher::sawText(const QString &text) const
{
    for (const QString &entry : seen) {
        if (entry.contains(text))
            return true;
    }
    return false;
}

void DialogWatcher::poll()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<CusQDialog *>(top);
        if (!box || !box->isVisible() || box->property("watched").toBool())
            continue;
        // Set before onBox runs, so later or nested ticks skip this box.
        box->setProperty("watched", true);
        QStringList texts;
        for (const QLabel *label : box->findChildren<QLabel *>())
            texts << label->text();
        seen << texts.join(QLatin1Char('|'));
        if (onBox)
            onBox(box);
        // Queued, so the box closes after poll() returns. m_accept is read after onBox, which may
        // still change the answer through setAccept().
        QMetaObject::invokeMethod(box, m_accept ? "accept" : "reject", Qt::QueuedConnection);
    }
}
