#pragma once

#include "posix/FileDescriptor.h"

#include <QSocketNotifier>
#include <atomic>
#include <csignal>
#include <memory>

namespace korvanta::gui {

// Turns SIGTERM and SIGINT into an end of the event loop, so a session that logs out or a
// Ctrl-C in the terminal ends the program even while a dialog is open (Qt's quit() would only
// close the dialog). The handler only writes a byte to a pipe; the event loop reads it. One
// at a time; construct and destroy on the GUI thread.
class QuitOnSignal {
public:
    QuitOnSignal();
    QuitOnSignal(const QuitOnSignal&) = delete;
    QuitOnSignal& operator=(const QuitOnSignal&) = delete;
    ~QuitOnSignal();

private:
    static void handle(int);

    static inline std::atomic<int> writeEnd_{-1};
    posix::FileDescriptor read_;
    posix::FileDescriptor write_;
    struct sigaction previousTerm_ {};
    struct sigaction previousInterrupt_ {};
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace korvanta::gui
