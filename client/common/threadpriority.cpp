#include "client/common/threadpriority.h"

#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ThreadPriority {

// On Linux the nice value is the thread's own: PRIO_PROCESS with the
// thread's id sets it for this thread alone.
void lowerThisThread(int nice)
{
    const id_t thread = id_t(syscall(SYS_gettid));
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (errno == 0 && current >= nice)
        return;
    setpriority(PRIO_PROCESS, thread, nice);
}

} // namespace ThreadPriority
