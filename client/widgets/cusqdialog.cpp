#include "client/widgets/cusqdialog.h"

#include "client/base/translucency.h"

#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>

namespace {

const int kWidth = 450;
const int kHeight = 215;
// A taller message (a removal naming a hundred packages) scrolls within this.
const int kMaxMessageHeight = 320;
// The heading of a headedMessage(): the message's font, so that it covers
// its own line exactly, in the accent colour on a tinted band with square
// corners (the panel's rounded ones would let the line below show through).
const char kHeadingStyle[] = "QLabel{font-family:微软雅黑;font-size:16px;font-weight:bold;"
                             "color:#0062CC;background: #EAF3FF;border-radius:0px;}";
// How a headedMessage() starts; the heading, escaped, runs to the first
// closing tag.
const char kHeadingOpen[] = "<div dir=\"ltr\" class=\"heading\">";
const char kBlockClose[] = "</div>";
const char kTitleStyle[] =
    "QLabel{font-family :微软雅黑;font-size:14px;color:#333333;background: #FFFFFF;}";
const char kMessageStyle[] = "QLabel{font-family:微软雅黑;font-size:16px;font-weight:bold;"
                             "color:#333333;background: #FFFFFF;}";
const char kFirstButtonStyle[] = "QPushButton{border-radius:13px;background:#007AFF;;"
                                 "color:rgba(255,255,255,1);font-size:13px;}";
const char kOtherButtonStyle[] =
    "QPushButton{border-radius:13px;background:#F0F0F0;color:#007AFF;font-size:13px;}";

QString iconOfType(int type)
{
    if (type == 2)
        return QString();
    return type == 0 ? QStringLiteral(":/image/ok_box.png") : QStringLiteral(":/image/ng_box.png");
}

// The notice icon: a white "!" on a blue disc, drawn at the size of the
// picture icons.
QPixmap noticeIcon()
{
    QPixmap pixmap(25, 25);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(QStringLiteral("#007AFF")));
    painter.drawEllipse(QRectF(0.5, 0.5, 24, 24));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(11, 5, 3, 10), 1.5, 1.5);
    painter.drawEllipse(QRectF(11, 17, 3, 3));
    return pixmap;
}

QWidget *addPanel(QDialog *dialog)
{
    auto *panel = new QWidget(dialog);
    panel->setObjectName(QStringLiteral("panel"));
    panel->setGeometry(5, 5, kWidth - 10, kHeight - 10);
    panel->setStyleSheet(QStringLiteral("QWidget{border-radius:6px;background:#FFFFFF;}"));
    return panel;
}

void addTitleLine(QDialog *dialog, QWidget *panel, const QString &title)
{
    auto *titleLabel = new QLabel(title, panel);
    titleLabel->setObjectName(QStringLiteral("title_label"));
    titleLabel->setGeometry(15, 11, 440, 15);
    titleLabel->setStyleSheet(QString::fromUtf8(kTitleStyle));

    auto *close = new QPushButton(panel);
    close->setObjectName(QStringLiteral("close_pushButton"));
    close->setGeometry(410, 8, 24, 20);
    close->setStyleSheet(QStringLiteral("QPushButton{border-width: 4px 6px 4px 6px;border-image:"
                                        "url(:/image/new_close.png) 0 0 0 0;width:24px;height:24px;}"));
    close->setCursor(Qt::PointingHandCursor);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);

    auto *line = new QFrame(panel);
    line->setGeometry(0, 36, kWidth, 1);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setStyleSheet(QStringLiteral("background:#E9E9E9;"));
    line->raise();
}

// Left edge of the texts.
int addIcon(QWidget *panel, int type)
{
    const QString icon = iconOfType(type);
    if (icon.isEmpty())
        return 31;
    auto *label = new QLabel(panel);
    label->setObjectName(QStringLiteral("icon_label"));
    label->setGeometry(31, 71, 25, 25);
    label->setPixmap(type == CusQDialog::Notice ? noticeIcon() : QPixmap(icon));
    return 66;
}

} // namespace

CusQDialog::CusQDialog(int type, const QString &title, const QString &text, const QString &detail,
                       const QStringList &buttons, QWidget *parent)
    : QDialog(parent)
{
    resize(kWidth, kHeight);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    QWidget *panel = addPanel(this);
    addTitleLine(this, panel, title);
    const int left = addIcon(panel, type);
    int growth = addMessage(panel, left, text);
    if (!detail.isEmpty())
        growth = addDetail(panel, left, growth, detail);
    QStringList texts = buttons;
    if (texts.isEmpty()) {
        texts << QStringLiteral("确认");
        if (type == 2)
            texts << QStringLiteral("取消");
    }
    addButtons(panel, growth, texts);
    resize(kWidth, kHeight + growth);
    panel->resize(kWidth - 10, kHeight - 10 + growth);
    Translucency::setUp(this, panel, 6, true);
}

CusQDialog::~CusQDialog() = default;

QLabel *CusQDialog::textLabel(QWidget *panel, const QString &style)
{
    auto *label = new QLabel(panel);
    label->setStyleSheet(style);
    label->setOpenExternalLinks(false);
    connect(label, &QLabel::linkActivated, this, [](const QString &link) { openWebLink(QUrl(link)); });
    return label;
}

