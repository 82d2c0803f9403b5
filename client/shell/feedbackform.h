#pragma once

#include "client/server/httpconn.h"
#include "client/base/framelesswindow.h"

class CusPushButton;
class QLabel;
struct PictureAttachment;
struct DialogFrame;
class QLineEdit;
class QTextEdit;

// The feedback dialog: a type, a title, a description, an optional contact
// and an optional picture of at most 512000 bytes, sent to the store server.
class FeedbackForm : public ExDialog
{
    Q_OBJECT
public:
    static const qint64 MaxPictureBytes = 512000;

    explicit FeedbackForm(QWidget *parent = nullptr);
    ~FeedbackForm() override;

    int type() const { return m_type; }
    QString attachmentPath() const { return m_attachment; }

    // Highlights the button of type 0..3; other numbers change nothing.
    void selectType(int type);
    // Type 0, empty fields, no picture, the hint under the upload button.
    void resetForm();
    // Reads the picture at `path` now (see PictureAttachment) and keeps its
    // bytes for the send once the picture worker has decoded them; a file
    // that is no small, regular picture is refused with a message (one that
    // does not decode, later). An empty path keeps an earlier choice. A
    // submit meanwhile is sent once the picture is taken.
    void choosePicture(const QString &path);

public slots:
    void on_set_close_pushButton_clicked();
    void on_uploadFile_pushButton_clicked();
    void on_submit_pushButton_clicked();
    void on_advise_pushButton_clicked();
    void on_functionBug_pushButton_clicked();
    void on_softBug_pushButton_clicked();
    void on_OtherQuestion_pushButton_clicked();
    void dealHttpAddFeedbackFinishedSig(int code);

private:
    DialogFrame buildForm();
    void buildTypeRow(QWidget *area);
    void buildFields(QWidget *area);
    void clickType(int type);
    void showFileHint();
    void dropPicture();
    void pictureChecked(int check, const PictureAttachment &picture);
    void refusePicture(int problem);
    static QString refusalText(int problem);

    int m_type = -1;
    QString m_title;
    QString m_description;
    QString m_contact;
    QString m_attachment;
    QString m_attachmentName;
    QByteArray m_attachmentBytes;
    // The picture being decoded: the number of the latest choice (an older
    // one's answer is dropped), and whether a submit waits for it.
    struct {
        int serial = 0;
        bool pending = false;
        bool submitWaits = false;
    } m_pictureCheck;
    Http_conn conn;
    CusPushButton *typeButtons[4] = {};
    QLineEdit *titleEdit = nullptr;
    QTextEdit *descriptionEdit = nullptr;
    QLineEdit *contactEdit = nullptr;
    QLabel *fileTips = nullptr;
};
