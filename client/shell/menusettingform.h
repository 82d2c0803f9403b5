#pragma once

#include "client/server/httpconn.h"
#include "client/base/framelesswindow.h"

class QCheckBox;
class QFrame;
class QLabel;
struct DialogFrame;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class CusPushButton;

// The settings dialog: a general page with the two user preferences, written
// at once, and a version page that asks the store server for a newer version
// and can start the self-updater.
class MenuSettingForm : public ExDialog
{
    Q_OBJECT
public:
    explicit MenuSettingForm(QWidget *parent = nullptr);
    ~MenuSettingForm() override;

public slots:
    void on_set_close_pushButton_clicked();
    void on_set_left_usual_pushButton_clicked();
    void on_set_left_version_pushButton_clicked();
    void on_set_update_ramender_checkbox_clicked(bool checked);
    void on_set_genShortcut_checkbox_clicked(bool checked);
    void on_update_pushButton_clicked();
    void on_doUpdate_pushButton_clicked();

private:
    DialogFrame buildForm();
    void buildLeft(QWidget *body);
    void buildGeneralPage();
    void buildVersionPage();
    void showVersionLog(const VERSIONLOG &log);
    void selectPage(bool general);

    Http_conn conn;
    QString installedVersion;
    CusPushButton *usualButton = nullptr;
    CusPushButton *versionButton = nullptr;
    QStackedWidget *stack = nullptr;
    QCheckBox *updateRemindBox = nullptr;
    QCheckBox *genShortcutBox = nullptr;
    QLabel *versionNumber = nullptr;
    QWidget *updateArea = nullptr;
    QLabel *foundLabel = nullptr;
    QLabel *logTitle = nullptr;
    QPlainTextEdit *logText = nullptr;
    QFrame *line2 = nullptr;
    QPushButton *doUpdateButton = nullptr;
};
