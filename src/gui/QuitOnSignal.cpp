#include "gui/QuitOnSignal.h"

#include <QCoreApplication>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace korvanta::gui {

QuitOnSignal::QuitOnSignal() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    read_.reset(ends[0]);
    write_.reset(ends[1]);
    writeEnd_.store(write_.get());
    struct sigaction action {};
    action.sa_handler = &QuitOnSignal::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &previousTerm_);
    ::sigaction(SIGINT, &action, &previousInterrupt_);
    notifier_ = std::make_unique<QSocketNotifier>(read_.get(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
        char drained[16];
        while (::read(read_.get(), drained, sizeof drained) > 0) {
        }
        // exit() ends the loop whatever is open; quit() asks every window to close first, and
        // an open modal dialog takes that as a cancel and keeps the application running.
        QCoreApplication::exit(0);
    });
}

QuitOnSignal::~QuitOnSignal() {
    if (!notifier_) {
        return;
    }
    ::sigaction(SIGTERM, &previousTerm_, nullptr);
    ::sigaction(SIGINT, &previousInterrupt_, nullptr);
    writeEnd_.store(-1);
}

void QuitOnSignal::handle(int) {
    const int saved = errno;
    const int fd = writeEnd_.load();
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace korvanta::gui
