#pragma once

#include <QObject>

class QProcess;

// Runs "check.sh" of the application directory and reads the number it
// prints. Nothing uses it yet.
class Checker : public QObject
{
    Q_OBJECT
public:
    explicit Checker(QObject *parent = nullptr);
    ~Checker() override;

    // Runs the script (waiting up to 30 s) and returns the last number it
    // printed: 0 for output that is no number; the previous result when it
    // printed nothing or could not start.
    int check();

public Q_SLOTS:
    void readResult();

private:
    QProcess *process;
    int result = 0;
};
