/*
 * Collects a feedback record in a dialog and sends it through Http_conn. The picture takes a path
 * of its own: choosePicture() reads it, a worker decodes it, and pictureChecked() stores its bytes
 * for the send. A submit pressed during the decoding is parked and resumed from there. The state
 * of that check lives in m_pictureCheck, whose serial number makes answers for replaced or dropped
 * pictures void. The server's answer either leaves the form filled in for another try or closes
 * and resets it.
 */
#include "client/shell/feedbackform.h"

#include "client/base/clientglobals.h"
#include "client/shell/dialogframe.h"
#include "client/shell/pictureattachment.h"
#include "client/widgets/cuspushbutton.h"
#include "client/widgets/cusqdialog.h"

#include <QDebug>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QTextEdit>

namespace {

const char kFileHint[] = "支持格式：.jpg .png, 文件大小不超过500kb";
const char kEditStyle[] = "background:#F2F2F2;border-radius:6px;padding-left:12px;"
                          "color:#B4B4B4;font-size:12px;";

struct TypeButton {
    const char *name;
    const char *text;
    int x;
};
// The position in this table is the type number that is sent: softBug_pushButton at index 2 goes
// out as "2". The names must match the on_..._clicked slots, and the order must match the numbers
// those slots pass to clickType().
const TypeButton kTypeButtons[4] = {{"advise_pushButton", "产品建议", 143},
                                    {"functionBug_pushButton", "功能缺陷", 231},
                                    {"softBug_pushButton", "软件问题", 320},
                                    {"OtherQuestion_pushButton", "其他问题", 408}};

QLabel *placedLabel(QWidget *parent, const char *name, const QString &text, const QRect &geometry)
{
    auto *label = namedChild(new QLabel(text, parent), name);
    label->setGeometry(geometry);
    return label;
}

void redStar(QWidget *parent, const char *name, const QPoint &pos)
{
    QLabel *star = placedLabel(parent, name, QStringLiteral("*"), QRect(pos, QSize(16, 16)));
    star->setMinimumSize(8, 8);
    star->setStyleSheet(QStringLiteral("color:#FF0000;font-size:18px;"));
}

QLineEdit *lineEdit(QWidget *parent, const char *name, const QPoint &pos,
                    const QString &placeholder)
{
    auto *edit = namedChild(new QLineEdit(parent), name);
    edit->setGeometry(QRect(pos, QSize(502, 30)));
    edit->setFixedSize(502, 30);
    edit->setPlaceholderText(placeholder);
    edit->setStyleSheet(QString::fromLatin1(kEditStyle));
    edit->setContextMenuPolicy(Qt::NoContextMenu);
    return edit;
}

// The form stays open under the box: the box's panel starts at the title
// field and so covers only input fields, clear of the labels left of them
// and of the buttons below, rather than sitting in the middle of the
// screen, where its edge would cut through the labels.
void failureBox(const QString &text, const QWidget *titleField)
{
    CusQDialog box(1, QStringLiteral("失败"), text, QString(), QStringList(), nullptr);
    // While the title field is hidden it gives no useful position, so the box stays where it
    // places itself.
    if (titleField->isVisible()) {
        const QWidget *panel = box.findChild<QWidget *>(QStringLiteral("panel"));
        // Subtracting the panel's offset puts the panel, not the box's outer edge, on the field.
        // With the field at (500, 300) on the screen and the panel at (10, 10) in the box, the box
        // moves to (490, 290).
        box.move(titleField->mapToGlobal(QPoint(0, 0)) - panel->pos());
    }
    box.exec();
}

} // namespace

