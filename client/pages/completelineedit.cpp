#include "client/pages/completelineedit.h"

CompleteLineEdit::CompleteLineEdit(QWidget *parent)
    : QLineEdit(parent)
{
    // Wins over the application style sheet's rule for the box.
    setStyleSheet(QStringLiteral("QLineEdit{color:#333333;font-size:14px}"));
}

void CompleteLineEdit::setHistory(const QStringList &history)
{
    if (history != m_history)
        m_history = history;
}
