/*
 * Runs this test program again as a child with one test selected, the mark variable set and
 * LD_LIBRARY_PATH replaced. It then expects the child to end normally, exit with 0 and report that
 * test as passed.
 */
#include "support/ChildRun.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

void expectChildTestPasses(const char* mark, const QString& libraryFolder, const QString& test)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(mark), QStringLiteral("1"));
    // An empty folder still replaces any inherited library path instead of keeping it.
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), libraryFolder);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test});
    ASSERT_TRUE(child.waitForFinished(60000)) << "the child run did not end";
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The OK line matters because a filter that matches no test also exits with 0.
    EXPECT_TRUE(output.contains(QStringLiteral("[       OK ] ") + test)) << output.toStdString();
}