// Returns how far the message pushes the rest of the dialog down.
int CusQDialog::addMessage(QWidget *panel, int left, const QString &text)
{
    QLabel *label = textLabel(panel, QString::fromUtf8(kMessageStyle));
    label->setObjectName(QStringLiteral("message_label"));
    label->setGeometry(left, 72, 378, 60);
    label->setMinimumWidth(409 - left);
    // Wrapping stays inside the panel. A heading is laid out at one width
    // whatever the rest of the message holds.
    const bool headed = text.startsWith(QLatin1String(kHeadingOpen));
    label->setMaximumWidth(headed ? 409 - left : 378);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setText(text);
    label->adjustSize();
    if (headed)
        coverHeading(label, text);
    if (label->height() > kMaxMessageHeight)
        scrollMessage(panel, label);
    return qMax(0, qMin(label->height(), kMaxMessageHeight) - 60);
}

// Lays the heading of headedMessage() markup over its own line of `message`, as
// a child of the message label: it scrolls with the message, and what the
// label draws below shows only below it.
void CusQDialog::coverHeading(QLabel *message, const QString &text)
{
    const int end = text.indexOf(QLatin1String(kBlockClose));
    if (end < 0)
        return;
    auto *heading = new QLabel(message);
    heading->setObjectName(QStringLiteral("heading_label"));
    heading->setStyleSheet(QString::fromUtf8(kHeadingStyle));
    heading->setAttribute(Qt::WA_TransparentForMouseEvents);
    heading->setWordWrap(true);
    heading->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    heading->setTextFormat(Qt::RichText);
    heading->setText(text.left(end + int(qstrlen(kBlockClose))));
    // Measured in the font of its style sheet.
    heading->ensurePolished();
    const int width = message->width();
    heading->setGeometry(0, 0, width, heading->heightForWidth(width));
}

// Puts a message taller than kMaxMessageHeight into a frameless scroll area
// of that height, in the label's place.
void CusQDialog::scrollMessage(QWidget *panel, QLabel *label)
{
    auto *area = new QScrollArea(panel);
    area->setObjectName(QStringLiteral("message_scroll"));
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    area->viewport()->setAutoFillBackground(false);
    area->setGeometry(label->x(), label->y(), label->width() + 12, kMaxMessageHeight);
    area->setWidget(label);
}

int CusQDialog::addDetail(QWidget *panel, int left, int growth, const QString &detail)
{
    QLabel *label = textLabel(panel, QString::fromUtf8(kTitleStyle));
    label->setObjectName(QStringLiteral("detail_label"));
    // Below the message even when the message takes more than its first
    // 37 pixels, which the standard place 109 would cover.
    QWidget *message = panel->findChild<QScrollArea *>(QStringLiteral("message_scroll"));
    if (message == nullptr)
        message = panel->findChild<QLabel *>(QStringLiteral("message_label"));
    const int messageBottom = message->geometry().bottom();
    const int shift = qMax(0, messageBottom + 6 - (109 + growth));
    label->setGeometry(left, 109 + growth + shift, 378, 16);
    label->setText(detail);
    label->adjustSize();
    return growth + shift + qMax(0, label->height() - 16);
}

void CusQDialog::addButtons(QWidget *panel, int growth, QStringList texts)
{
    texts = texts.mid(0, 2);
    int x = 330 - (texts.size() - 1) * 76;
    for (int i = 0; i < texts.size(); ++i, x += 76) {
        auto *button = new QPushButton(texts.at(i), panel);
        button->setObjectName(QStringLiteral("button%1").arg(i));
        button->setGeometry(x, 163 + growth, 66, 26);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QString::fromUtf8(i == 0 ? kFirstButtonStyle : kOtherButtonStyle));
        connect(button, &QPushButton::clicked, this, i == 0 ? &QDialog::accept : &QDialog::reject);
    }
}

void CusQDialog::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        dragging = true;
        pressPos = event->pos();
    }
    QDialog::mousePressEvent(event);
}

void CusQDialog::mouseMoveEvent(QMouseEvent *event)
{
    if (dragging)
        move(event->globalPos() - pressPos);
    QDialog::mouseMoveEvent(event);
}

void CusQDialog::mouseReleaseEvent(QMouseEvent *event)
{
    dragging = false;
    QDialog::mouseReleaseEvent(event);
}

QString noticeToRichText(const QString &serverText)
{
    QString escaped = serverText.toHtmlEscaped();
    escaped.replace(QStringLiteral("&lt;br/&gt;"), QStringLiteral("<br/>"));
    // Qt::mightBeRichText must see markup even when no break was kept, or the
    // escaped entities would be shown as they are.
    return QStringLiteral("<span>%1</span>").arg(escaped);
}

QString headedMessage(const QString &heading, const QString &body)
{
    return QString::fromUtf8(kHeadingOpen) + heading.toHtmlEscaped() + QLatin1String(kBlockClose) + body;
}

bool openWebLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    return QDesktopServices::openUrl(url);
}

int execGuardedDialog(int type, const QString &title, const QString &text, const QString &detail,
                      const QStringList &buttons, QWidget *anchor)
{
    QPointer<CusQDialog> dialog =
        new CusQDialog(type, title, text, detail, buttons, anchor ? anchor->window() : nullptr);
    const int result = dialog->exec();
    if (dialog)
        delete dialog;
    return result;
}
