#pragma once

// The mains of the test programs: QTEST_MAIN and QTEST_GUILESS_MAIN, with
// the program's threads ended after the last test function and before the
// test log closes (TestEnv::execTest). With Qt's own mains the threads end
// only with the application object, after the log is gone, and a thread
// that logs in between writes through a destroyed logger.

#include "tests/support/testenv.h"

#include <QCoreApplication>
#include <QtTest/qtest.h>

#if defined(QT_WIDGETS_LIB)
#include <QApplication>
using ZzTestApplication = QApplication;
#elif defined(QT_GUI_LIB)
#include <QGuiApplication>
using ZzTestApplication = QGuiApplication;
#else
using ZzTestApplication = QCoreApplication;
#endif

namespace TestEnv {

template<typename Application, typename TestObject>
int runTestMain(int argc, char **argv)
{
    QTest::Internal::callInitMain<TestObject>();
    Application app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestObject test;
    return execTest(&test, argc, argv);
}

} // namespace TestEnv

#define ZZ_TEST_MAIN(TestObject)                                                        \
    int main(int argc, char *argv[])                                                    \
    {                                                                                   \
        QTEST_SET_MAIN_SOURCE_PATH                                                      \
        return TestEnv::runTestMain<ZzTestApplication, TestObject>(argc, argv);         \
    }

#define ZZ_TEST_GUILESS_MAIN(TestObject)                                                \
    int main(int argc, char *argv[])                                                    \
    {                                                                                   \
        QTEST_SET_MAIN_SOURCE_PATH                                                      \
        return TestEnv::runTestMain<QCoreApplication, TestObject>(argc, argv);          \
    }
