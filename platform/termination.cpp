/*
 * The signal handler notes the first signal and writes a byte into a pipe; a socket notifier on
 * the read end then runs the caller's handler in the event loop. Without the pipe, the signal is
 * only noted for polling.
 */
#include "platform/termination.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t pendingSignal = 0;

// Only async-signal-safe work here: the signal's number and one byte into the pipe.
void onSignal(int signal)
{
    if (pendingSignal == 0)
        pendingSignal = signal;
    if (signalPipe[1] < 0)
        return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

void installHandler()
{
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

} // namespace

void CatchTerminationSignals()
{
    installHandler();
}

int PendingTerminationSignal()
{
    return pendingSignal;
}

void OnTerminationRequest(std::function<void()> handler)
{
    // An existing pipe means a handler is already set, so a further call changes nothing.
    // Non-blocking ends keep a full pipe from stalling the signal handler and let the reading loop
    // stop once it is empty.
    if (signalPipe[0] >= 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [handler = std::move(handler)] {
        char bytes[16];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        handler();
    });
    // Comes last, so that the first signal caught already finds the pipe and its notifier.
    installHandler();
}

} // namespace platform
