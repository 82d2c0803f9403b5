#pragma once

#include <QObject>
#include <QString>

// The user's two store preferences, kept in an ini file in the home
// directory: create a desktop shortcut after an install, and check for a new
// store version at start. Both are read once at construction (true when the
// file or key is missing); the getters answer from memory, the setters write
// through at once and announce the new value (also when it did not change).
class UserConfig : public QObject
{
    Q_OBJECT
public:
    explicit UserConfig(const QString &path, QObject *parent = nullptr);
    ~UserConfig() override;

    bool genShortCutChecked() const;
    bool updateRemindChecked() const;

    void setGenShortCutChecked(bool value);
    void setUpdateRemindChecked(bool value);

    QString path() const { return m_path; }

signals:
    void genShortcutChanged(bool nv);
    void updateRemindChanged(bool nv);

private:
    const QString m_path;
    bool m_genShortCutChecked = true;
    bool m_updateRemindChecked = true;
};

// "<home>/.pril/zuzuzozo/userSettingCache.ini", with the home directory as the
// platform gives it at the time of the call.
QString userSettingFile();

// The client's process-wide user configuration on userSettingFile(). It is
// built on the first call (so HOME is read then, not during static
// initialisation); the client makes that call before its main window exists.
UserConfig &globalUserConfig();
