#pragma once

#include <QLabel>
#include <QString>

// A one-line label that shortens its text with an ellipsis to its width and
// shows the full text again when widened. The text is always plain: server
// names and summaries are shown exactly as written, never as markup.
class ElidedLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(Qt::TextElideMode elideMode READ elideMode WRITE setElideMode NOTIFY elideModeChanged)
    Q_PROPERTY(QString rawText READ rawText WRITE setRawText NOTIFY rawTextChanged)
public:
    explicit ElidedLabel(QWidget *parent = nullptr);
    ElidedLabel(const QString &text, QWidget *parent = nullptr);

    Qt::TextElideMode elideMode() const { return m_elideMode; }
    QString rawText() const { return m_rawText; }
    // Same as setRawText(); hides QLabel::setText so that forms that treat
    // this as a label still go through the eliding.
    void setText(const QString &text) { setRawText(text); }

public Q_SLOTS:
    void setElideMode(Qt::TextElideMode mode);
    void setRawText(const QString &text);
    void clear();
    void updateElidedText();

Q_SIGNALS:
    void elideModeChanged(Qt::TextElideMode elideMode);
    void rawTextChanged(QString rawText);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    Qt::TextElideMode m_elideMode = Qt::ElideRight;
    QString m_rawText;
};
