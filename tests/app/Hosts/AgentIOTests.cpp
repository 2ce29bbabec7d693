#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include "app/Hosts/AgentIO.hpp"

using namespace korvanta::app;

TEST(AgentIOTest, RunsOffTheGuiThreadAndReturnsOnIt) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    QObject receiver;
    QThread* workerThread = nullptr;
    QThread* doneThread = nullptr;
    int result = 0;
    QEventLoop loop;
    AgentIO::run(
        &receiver,
        [&] {
            workerThread = QThread::currentThread();
            return 42;
        },
        [&](int value) {
            doneThread = QThread::currentThread();
            result = value;
            loop.quit();
        });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(result, 42);
    EXPECT_NE(workerThread, app.thread());
    EXPECT_EQ(doneThread, app.thread());
}
