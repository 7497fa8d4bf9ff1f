#pragma once
// Test classes of one folder share one program: each class registers how it runs, and the program's
// first argument names the class to run (CTest runs each class as an entry of its own).
//     OSTREL_TEST_MAIN(Class)          with a QApplication
//     OSTREL_TEST_GUILESS_MAIN(Class)  with a QCoreApplication
//     OSTREL_TEST_ENTRY(Name, run)     int run(int argc, char **argv), for a main of the test's own

#include <QtTest/QtTest>
#include <QtWidgets/QApplication>

namespace ostrel::testing {

using TestRunner = int (*)(int argc, char **argv);

// Adds a class to the program's table; the value only gives the registration a static to live in.
bool registerTest(const char *name, TestRunner run);

// The class this run of the program was asked for (its first argument), for a test that runs the
// program again.
const char *currentTestClass();

template <typename Application, typename TestObject> int runTest(int argc, char **argv, const char *sourceFile)
{
    QTest::Internal::callInitMain<TestObject>();
    Application app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestObject test;
    QTest::setMainSourcePath(sourceFile, QT_TESTCASE_BUILDDIR);
    return QTest::qExec(&test, argc, argv);
}

} // namespace ostrel::testing

#define OSTREL_TEST_ENTRY(Name, ...)                                                                                   \
    [[maybe_unused]] static const bool ostrelTestRegistered_##Name                                                     \
        = ::ostrel::testing::registerTest(#Name, __VA_ARGS__);

#define OSTREL_TEST_MAIN(TestObject)                                                                                   \
    OSTREL_TEST_ENTRY(TestObject, [](int argc, char **argv) {                                                          \
        return ::ostrel::testing::runTest<QApplication, TestObject>(argc, argv, __FILE__);                             \
    })

#define OSTREL_TEST_GUILESS_MAIN(TestObject)                                                                           \
    OSTREL_TEST_ENTRY(TestObject, [](int argc, char **argv) {                                                          \
        return ::ostrel::testing::runTest<QCoreApplication, TestObject>(argc, argv, __FILE__);                         \
    })
