/*
 * Keeps the full text apart from what QLabel shows. The setters store a new value and emit its
 * change signal, and the constructor ties both signals to updateElidedText(), which cuts the raw
 * text to the current width. A resize runs the same step, so the shown text is rebuilt from the
 * raw text and not from an already shortened one.
 */
#include "client/widgets/elidedlabel.h"

#include <QFontMetrics>
#include <QResizeEvent>

ElidedLabel::ElidedLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    connect(this, &ElidedLabel::elideModeChanged, this, &ElidedLabel::updateElidedText);
    connect(this, &ElidedLabel::rawTextChanged, this, &ElidedLabel::updateElidedText);
}

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent)
    : ElidedLabel(parent)
{
    // The delegated constructor has made the connections by now, so this signal already fills the
    // label.
    setRawText(text);
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode)
{
    if (mode == m_elideMode)
        return;
    if (m_elideMode != Qt::ElideNone)
        setWordWrap(false);
    m_elideMode = mode;
    emit elideModeChanged(mode);
}

void ElidedLabel::setRawText(const QString &text)
{
    if (text == m_rawText)
        return;
    m_rawText = text;
    emit rawTextChanged(text);
}

void ElidedLabel::clear()
{
    setRawText(QString());
    setElideMode(Qt::ElideRight);
    QLabel::clear();
}

void ElidedLabel::updateElidedText()
{
    if (m_rawText.isEmpty()) {
        QLabel::clear();
        return;
    }
    if (m_elideMode == Qt::ElideNone) {
        QLabel::setText(m_rawText);
        return;
    }
    // The contents width: a style sheet's margins and padding take room too.
    QLabel::setText(fontMetrics().elidedText(m_rawText, m_elideMode, contentsRect().width() - 2));
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    updateElidedText();
    QLabel::resizeEvent(event);
}
