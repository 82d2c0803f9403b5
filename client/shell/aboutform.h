#pragma once

#include "client/base/framelesswindow.h"

class QLabel;
struct DialogFrame;
class swUrlLabel;

// The about box: name, icon, installed version, a short description and the
// link to the user agreement on the store server.
class AboutForm : public ExDialog
{
    Q_OBJECT
public:
    explicit AboutForm(QWidget *parent = nullptr);
    ~AboutForm() override;

    // "<baseUrl>/VAM_DudoDavuDevozu/userAgreement.html", taken once.
    QString agreementUrl() const { return m_agreementUrl; }

public slots:
    void on_set_close_pushButton_clicked();

private:
    DialogFrame buildForm();
    void showAgreementFailure();

    QLabel *versionLabel = nullptr;
    swUrlLabel *link = nullptr;
    QString m_agreementUrl;
};
