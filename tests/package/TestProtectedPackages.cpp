// The packages the store never removes are told twice: by the client before
// it asks (ProtectedPackages) and by the root package script before it
// removes. Both read the same dpkg status; one table of status stanzas holds
// both to the same answers.
#include "client/common/systempaths.h"
#include "client/package/protectedpackages.h"
#include "client/package/removalplan.h"
#include "tests/support/testenv.h"
#include "tests/support/testmain.h"

#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QtTest>

namespace {

// The script's rule, as it judges one package of a status file: "none",
// "needed", "held", or "unreadable".
const char kScriptRule[] = R"(
import importlib.util, sys
spec = importlib.util.spec_from_file_location("script", sys.argv[1])
script = importlib.util.module_from_spec(spec)
spec.loader.exec_module(script)
try:
    reason = script.needed_packages(sys.argv[2]).get(sys.argv[3].partition(":")[0])
except script.Refused:
    print("unreadable")
else:
    print("none" if reason is None else "held" if reason == "Status: hold" else "needed")
)";

// Runs the rule in an isolated Python process and returns the word it prints. The rule sees the
// script's path as argv[1], the status file as argv[2] and the package as argv[3], so the order of
// the arguments below matters.
QString scriptVerdict(const QString &statusPath, const QString &pkg)
{
    QProcess python;
    // With -I, Python ignores PYTHON* variables and the user's site directory, so the caller's
    // environment cannot change the verdict.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-I"), QStringLiteral("-c"), QString::fromLatin1(kScriptRule),
                  TestEnv::sourceDir() + QStringLiteral("/dist/apt-get-bash.py"), statusPath, pkg});
    // A time-out, a failed start or an uncaught Python error gives a text that equals no verdict,
    // so the comparison fails and shows the script's stderr.
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return QStringLiteral("script failed: ") + QString::fromUtf8(python.readAllStandardError());
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

// Takes no path, unlike scriptVerdict: guardOf finds the status file itself, so the test must
// first put the file where SystemPaths::dpkgStatus() points.
QString clientVerdict(const QString &pkg)
{
    switch (ProtectedPackages::guardOf(pkg)) {
    case ProtectedPackages::NotGuarded:
        return QStringLiteral("none");
    case ProtectedPackages::Needed:
        return QStringLiteral("needed");
    case ProtectedPackages::Held:
        return QStringLiteral("held");
    case ProtectedPackages::Unreadable:
        return QStringLiteral("unreadable");
    }
    // Reached only by a value outside the four above; the null string matches no row's verdict.
    return QString();
}

// Builds an installed package's stanza with `fields` as its tail. No blank line is added: fields
// of "\n" end the stanza, and without that a stanza appended next would run on into this one.
QByteArray stanza(const char *name, const char *fields)
{
    return QByteArray("Package: ") + name + "\nStatus: install ok installed\nVersion: 1.0\n" + fields;
}

} // namespace

// One temporary root serves all rows. Each row removes the status file and writes its own, so no
// row depends on the one before it.
class TestProtectedPackages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void clientAndScriptAgree_data();
    void clientAndScriptAgree();
    void planRefusesBeforeTheQuestion_data();
    void planRefusesBeforeTheQuestion();

private:
    std::unique_ptr<TestEnv::TempRoot> m_root;
};

void TestProtectedPackages::initTestCase()
{
    m_root.reset(new TestEnv::TempRoot);
    QVERIFY(m_root->isValid());
}

