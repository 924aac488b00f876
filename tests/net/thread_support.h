// Seeing from a test what another thread of the process is doing: whether
// it is blocked waiting on descriptors (a read on a socket), so a test can
// act exactly while it waits instead of sleeping a guess.
#pragma once

#include <sys/types.h>

#include <string>

// The kernel's id of the calling thread.
pid_t CurrentThreadId();

// The kernel's id of a thread of this process by its name (as
// pthread_setname_np gave it); 0 when none has it.
pid_t ThreadNamed(const std::string& name);

// Waits until the thread is seen blocked twice in a row in poll, select or
// one of their kin; false when it was not within ms.
bool WaitUntilBlocked(pid_t thread, int ms = 10000);
