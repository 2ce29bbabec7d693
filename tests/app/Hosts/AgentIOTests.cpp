#include <gtest/gtest.h>

#include <atomic>
#include <memory>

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

// Receivers deleted on the GUI thread while their work runs or has just finished: the result is
// dropped on the GUI thread and the deleted receiver is never touched from the pool.
TEST(AgentIOTest, AReceiverDeletedWhileItsWorkIsInFlightGetsNothing) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    constexpr int rounds = 500;
    std::atomic<int> finished{0};
    int delivered = 0;
    for (int round = 0; round < rounds; ++round) {
        auto* receiver = new QObject();
        auto payload = std::make_shared<int>(round);
        AgentIO::run(
            receiver,
            [payload, &finished] {
                ++finished;
                return *payload;
            },
            [receiver, &delivered](int) {
                receiver->setObjectName("reached");
                ++delivered;
            });
        // Half of them go at once, the others once their work has finished.
        if (round % 2 == 1) {
            while (finished.load() <= round) {
                QThread::yieldCurrentThread();
            }
        }
        delete receiver;
    }
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.load(), rounds);
    EXPECT_EQ(delivered, 0);
}
