#pragma once

#include <QProcess>

#include <sys/prctl.h>
#include <unistd.h>
#include <csignal>

namespace vivevod::test {

// Makes a process the test starts (a private bus, keyring or sound server, a virtual display, the
// application, a child of the test) end with the test however the test ends: a failed check, a
// return from main, abort(), a crash or SIGKILL. The child asks the kernel, before it runs its
// program, for SIGKILL once the thread that started it is gone, and ends at once if the test
// is already gone by then; the request is kept across the program's start. So start these
// processes from the test's own thread (the main thread), never from a thread that ends first.
// Call before QProcess::start().
inline void endWithTest(QProcess& process) {
    const pid_t test = getpid();
    process.setChildProcessModifier([test] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != test) {
            ::_exit(127);
        }
    });
}

}  // namespace vivevod::test
