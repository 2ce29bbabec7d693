#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QPointer>

#include "agent/Conversation/AgentEvent.hpp"
#include "app/Hosts/StderrTail.hpp"
#include "core/Process/SpawnedProcess.hpp"
#include "core/Base/Environment.hpp"

namespace korvanta::app {

// One coding-agent child process spoken to in lines. Whole lines go to its standard input from
// one writer thread, in the order they were queued; its standard output is read on a reader
// thread in 65,536-byte reads and cut at each line feed; the owner's decoder turns every line
// into events on that thread, and the events of one read reach the GUI thread in one batch. The
// last 4,096 bytes of standard error are kept, and where the owner asks, its lines are decoded on
// their reader thread too (their events reach the GUI thread like the output's). The child's end
// is reported once, after both readers have finished (or two seconds have passed).
//
// Shared: the threads hold the object until they are done. Nothing ever kills the child; end it
// with terminate().
class LineProcess : public std::enable_shared_from_this<LineProcess> {
public:
    using Decode = std::function<void(std::string_view line, std::vector<agent::AgentEvent>& events)>;
    using Terminated = std::function<void()>;
    using OnEvent = std::function<void(const agent::AgentEvent&)>;
    using OnExit = std::function<void(std::int32_t status, const std::string& stderrText)>;

    static constexpr std::size_t readSize = 65536;
    static constexpr std::size_t errorReadSize = 4096;
    // A line of standard error longer than this is not decoded.
    static constexpr std::size_t errorLineLimit = 16384;
    // How long the exit report waits for the readers after the child has ended.
    static constexpr double readerGrace = 2.0;

    // `onEvent` and `onExit` run on the GUI thread, where `receiver` lives (the application object
    // when none is given), and are dropped once the receiver is gone. Starts nothing.
    static std::shared_ptr<LineProcess> make(std::filesystem::path executable, std::vector<std::string> arguments,
                                             Environment environment, std::filesystem::path workingDirectory,
                                             Decode decode, Terminated terminated, OnEvent onEvent, OnExit onExit,
                                             QObject* receiver = nullptr);
    ~LineProcess();
    LineProcess(const LineProcess&) = delete;
    LineProcess& operator=(const LineProcess&) = delete;

    // Launches the child and its readers. Throws std::system_error when it cannot start; then no
    // handler is ever called and waitForExit returns at once. Starts at most once.
    void start();

    // Queues bytes for the child's standard input (no line feed is added); returns at once.
    // Write errors (the child closed its input or ended) are ignored.
    void write(std::string bytes);
    // Queues a function whose result is written; it runs on the writer thread.
    void write(std::function<std::string()> make);
    // Queues work in order with the writes.
    void perform(std::function<void()> work);
    // Hands events the owner made itself to `onEvent` on the receiver's thread, after the
    // events already on their way.
    void deliver(std::vector<agent::AgentEvent> events);
    // Queues the closing of standard input behind every pending write, then sends SIGTERM to the
    // child at once if it still runs.
    void terminate();

    // Decodes each line of standard error as well, as the output's (on the error reader thread;
    // lines past errorLineLimit and an unfinished last line are skipped). Set it before start().
    void decodeErrors(Decode decode) { decodeErrors_ = std::move(decode); }

    // Runs `work` on the writer thread once the child has ended and the writer has run every
    // queued job; nothing runs on the writer after it. Set it before start().
    void atWriterEnd(std::function<void()> work);

    // Blocks until the exit has been reported or `timeout` seconds have passed; true when exited.
    bool waitForExit(double timeout);
    // Blocks until the writer has stopped (its end work done) or `timeout` seconds have passed;
    // true when stopped or when the child never started.
    bool waitForWriter(double timeout);
    // Calls `done` on the GUI thread, while the receiver exists, once the exit has been reported
    // or the time-out has passed, whichever comes first.
    void whenExited(double timeout, QObject* receiver, std::function<void()> done);

    // The child's process id, 0 before a successful start.
    std::int32_t processIdentifier() const;
    bool isRunning() const;
    const std::string& executableName() const { return writerLabel_; }

private:
    LineProcess() = default;

    void readLines(int fd);
    void readErrors(int fd);
    void waitForChild();
    void writerLoop();
    void enqueue(std::function<void()> job);
    void writeAll(std::string_view bytes);
    void post(std::function<void()> job);

    std::filesystem::path executable_;
    std::vector<std::string> arguments_;
    Environment environment_;
    std::filesystem::path workingDirectory_;
    Decode decode_;
    Decode decodeErrors_;
    Terminated terminated_;
    OnEvent onEvent_;
    OnExit onExit_;
    QPointer<QObject> receiver_;
    std::string writerLabel_;

    SpawnedProcess process_;
    StderrTail stderrTail_;

    mutable std::mutex stateLock_;
    std::condition_variable stateChanged_;
    bool started_ = false;
    bool childEnded_ = false;
    int readersLeft_ = 0;
    bool exitReported_ = false;
    std::int32_t pid_ = 0;

    std::mutex queueLock_;
    std::condition_variable queueChanged_;
    std::deque<std::function<void()>> queue_;
    bool writerStop_ = false;
    bool writerRunning_ = false;
    bool writerDone_ = false;
    std::condition_variable writerEnded_;
    std::function<void()> writerEnd_;
};

} // namespace korvanta::app
