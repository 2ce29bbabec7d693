#include "app/Hosts/LineProcess.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/Hosts/AgentIO.hpp"
#include "app/Base/Perf.hpp"
#include "core/Process/Subprocess.hpp"

namespace korvanta::app {

std::shared_ptr<LineProcess> LineProcess::make(std::filesystem::path executable, std::vector<std::string> arguments,
                                               Environment environment, std::filesystem::path workingDirectory,
                                               Decode decode, Terminated terminated, OnEvent onEvent, OnExit onExit,
                                               QObject* receiver) {
    std::shared_ptr<LineProcess> process(new LineProcess());
    process->writerLabel_ = "Korvanta " + executable.filename().string() + " stdin";
    process->executable_ = std::move(executable);
    process->arguments_ = std::move(arguments);
    process->environment_ = std::move(environment);
    process->workingDirectory_ = std::move(workingDirectory);
    process->decode_ = std::move(decode);
    process->terminated_ = std::move(terminated);
    process->onEvent_ = std::move(onEvent);
    process->onExit_ = std::move(onExit);
    process->receiver_ = receiver != nullptr ? receiver : QCoreApplication::instance();
    return process;
}

LineProcess::~LineProcess() = default;

void LineProcess::start() {
    {
        std::lock_guard guard(stateLock_);
        if (started_) {
            return;
        }
        started_ = true;
    }
    Subprocess::SpawnOptions options;
    options.stdinStream = Subprocess::Stream::pipe;
    options.stdoutStream = Subprocess::Stream::pipe;
    options.stderrStream = Subprocess::Stream::pipe;
    options.workingDirectory = workingDirectory_;
    try {
        process_ = Subprocess::spawn(executable_, arguments_, environment_, options);
    } catch (...) {
        {
            std::lock_guard guard(stateLock_);
            exitReported_ = true;
        }
        stateChanged_.notify_all();
        {
            std::lock_guard guard(queueLock_);
            queue_.clear();
            writerStop_ = true;
            writerDone_ = true;
        }
        writerEnded_.notify_all();
        throw;
    }
    {
        std::lock_guard guard(stateLock_);
        pid_ = process_.pid();
        readersLeft_ = 2;
    }
    auto self = shared_from_this();
    int out = process_.stdoutFD();
    int err = process_.stderrFD();
    {
        std::lock_guard guard(queueLock_);
        writerRunning_ = true;
    }
    std::thread([self] { self->writerLoop(); }).detach();
    std::thread([self, out] { self->readLines(out); }).detach();
    std::thread([self, err] { self->readErrors(err); }).detach();
    std::thread([self] { self->waitForChild(); }).detach();
}

void LineProcess::post(std::function<void()> job) {
    // Checked on the GUI thread, never here: the receiver may be deleted there at any moment.
    AgentIO::deliver(receiver_, std::move(job));
}

void LineProcess::readLines(int fd) {
    std::vector<char> buffer(readSize, 0);
    std::string pending;
    for (;;) {
        ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        pending.append(buffer.data(), static_cast<std::size_t>(count));
        std::vector<agent::AgentEvent> events;
        std::size_t start = 0;
        for (;;) {
            std::size_t newline = pending.find('\n', start);
            if (newline == std::string::npos) {
                break;
            }
            if (newline > start && decode_) {
                decode_(std::string_view(pending).substr(start, newline - start), events);
            }
            start = newline + 1;
        }
        // A fresh copy, so that the consumed bytes are released.
        pending = std::string(pending, start);
        if (!events.empty()) {
            auto self = shared_from_this();
            post([self, events = std::move(events)] {
                auto interval = Perf::begin("agentChunk");
                long deltas = 0;
                for (const auto& event : events) {
                    if (event.as<agent::AgentEvent::TextDelta>() != nullptr) {
                        ++deltas;
                    }
                    if (self->onEvent_) {
                        self->onEvent_(event);
                    }
                }
                Perf::end("agentChunk", interval, static_cast<long>(events.size()), deltas);
            });
        }
    }
    {
        std::lock_guard guard(stateLock_);
        --readersLeft_;
    }
    stateChanged_.notify_all();
}

void LineProcess::readErrors(int fd) {
    std::array<char, errorReadSize> buffer{};
    std::string pending;
    // The line read now runs past the limit: the rest of it up to its line feed is dropped.
    bool skipping = false;
    for (;;) {
        ssize_t count = ::read(fd, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        const std::string_view chunk(buffer.data(), static_cast<std::size_t>(count));
        stderrTail_.append(chunk);
        if (!decodeErrors_) {
            continue;
        }
        std::vector<agent::AgentEvent> events;
        std::size_t start = 0;
        for (std::size_t newline = chunk.find('\n'); newline != std::string_view::npos;
             newline = chunk.find('\n', start)) {
            if (!skipping) {
                pending.append(chunk.substr(start, newline - start));
                if (!pending.empty() && pending.size() <= errorLineLimit) {
                    decodeErrors_(pending, events);
                }
            }
            pending.clear();
            skipping = false;
            start = newline + 1;
        }
        if (!skipping) {
            pending.append(chunk.substr(start));
            if (pending.size() > errorLineLimit) {
                pending.clear();
                skipping = true;
            }
        }
        deliver(std::move(events));
    }
    {
        std::lock_guard guard(stateLock_);
        --readersLeft_;
    }
    stateChanged_.notify_all();
}

void LineProcess::waitForChild() {
    // Observe the end without reaping, so that terminate() never signals a reused pid.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    std::int32_t status = 0;
    {
        std::unique_lock guard(stateLock_);
        childEnded_ = true;
        status = process_.wait();
        stateChanged_.wait_for(guard, std::chrono::duration<double>(readerGrace), [this] { return readersLeft_ == 0; });
    }
    if (terminated_) {
        terminated_();
    }
    std::string text = stderrTail_.text();
    auto self = shared_from_this();
    post([self, status, text] {
        if (self->onExit_) {
            self->onExit_(status, text);
        }
    });
    {
        std::lock_guard guard(stateLock_);
        exitReported_ = true;
    }
    stateChanged_.notify_all();
    {
        std::lock_guard guard(queueLock_);
        writerStop_ = true;
    }
    queueChanged_.notify_all();
}

void LineProcess::writerLoop() {
    // A write to a child that has gone must fail with EPIPE rather than end the application.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock guard(queueLock_);
            queueChanged_.wait(guard, [this] { return !queue_.empty() || writerStop_; });
            if (queue_.empty()) {
                writerRunning_ = false;
                break;
            }
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        job();
    }
    process_.closeStdin();
    if (writerEnd_) {
        writerEnd_();
    }
    {
        std::lock_guard guard(queueLock_);
        writerDone_ = true;
    }
    writerEnded_.notify_all();
}

void LineProcess::atWriterEnd(std::function<void()> work) { writerEnd_ = std::move(work); }

bool LineProcess::waitForWriter(double timeout) {
    {
        std::lock_guard guard(stateLock_);
        if (!started_) {
            return true;
        }
    }
    std::unique_lock guard(queueLock_);
    return writerEnded_.wait_for(guard, std::chrono::duration<double>(timeout), [this] { return writerDone_; });
}

void LineProcess::enqueue(std::function<void()> job) {
    {
        std::lock_guard guard(queueLock_);
        if (writerStop_ && !writerRunning_) {
            return;
        }
        queue_.push_back(std::move(job));
    }
    queueChanged_.notify_one();
}

void LineProcess::writeAll(std::string_view bytes) {
    int fd = process_.stdinFD();
    while (fd >= 0 && !bytes.empty()) {
        ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

void LineProcess::write(std::string bytes) {
    enqueue([this, bytes = std::move(bytes)] { writeAll(bytes); });
}

void LineProcess::write(std::function<std::string()> make) {
    enqueue([this, make = std::move(make)] {
        std::string bytes = make();
        writeAll(bytes);
    });
}

void LineProcess::perform(std::function<void()> work) { enqueue(std::move(work)); }

void LineProcess::deliver(std::vector<agent::AgentEvent> events) {
    if (events.empty()) {
        return;
    }
    auto self = shared_from_this();
    post([self, events = std::move(events)] {
        for (const auto& event : events) {
            if (self->onEvent_) {
                self->onEvent_(event);
            }
        }
    });
}

void LineProcess::terminate() {
    enqueue([this] { process_.closeStdin(); });
    std::lock_guard guard(stateLock_);
    if (pid_ > 0 && !childEnded_) {
        ::kill(pid_, SIGTERM);
    }
}

bool LineProcess::waitForExit(double timeout) {
    std::unique_lock guard(stateLock_);
    if (!started_) {
        return false;
    }
    return stateChanged_.wait_for(guard, std::chrono::duration<double>(timeout), [this] { return exitReported_; });
}

void LineProcess::whenExited(double timeout, QObject* receiver, std::function<void()> done) {
    auto self = shared_from_this();
    AgentIO::run(
        receiver, [self, timeout] { return self->waitForExit(timeout); }, [done = std::move(done)](bool) { done(); });
}

std::int32_t LineProcess::processIdentifier() const {
    std::lock_guard guard(stateLock_);
    return pid_;
}

bool LineProcess::isRunning() const {
    std::lock_guard guard(stateLock_);
    return pid_ > 0 && !childEnded_;
}

} // namespace korvanta::app
