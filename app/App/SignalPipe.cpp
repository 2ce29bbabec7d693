#include "app/App/SignalPipe.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace korvanta::app {

namespace {

int pipeEnds[2] = {-1, -1};
std::atomic<bool> installed{false};

extern "C" void nothing(int) {}

extern "C" void onTerm(int) {
    const int saved = errno;
    const char byte = 'T';
    if (pipeEnds[1] >= 0) {
        // A full pipe already holds a request; losing this byte loses nothing.
        [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    }
    errno = saved;
}

void handle(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

} // namespace

bool SignalPipe::install() {
    if (installed.exchange(true)) {
        return pipeEnds[0] >= 0;
    }
    const bool made = ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) == 0;
    if (!made) {
        pipeEnds[0] = pipeEnds[1] = -1;
    }
    handle(SIGPIPE, nothing);
    handle(SIGTERM, onTerm);
    return made;
}

SignalPipe::SignalPipe(QObject* parent) : QObject(parent) {
    install();
    if (pipeEnds[0] >= 0) {
        notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &SignalPipe::drain);
    }
}

SignalPipe::~SignalPipe() = default;

void SignalPipe::drain() {
    char bytes[64];
    bool any = false;
    while (::read(pipeEnds[0], bytes, sizeof bytes) > 0) {
        any = true;
    }
    if (any) {
        emit terminationRequested();
    }
}

} // namespace korvanta::app
