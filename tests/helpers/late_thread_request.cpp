// Makes one HTTP request (the process's first) on a thread that finishes its work before the
// process exits but ends only after the exit handlers ran, as a thread pool's worker may on a busy
// machine: the pool waits for its work, not for the thread's end. What the request left for its
// thread and was not freed by then is lost, and the leak checker reports it at exit.
// Usage: late_thread_request <url>; prints the answer's status, or the transport error.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <variant>

#include "core/Generator/HTTPSession.hpp"

namespace {

pthread_key_t late;
pthread_t worker;
std::atomic<bool> workDone{false};
std::atomic<bool> exiting{false};
std::string url;

// Runs first among the worker's thread-specific destructors (its key is the process's first):
// holds the thread's end until the exit handlers have run.
void holdUntilExit(void*) {
    for (int i = 0; i < 2000 && !exiting.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void* request(void*) {
    pthread_setspecific(late, &late);
    korvanta::HTTPRequest get;
    get.url = url;
    get.timeout = 30;
    const korvanta::HTTPResult result = korvanta::HTTPSession::shared()->send(get);
    if (const auto* response = std::get_if<korvanta::HTTPResponse>(&result)) {
        std::printf("%d\n", response->status);
    } else {
        std::printf("error %s\n", std::get<korvanta::HTTPTransportError>(result).description.c_str());
    }
    std::fflush(stdout);
    workDone = true;
    return nullptr;
}

// Registered before the request, so it runs after every exit handler the request's libraries
// registered; the leak check runs after it.
void atExit() {
    exiting = true;
    pthread_join(worker, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: late_thread_request <url>\n");
        return 2;
    }
    url = argv[1];
    pthread_key_create(&late, holdUntilExit);
    std::atexit(atExit);
    pthread_create(&worker, nullptr, request, nullptr);
    while (!workDone.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}
