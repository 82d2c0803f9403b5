/*
 * Changes the process environment for the client and undoes those changes in a copy for the
 * programs it starts. chooseForStart() and holdBack() leave their records in environment
 * variables, and forPrograms() reads these back, so no other state is shared. startDetached()
 * hands the restored copy to the new process.
 */
#include "client/common/programenvironment.h"

#include <QProcess>

namespace ProgramEnvironment {

namespace {

const char kChoices[] = "ZUZUZOZO_START_CHOICES";
const char kHeldPrefix[] = "ZUZUZOZO_HELD_";

} // namespace

void chooseForStart(const char *name, const char *value)
{
    // A variable set to an empty value counts as set and is left alone.
    if (qEnvironmentVariableIsSet(name))
        return;
    qputenv(name, value);
    QByteArray choices = qgetenv(kChoices);
    if (!choices.isEmpty())
        choices += ' ';
    qputenv(kChoices, choices + name);
}

void holdBack(const char *name)
{
    if (!qEnvironmentVariableIsSet(name))
        return;
    const QByteArray heldName = QByteArray(kHeldPrefix) + name;
    qputenv(heldName.constData(), qgetenv(name));
    qunsetenv(name);
}

QProcessEnvironment forPrograms()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The list is split at blanks: choosing A and then B leaves "A B".
    const QStringList choices = environment.value(QLatin1String(kChoices)).split(QLatin1Char(' '));
    // Choices go before held values come back, so a name first held back and then chosen still
    // ends with the desktop's value.
    for (const QString &name : choices)
        environment.remove(name);
    environment.remove(QLatin1String(kChoices));
    const QLatin1String heldPrefix(kHeldPrefix);
    // keys() returns a list of its own, so the loop may insert and remove entries.
    for (const QString &key : environment.keys()) {
        if (!key.startsWith(heldPrefix))
            continue;
        // ZUZUZOZO_HELD_FOO=x becomes FOO=x.
        environment.insert(key.mid(heldPrefix.size()), environment.value(key));
        environment.remove(key);
    }
    return environment;
}

bool startDetached(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(forPrograms());
    // Nothing of the client's reaches it: a store started from a terminal
    // would hand that terminal over.
    process.setStandardInputFile(QProcess::nullDevice());
    return process.startDetached();
}

} // namespace ProgramEnvironment