FeedbackForm::FeedbackForm(QWidget *parent)
    : ExDialog(parent, Qt::WindowFlags())
{
    // Comes before buildForm(), which derives the frame's size from the dialog's.
    setFixedSize(695, 534);
    setWindowTitle(QStringLiteral("Form"));
    // buildForm() runs first, as the argument, so the buttons exist when finishDialog() binds
    // their slots by name.
    finishDialog(this, buildForm());
    // m_type is still -1 here, so clickType() sees a change and styles the buttons. If it started
    // at 0, the call would return early and leave them unstyled.
    on_advise_pushButton_clicked();
    connect(&conn, &Http_conn::sigHttpAddFeedbackFinished, this,
            &FeedbackForm::dealHttpAddFeedbackFinishedSig);
}

FeedbackForm::~FeedbackForm() = default;

DialogFrame FeedbackForm::buildForm()
{
    const DialogFrame parts =
        buildDialogFrame(this, QStringLiteral("background-color: #FFFFFF;\nborder-radius: 6px;"),
                         QRect(0, 0, 685, 37), QStringLiteral("反馈"), QPoint(642, 7));
    // The sizes hang together: the dialog's 695 by 534 less 5 pixels on each side gives 685 by
    // 524, and the 37 pixels of the title bar leave 487 for the area below.
    parts.frame->setFixedSize(685, 524);
    auto *area = namedChild(new QWidget(parts.frame), "widget");
    area->setGeometry(0, 37, 685, 487);
    area->setStyleSheet(QStringLiteral("background:#FFFFFF;"));
    redStar(area, "label", QPoint(49, 39));
    redStar(area, "label_2", QPoint(77, 82));
    redStar(area, "label_3", QPoint(49, 128));
    buildTypeRow(area);
    buildFields(area);
    separatorLine(area, "line", QRect(0, 0, 683, 1));
    return parts;
}

void FeedbackForm::buildTypeRow(QWidget *area)
{
    placedLabel(area, "label_4", QStringLiteral("反馈类型："), QRect(62, 30, 65, 24))
        ->setFixedSize(65, 24);
    for (int i = 0; i < 4; ++i) {
        const TypeButton &spec = kTypeButtons[i];
        typeButtons[i] = namedChild(new CusPushButton(area), spec.name);
        typeButtons[i]->setText(QString::fromUtf8(spec.text));
        typeButtons[i]->setGeometry(spec.x, 30, 78, 24);
        typeButtons[i]->setFixedSize(78, 24);
    }
}

void FeedbackForm::buildFields(QWidget *area)
{
    placedLabel(area, "label_5", QStringLiteral("标题："), QRect(89, 70, 35, 30))
        ->setFixedSize(35, 30);
    titleEdit = lineEdit(area, "title_lineEdit", QPoint(142, 70),
                         QStringLiteral("请输入建议标题，50个字以内"));
    placedLabel(area, "label_6", QStringLiteral("详细描述："), QRect(62, 125, 65, 14))
        ->setMinimumWidth(65);
    descriptionEdit = namedChild(new QTextEdit(area), "detailDes_textEdit");
    descriptionEdit->setGeometry(143, 116, 502, 173);
    descriptionEdit->setFixedSize(502, 173);
    // Pasted text loses its formatting, in keeping with the plain text that the submit reads.
    descriptionEdit->setAcceptRichText(false);
    descriptionEdit->setContextMenuPolicy(Qt::NoContextMenu);
    descriptionEdit->setStyleSheet(QStringLiteral("border:1px solid #E9E9E9;border-radius:6px;"));
    auto *upload = namedChild(new CusPushButton(area), "uploadFile_pushButton");
    upload->setText(QStringLiteral("上传文件"));
    upload->setGeometry(143, 305, 88, 26);
    upload->setFixedSize(88, 26);
    upload->setStyleSheet(QStringLiteral(
        "QPushButton{background:#F0F0F0;color:#007AFF;font-size:12px;border-radius:12px;}"));
    fileTips = placedLabel(area, "fileInfoTips_label", QString::fromUtf8(kFileHint),
                           QRect(143, 342, 501, 16));
    // The label later shows a file path. As plain text, a file name that contains tags is shown
    // literally instead of being rendered.
    fileTips->setTextFormat(Qt::PlainText);
    fileTips->setStyleSheet(QStringLiteral("color:#B4B4B4;font-size:12px;"));
    placedLabel(area, "label_8", QStringLiteral("联系方式："), QRect(62, 380, 65, 14))
        ->setMinimumWidth(65);
    contactEdit = lineEdit(area, "contact_lineEdit", QPoint(142, 371),
                           QStringLiteral("请输入手机号/微信号/邮箱"));
    auto *submit = namedChild(new CusPushButton(area), "submit_pushButton");
    submit->setText(QStringLiteral("提交"));
    submit->setGeometry(578, 431, 66, 26);
    submit->setFixedSize(66, 26);
    submit->setStyleSheet(QStringLiteral(
        "QPushButton{background:#007AFF;border-radius:13px;color:#FFFFFF;font-size:12px;}"));
}

