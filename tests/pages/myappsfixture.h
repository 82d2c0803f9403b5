#pragma once

// What the my-apps suites share: the local store database in files made by
// zuzuzozo-dbinit and filled through the data-access classes, a responder
// for the page's modal dialogs, and readers of the shown rows.
#include "client/database/connection.h"
#include "client/database/driverdao.h"
#include "client/database/softwaredao.h"
#include "client/pages/myapps/swmyappw.h"
#include "client/widgets/cusqdialog.h"
#include "tests/support/aptroot.h"
#include "tests/support/testenv.h"
#include "tests/widgets/widgettestkit.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimer>

#include <functional>
#include <memory>

namespace MyAppsTest {

// A temporary root whose application directory holds the database files of
// zuzuzozo-dbinit, with this process's connections pointing at them.
class Database
{
public:
    bool setUp(QString *problem)
    {
        root.reset(new TestEnv::TempRoot);
        const QString tool = TestEnv::builtProgram(QStringLiteral("zuzuzozo-dbinit"));
        if (tool.isEmpty() || TestEnv::run(tool, {root->appDir()}) != 0) {
            *problem = QStringLiteral("zuzuzozo-dbinit did not create the files");
            return false;
        }
        createConnections(true);
        return true;
    }

    void clear()
    {
        exec(QStringLiteral("db_connection"), QStringLiteral("delete from vam_installed_software"));
        exec(QStringLiteral("drv_connection"), QStringLiteral("delete from vam_installed_drive"));
    }

    bool exec(const QString &connection, const QString &sql, const QVariantList &values = {})
    {
        QSqlDatabase db = openConnection(connection);
        QSqlQuery q(db);
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        const bool ok = q.exec();
        closeConnection(db);
        return ok;
    }

    static bool addApps(const QList<SoftwareModel> &rows)
    {
        QVariantList list;
        for (const SoftwareModel &r : rows)
            list << QVariant::fromValue(r);
        return SoftwareDao().add_softwares(list);
    }

    static bool addDrivers(const QList<DriverModel> &rows)
    {
        QVariantList list;
        for (const DriverModel &r : rows)
            list << QVariant::fromValue(r);
        return DriverDao().add_drivers(list);
    }

    std::unique_ptr<TestEnv::TempRoot> root;
};

// An installed app; `index` orders the rows (lower is newer).
inline SoftwareModel appRecord(int index, const QString &pkg, const QString &title, bool upgradable = false)
{
    SoftwareModel r;
    r.packageName = pkg;
    r.softwareId = 1000 + index;
    r.title = title;
    r.cv = QStringLiteral("1.%1-1").arg(index);
    r.nv = upgradable ? QStringLiteral("2.%1-1").arg(index) : r.cv;
    r.status = upgradable ? SoftwareStatus::Upgradable : SoftwareStatus::Installed;
    r.installedTime = 1700000000000LL - qint64(index) * 86400000LL;
    r.size = 1024 * 1024 * (index + 1);
    r.method = 2;
    r.cmd = QStringLiteral("/usr/bin/") + pkg;
    r.short_desc = title + QStringLiteral("，简单好用。\n第二行说明。");
    return r;
}

inline QList<SoftwareModel> appRecords(int count, const QString &prefix, bool upgradable = false)
{
    QList<SoftwareModel> rows;
    for (int i = 0; i < count; ++i)
        rows << appRecord(i, QStringLiteral("%1-%2").arg(prefix).arg(i, 2, 10, QLatin1Char('0')),
                          QStringLiteral("应用%1").arg(i, 2, 10, QLatin1Char('0')), upgradable);
    return rows;
}

// Holds the apps' packages installed in the dpkg status of `root`: the
// store offers the removal only of a package dpkg holds installed.
inline bool holdInstalled(const TestEnv::TempRoot &root, const QList<SoftwareModel> &apps)
{
    const TestApt::AptRoot apt(root.root());
    for (const SoftwareModel &app : apps) {
        if (!apt.addInstalled(app.packageName, QStringLiteral("1.0")))
            return false;
    }
    return true;
}

inline DriverModel driverRecord(int index, const QString &pkg, const QString &name, bool upgradable = false)
{
    DriverModel r;
    r.id = 500 + index;
    r.package_name = pkg;
    r.drive_name = name;
    r.cv = QStringLiteral("1.%1-1").arg(index);
    r.nv = upgradable ? QStringLiteral("2.%1-1").arg(index) : r.cv;
    r.status = upgradable ? 7 : 3;
    r.installedtime = 1700000000000LL - qint64(index) * 86400000LL;
    r.size = 200 * 1024;
    r.descript = name + QStringLiteral("，适用于常见型号。\n安装后重新启动生效。");
    return r;
}

// Answers every modal message box of the store while it lives: records
// "title|message" and presses the next queued answer ("button0" accepts,
// "button1" rejects; accept when none is queued), after running the
// optional hook inside the dialog's own event loop.
class DialogAnswerer : public QObject
{
public:
    DialogAnswerer()
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { answer(); });
        timer.start();
    }

    QStringList seen;
    QStringList answers;
    std::function<void()> whileOpen;

private:
    void answer()
    {
        auto *dialog = qobject_cast<CusQDialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog->property("answered").toBool())
            return;
        dialog->setProperty("answered", true);
        const auto *title = dialog->findChild<QLabel *>(QStringLiteral("title_label"));
        const auto *message = dialog->findChild<QLabel *>(QStringLiteral("message_label"));
        seen << (title ? title->text() : QString()) + QLatin1Char('|')
                    + (message ? WidgetTestKit::shownText(message) : QString());
        if (whileOpen) {
            auto hook = whileOpen;
            whileOpen = nullptr;
            hook();
        }
        const QString name = answers.isEmpty() ? QStringLiteral("button0") : answers.takeFirst();
        if (auto *button = dialog->findChild<QPushButton *>(name))
            button->click();
    }

    QTimer timer;
};

// The rows of a list container, top to bottom.
template<typename Row>
QList<Row *> rowsIn(const QWidget *list)
{
    QList<Row *> rows;
    if (!list || !list->layout())
        return rows;
    for (int i = 0; i < list->layout()->count(); ++i) {
        if (auto *row = qobject_cast<Row *>(list->layout()->itemAt(i)->widget()))
            rows << row;
    }
    return rows;
}

// The visible controls of a row's action area: button texts ("ignore" for
// the text-less ignore button) and label texts.
inline QStringList visibleControls(const QWidget *area)
{
    QStringList out;
    for (QWidget *w : area->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(area))
            continue;
        if (auto *b = qobject_cast<QPushButton *>(w))
            out << (b->text().isEmpty() ? QStringLiteral("ignore") : b->text());
        else if (auto *l = qobject_cast<QLabel *>(w))
            out << l->text();
    }
    return out;
}

} // namespace MyAppsTest
