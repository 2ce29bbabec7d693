#include <csignal>

#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/App/SignalPipe.hpp"
#include "tests/app/Support/EventLoop.hpp"

namespace korvanta::app {
namespace {

// The bit of a signal in the masks of /proc/<pid>/status.
bool maskHas(const QString& status, const QString& field, int signal) {
    for (const QString& line : status.split('\n')) {
        if (line.startsWith(field + ':')) {
            const quint64 mask = line.mid(field.size() + 1).trimmed().toULongLong(nullptr, 16);
            return (mask >> (signal - 1)) & 1;
        }
    }
    return false;
}

TEST(SignalPipeTest, TermBecomesARequestAndPipeEndsNothing) {
    test::AppFixture app;
    ASSERT_TRUE(SignalPipe::install());
    SignalPipe pipe;
    QSignalSpy requests(&pipe, &SignalPipe::terminationRequested);
    ::raise(SIGPIPE);  // would end the process with the default disposition
    ::raise(SIGTERM);
    EXPECT_TRUE(test::waitUntil([&] { return requests.count() == 1; }));
    ::raise(SIGTERM);
    EXPECT_TRUE(test::waitUntil([&] { return requests.count() == 2; }));
}

TEST(SignalPipeTest, ChildrenStartWithTheDefaultDispositions) {
    test::AppFixture app;
    SignalPipe::install();
    // A handler does not survive exec; an ignored signal would.
    QProcess child;
    child.start("/bin/cat", {"/proc/self/status"});
    ASSERT_TRUE(child.waitForFinished(20000));
    const QString status = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_FALSE(maskHas(status, "SigIgn", SIGPIPE));
    EXPECT_FALSE(maskHas(status, "SigIgn", SIGTERM));
    EXPECT_FALSE(maskHas(status, "SigCgt", SIGTERM));
}

} // namespace
} // namespace korvanta::app