// Only repaints the buttons; the type that is sent is m_type, which clickType() sets.
void FeedbackForm::selectType(int type)
{
    if (type < 0 || type > 3)
        return;
    for (int i = 0; i < 4; ++i)
        typeButtons[i]->setStyleSheet(i == type ? g_feedbackTypeSelectedStyle : g_feedbackTypeStyle);
}

void FeedbackForm::clickType(int type)
{
    if (m_type == type)
        return;
    m_type = type;
    selectType(type);
}

void FeedbackForm::on_advise_pushButton_clicked() { clickType(0); }
void FeedbackForm::on_functionBug_pushButton_clicked() { clickType(1); }
void FeedbackForm::on_softBug_pushButton_clicked() { clickType(2); }
void FeedbackForm::on_OtherQuestion_pushButton_clicked() { clickType(3); }

void FeedbackForm::showFileHint()
{
    fileTips->setText(QString::fromUtf8(kFileHint));
}

void FeedbackForm::resetForm()
{
    on_advise_pushButton_clicked();
    titleEdit->clear();
    descriptionEdit->clear();
    contactEdit->clear();
    showFileHint();
    // Also cancels a decode still running and a submit waiting for it, so closing the form while a
    // submit is parked sends nothing.
    dropPicture();
}

void FeedbackForm::on_set_close_pushButton_clicked()
{
    close();
    resetForm();
}