void TestProtectedPackages::clientAndScriptAgree_data()
{
    QTest::addColumn<QByteArray>("status"); // the whole status file; null: none
    QTest::addColumn<QString>("pkg");
    QTest::addColumn<QString>("verdict");
    // Ends without a blank line, so that rows can append further fields to the same stanza.
    const QByteArray held = "Package: zz-a\nStatus: hold ok installed\nVersion: 1.0\n";
    QTest::newRow("nothing set") << stanza("zz-a", "Priority: optional\n") << "zz-a" << "none";
    QTest::newRow("Essential: yes") << stanza("zz-a", "Essential: yes\n") << "zz-a" << "needed";
    QTest::newRow("Essential: Yes") << stanza("zz-a", "Essential: Yes\n") << "zz-a" << "needed";
    QTest::newRow("Essential: no") << stanza("zz-a", "Essential: no\n") << "zz-a" << "none";
    QTest::newRow("Essential:yes, no blank") << stanza("zz-a", "Essential:yes\n") << "zz-a" << "needed";
    QTest::newRow("Important: yes") << stanza("zz-a", "Important: yes\n") << "zz-a" << "needed";
    QTest::newRow("Protected: yes") << stanza("zz-a", "Protected: yes\n") << "zz-a" << "needed";
    QTest::newRow("Priority: required") << stanza("zz-a", "Priority: required\n") << "zz-a" << "needed";
    QTest::newRow("Priority: Important") << stanza("zz-a", "Priority: Important\n") << "zz-a" << "needed";
    QTest::newRow("Priority: standard") << stanza("zz-a", "Priority: standard\n") << "zz-a" << "none";
    QTest::newRow("on hold") << held << "zz-a" << "held";
    // Both reasons apply here, and the hold is the one told.
    QTest::newRow("on hold, Priority: required") << held + "Priority: required\n" << "zz-a" << "held";
    // The stanza is found by the bare name: "zz-a:amd64" is looked up as "zz-a".
    QTest::newRow("held, with an architecture") << held << "zz-a:amd64" << "held";
    QTest::newRow("needed, with an architecture")
        << stanza("zz-a", "Priority: required\n") << "zz-a:amd64" << "needed";
    // Only the first word of Status can hold a package; "deinstall" there guards nothing. Written
    // out because stanza() always says "install".
    QTest::newRow("a deinstall selection") << QByteArray("Package: zz-a\nStatus: deinstall ok installed\n")
                                     << "zz-a" << "none";
    // Lines that begin with a blank continue the Description, so the field names in them do not
    // count.
    QTest::newRow("the words in a description")
        << stanza("zz-a", "Description: a tool\n Essential: yes\n Priority: required\n Status: hold\n")
        << "zz-a" << "none";
    // The harmless first value must not hide the guarding one after it.
    QTest::newRow("a field given twice")
        << stanza("zz-a", "Priority: optional\nPriority: required\n") << "zz-a" << "needed";
    QTest::newRow("another package's flag")
        << stanza("zz-a", "\n") + stanza("zz-b", "Essential: yes\n") << "zz-a" << "none";
    QTest::newRow("the second of two")
        << stanza("zz-a", "\n") + stanza("zz-b", "Essential: yes\n") << "zz-b" << "needed";
    // A line of blanks alone still ends a stanza. Were it read as part of zz-a's, the Essential of
    // zz-b would fall to zz-a and the answer would be "needed".
    QTest::newRow("a blank line with blanks")
        << stanza("zz-a", " \t\n") + stanza("zz-b", "Essential: yes\n") << "zz-a" << "none";
    QTest::newRow("a blank line with a carriage return")
        << stanza("zz-a", "\r\n") + stanza("zz-b", "Essential: yes\n") << "zz-a" << "none";
    QTest::newRow("the last stanza without a line end")
        << stanza("zz-a", "Priority: required") << "zz-a" << "needed";
    // Two stanzas share one name, and the guard of either counts: the first is free, the second
    // held, so "zz-a" is held.
    QTest::newRow("two architectures, the second held")
        << stanza("zz-a", "Architecture: amd64\n\n") + held + "Architecture: i386\n" << "zz-a" << "held";
    // The copy asked for is not the required one, yet the answer is "needed", since the verdict
    // goes by name across architectures.
    QTest::newRow("two architectures, the first required")
        << stanza("zz-a", "Architecture: amd64\nPriority: required\n\n") + stanza("zz-a", "Architecture: i386\n")
        << "zz-a:i386" << "needed";
    // A null array, not an empty one: isNull() below tells "no file" from an empty file.
    QTest::newRow("no status file") << QByteArray() << "zz-a" << "unreadable";
}

