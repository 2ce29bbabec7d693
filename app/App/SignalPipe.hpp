#pragma once

#include <QObject>

class QSocketNotifier;

namespace korvanta::app {

// The process's signal handling, installed first thing in main(), before any thread or child
// exists. SIGPIPE gets a handler that does nothing (a write to a closed pipe fails with EPIPE
// instead of ending the process; unlike an ignored signal, a handler is reset to the default in
// every child at exec). SIGTERM gets a handler that writes one byte to a pipe; once the event
// loop runs, the pipe's reader turns each byte into `terminationRequested()` on the GUI thread.
class SignalPipe : public QObject {
    Q_OBJECT

public:
    // Installs the handlers; later calls do nothing. Returns false when the pipe cannot be made
    // (the handlers are still installed and SIGTERM is then only remembered).
    static bool install();
    // Starts reading the pipe; needs the application object.
    explicit SignalPipe(QObject* parent = nullptr);
    ~SignalPipe() override;

signals:
    void terminationRequested();

private:
    void drain();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace korvanta::app