void FeedbackForm::on_uploadFile_pushButton_clicked()
{
    QFileDialog chooser(this);
    // This is the name field of Qt's own file dialog; a native dialog may not have it, hence the
    // check.
    if (auto *name = chooser.findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        name->setContextMenuPolicy(Qt::NoContextMenu);
    chooser.setFileMode(QFileDialog::ExistingFile);
    chooser.setWindowTitle(QStringLiteral("选择文件"));
    chooser.setDirectory(QStringLiteral("/home"));
    chooser.setNameFilter(QStringLiteral("Images (*.png *.jpg)"));
    // Stays empty when the user cancels, which choosePicture() takes as no change.
    QString chosen;
    if (chooser.exec() == QDialog::Accepted && !chooser.selectedFiles().isEmpty())
        chosen = chooser.selectedFiles().first();
    choosePicture(chosen);
}

void FeedbackForm::choosePicture(const QString &path)
{
    if (path.isEmpty()) {
        if (m_attachment.isEmpty())
            qDebug() << "on_uploadFile_pushButton_clicked::文件打开出错";
        return;
    }
    // The earlier picture goes before the new file is read, so a refused file leaves the form with
    // no picture rather than the old one.
    dropPicture();
    const PictureAttachment picture = PictureAttachment::read(path, MaxPictureBytes);
    if (picture.problem != PictureAttachment::None) {
        refusePicture(picture.problem);
        return;
    }
    // The path is shown before the decoding ends; if the check fails, refusePicture() puts the
    // hint back.
    fileTips->setText(path);
    const int check = ++m_pictureCheck.serial;
    m_pictureCheck.pending = true;
    PictureAttachment::checkLater(picture, this, [this, check](const PictureAttachment &checked) {
        pictureChecked(check, checked);
    });
}

void FeedbackForm::pictureChecked(int check, const PictureAttachment &picture)
{
    if (check != m_pictureCheck.serial)
        return;
    // The wish to submit is saved before the flags are cleared, and pending must be false before
    // the submit runs again: otherwise it would park itself once more with no answer left to wake
    // it.
    const bool submit = m_pictureCheck.submitWaits;
    m_pictureCheck.pending = m_pictureCheck.submitWaits = false;
    // A parked submit is not sent without its picture; the user has to press the button again
    // after the message.
    if (picture.problem != PictureAttachment::None) {
        refusePicture(picture.problem);
        return;
    }
    m_attachment = picture.path;
    m_attachmentName = picture.name;
    m_attachmentBytes = picture.bytes;
    // The submit starts from the beginning, so edits made while waiting are included, and a title
    // emptied meanwhile is refused.
    if (submit)
        on_submit_pushButton_clicked();
}

void FeedbackForm::refusePicture(int problem)
{
    failureBox(refusalText(problem), titleEdit);
    // No picture is sent now, so no earlier path may stay on show.
    showFileHint();
}

QString FeedbackForm::refusalText(int problem)
{
    if (problem == PictureAttachment::TooLarge)
        return QStringLiteral("选择的文件不能超过500k");
    if (problem == PictureAttachment::NotPicture)
        return QStringLiteral("选择的文件不是可用的图片");
    // Covers every problem other than the two above.
    return QStringLiteral("选择的文件无法读取");
}

void FeedbackForm::dropPicture()
{
    // Raising the serial is what voids a check still running; clearing the flags alone would let
    // its answer store the dropped picture again.
    ++m_pictureCheck.serial;
    m_pictureCheck.pending = m_pictureCheck.submitWaits = false;
    m_attachment.clear();
    m_attachmentName.clear();
    m_attachmentBytes.clear();
}

void FeedbackForm::on_submit_pushButton_clicked()
{
    // Trimming comes before the checks, so a title or description of spaces alone counts as empty.
    // The contact may be empty.
    m_title = titleEdit->text().trimmed();
    m_description = descriptionEdit->toPlainText().trimmed();
    m_contact = contactEdit->text().trimmed();
    if (m_title.isEmpty()) {
        failureBox(QStringLiteral("反馈的标题不能为空"), titleEdit);
        return;
    }
    if (m_description.isEmpty()) {
        failureBox(QStringLiteral("反馈的详细描述不能为空"), titleEdit);
        return;
    }
    // Placed after the field checks, so an empty title is reported at once instead of after the
    // decoding. Pressing submit repeatedly while waiting only sets the same flag, so one send
    // follows.
    if (m_pictureCheck.pending) {
        m_pictureCheck.submitWaits = true;
        return;
    }
    addFeedBack record;
    record.contact = m_contact;
    record.description = m_description;
    record.title = m_title;
    record.type = QString::number(m_type);
    // Without a picture, the name and the bytes are both empty.
    record.attachmentName = m_attachmentName;
    record.attachmentData = m_attachmentBytes;
    qDebug() << "feedback.type:" << record.type;
    conn.httpAddFeedback(record);
}

void FeedbackForm::dealHttpAddFeedbackFinishedSig(int code)
{
    qDebug() << "dealHttpAddFeedbackFinishedSig::" << code;
    // Any code but 200 keeps the fields and the picture, so the user can submit again without
    // retyping.
    if (code != 200) {
        failureBox(QStringLiteral("意见反馈失败，请重试"), titleEdit);
        return;
    }
    // The form is done with: it goes first, so the box stands alone rather
    // than over the form's fields and labels.
    on_set_close_pushButton_clicked();
    CusQDialog box(0, QStringLiteral("成功"), QStringLiteral("意见反馈成功"), QString(),
                   QStringList(), nullptr);
    box.exec();
}
