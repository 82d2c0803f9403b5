// A failed task's cause in words: the package script's final reports and
// the download's own texts, as the engine passes them on.
#include "client/package/failurereason.h"
#include "client/package/qapt/qapterror.h"
#include "tests/support/testmain.h"

#include <QtTest>

// Checks that a failure code and the raw message that came with it turn into the exact words shown
// to the user. The words_data slot fills a table of code, message and expected words, and Qt Test
// runs words once for each row, pairing the two slots by the _data suffix. The rows share no state
// and need no order, so one can be added or moved without touching the others.
class TestFailureReason : public QObject
{
    Q_OBJECT
private slots:
    void words_data();
    void words();
};

void TestFailureReason::words_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("words");
    // Kept as int because the "code" column is int and Qt Test wants each value streamed into a
    // row to have exactly the column's type. The codes used directly below are cast for the same
    // reason.
    const int failed = QApt::DaemonFailed;
    const int download = QApt::DownloadFailed;
    QTest::newRow("no failure") << 0 << "" << "";
    // A report is split by semicolons: command, package, result, reason word, detail. In the
    // refused rows the fourth field picks the words. Four of them share the detail "E: x", so the
    // text after it cannot be what decides.
    QTest::newRow("refused: needed")
        << failed << "remove;zz-a;refused;needed;E: zz-a is needed by the system (Important: yes);;"
        << "其中有系统必需的软件包，未卸载";
    QTest::newRow("refused: held") << failed << "remove;zz-a;refused;held;E: zz-a is held (Status: hold);;"
                                   << "其中有处于保持（hold）状态的软件包，未卸载";
    QTest::newRow("refused: a dependant installed since")
        << failed << "remove;zz-a;refused;others;E: the removal would also take packages that were not confirmed: zz-b;;"
        << "还会卸载未经确认的软件包，未卸载";
    QTest::newRow("refused: changes") << failed << "remove;zz-a;refused;changes;E: x;;"
                                      << "还会安装或更改其他软件包，未卸载";
    QTest::newRow("refused: not installed") << failed << "remove;zz-a;refused;missing;E: x;;"
                                            << "其中有软件包没有安装，未卸载";
    QTest::newRow("refused: locked") << failed << "remove;zz-a;refused;locked;E: x;;"
                                     << "软件包系统被其他程序占用，未卸载";
    QTest::newRow("refused: no status") << failed << "remove;zz-a;refused;status;E: x;;"
                                        << "无法读取系统的软件包状态，未卸载";
    // A reason word without words of its own still says that the removal was refused.
    QTest::newRow("refused: unknown word") << failed << "remove;zz-a;refused;failed;E: x;;" << "卸载被拒绝，未卸载";
    // Here the fourth field is "failed" in all three "manager failed" rows, so only apt's own text
    // in the fifth can tell them apart. Text that matches nothing gives the general words.
    QTest::newRow("apt: essential")
        << failed << "remove;zz-a;manager failed;failed;E: Essential packages were removed and -y was used without --allow-remove-essential.;;"
        << "系统必需的软件包不能卸载";
    QTest::newRow("apt: held") << failed << "remove;zz-a;manager failed;failed;E: Held packages were changed and -y was used;;"
                               << "有软件包处于保持（hold）状态";
    QTest::newRow("apt: other") << failed << "install;zz-a;manager failed;failed;dpkg: error processing;;"
                                << "软件包管理器出错";
    QTest::newRow("cache broken") << int(QApt::CacheBroken) << "install;zz-a;cache broken;failed;x;;"
                                  << "软件包系统损坏，需要修复";
    // The limits are taken out of the message: 60000 ms is shown as 60 seconds, while 1024 bytes
    // stays as it is.
    QTest::newRow("slow server") << download << "download slower than 1024 bytes/s over 60000 ms"
                                 << "服务器太慢（60秒内每秒不到1024字节），下载已停止";
    QTest::newRow("closed connection") << download << "Connection failed" << "与服务器的连接中断";
    QTest::newRow("no answer") << download << "Could not connect to 127.0.0.1:9 (127.0.0.1). - connect (111: Connection refused)"
                               << "无法连接服务器";
    QTest::newRow("not found") << download << "404  Not Found [IP: 127.0.0.1 80]" << "服务器上找不到安装包";
    QTest::newRow("download, no text") << download << "" << "下载安装包失败";
    QTest::newRow("authorization") << int(QApt::AuthorizationRefused) << "" << "未获授权";
    // The same message appears in the last row with the broken code and gives other words there,
    // so the code is weighed before the text.
    QTest::newRow("dpkg disagrees") << failed << "error found by manual check" << "软件包状态与操作结果不符";
    // A package left broken: what that means for the command's word, what
    // 重试 does, and apt's reason when the report gave one.
    const int broken = QApt::PackageLeftBroken;
    QTest::newRow("removal left broken") << broken << "remove;zz-a;manager failed;failed;E: Sub-process;;"
                                         << "已损坏：没有卸载完整，重试会再次卸载它（软件包管理器出错）";
    QTest::newRow("install left broken") << broken << "install;zz-a;manager failed;failed;dpkg: error;;"
                                         << "已损坏：没有安装完整，重试会重新安装它（软件包管理器出错）";
    QTest::newRow("upgrade reported done, left broken") << broken << "upgrade;zz-a;success;;;;100"
                                                        << "已损坏：没有安装完整，重试会重新安装它";
    // This message names no command, unlike the reports above, and the expected words are those of
    // a removal. There is no bracketed cause either, as in the row before.
    QTest::newRow("removal reported done, left broken") << broken << "error found by manual check"
                                                        << "已损坏：没有卸载完整，重试会再次卸载它";
}

void TestFailureReason::words()
{
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QString, words);
    QCOMPARE(FailureReason::words(code, message), words);
}

ZZ_TEST_GUILESS_MAIN(TestFailureReason)
#include "TestFailureReason.moc"
