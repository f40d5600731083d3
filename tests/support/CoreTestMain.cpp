#include <gmock/gmock.h>
#include <QCoreApplication>

// Runs the tests inside a Qt application object, so that event loops, timers and
// queued calls work as they do in the program.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