void TestProtectedPackages::clientAndScriptAgree()
{
    QFETCH(QByteArray, status);
    QFETCH(QString, pkg);
    QFETCH(QString, verdict);
    const QString path = SystemPaths::dpkgStatus();
    // QFile::rename does not replace an existing file, so the last row's must go first; for a null
    // status this also leaves no file to read.
    QFile::remove(path);
    if (!status.isNull()) {
        QVERIFY(m_root->writeFile(QStringLiteral("/var/lib/dpkg/status.new"), status));
        QVERIFY(QFile::rename(path + QStringLiteral(".new"), path));
    } else {
        // Has to be set before the client reads the file; the test fails if the warning never
        // comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot read the dpkg status"));
    }
    // Each side is held to the row's verdict and not to the other side, so a mistake common to
    // both still fails.
    QCOMPARE(clientVerdict(pkg), verdict);
    QCOMPARE(scriptVerdict(path, pkg), verdict);
}

void TestProtectedPackages::planRefusesBeforeTheQuestion_data()
{
    QTest::addColumn<QByteArray>("status"); // null: none
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<QStringList>("needed");
    QTest::addColumn<bool>("problem");
    const QByteArray held = "Package: zz-b\nStatus: hold ok installed\nVersion: 1.0\n\n";
    // Both stanzas end in a blank line, so the rows can append another package.
    const QByteArray plain = stanza("zz-a", "\n") + stanza("zz-c", "\n");
    const QStringList none;
    QTest::newRow("nothing guarded") << plain << QStringList{"zz-a", "zz-c"} << none << none << false;
    QTest::newRow("the package held") << plain + held << QStringList{"zz-b"} << QStringList{"zz-b"} << none << false;
    QTest::newRow("a held one goes along")
        << plain + held << QStringList{"zz-a", "zz-b"} << QStringList{"zz-b"} << none << false;
    // The plan lists the name as the outcome gave it, with ":i386", though the status is matched
    // by "zz-b".
    QTest::newRow("another architecture's held copy goes along")
        << plain + held << QStringList{"zz-a", "zz-b:i386"} << QStringList{"zz-b:i386"} << none << false;
    QTest::newRow("a needed one goes along")
        << plain + stanza("zz-d", "Priority: required\n") << QStringList{"zz-a", "zz-d"} << none
        << QStringList{"zz-d"} << false;
    // Neither list is filled when nothing could be read; the problem alone stops the removal.
    QTest::newRow("an unreadable status") << QByteArray() << QStringList{"zz-a"} << none << none << true;
}

// The plan tells a removal that may not go before any question is asked
// (the question is shown only for an allowed plan): a held package is never
// offered for confirmation, nor one the system needs; an unreadable status
// is a problem of the plan.
void TestProtectedPackages::planRefusesBeforeTheQuestion()
{
    QFETCH(QByteArray, status);
    QFETCH(QStringList, removed);
    QFETCH(QStringList, held);
    QFETCH(QStringList, needed);
    QFETCH(bool, problem);
    const QString path = SystemPaths::dpkgStatus();
    QFile::remove(path);
    if (!status.isNull()) {
        QVERIFY(m_root->writeFile(QStringLiteral("/var/lib/dpkg/status.new"), status));
        QVERIFY(QFile::rename(path + QStringLiteral(".new"), path));
    } else {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot read the dpkg status"));
    }
    // The outcome is filled in by hand, so only the plan's reading of the status is tested.
    RemovalOutcome outcome;
    outcome.removed = removed;
    outcome.presence = PackagePresence::Installed;
    // The first name is the package asked for and the rest go along with it, so `removed` must not
    // be empty in any row.
    const RemovalPlan plan = RemovalPlan::fromOutcome(removed.first(), outcome);
    QCOMPARE(plan.held, held);
    QCOMPARE(plan.needed, needed);
    QCOMPARE(!plan.problem.isEmpty(), problem);
    // One obstacle is enough to refuse: with zz-d needed, nothing held and no problem, allowed()
    // must be false. Only the row "nothing guarded" expects true.
    QCOMPARE(plan.allowed(), held.isEmpty() && needed.isEmpty() && !problem);
}

ZZ_TEST_GUILESS_MAIN(TestProtectedPackages)
#include "TestProtectedPackages.moc"
