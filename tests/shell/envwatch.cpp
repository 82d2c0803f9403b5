// Preloaded into a program under test (LD_PRELOAD): reports on standard
// error every change of the environment made while the process runs more
// than one thread, since another thread may be reading the environment.
#include <dirent.h>
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

namespace {

int threadCount()
{
    DIR *tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return 0;
    int count = 0;
    while (const dirent *entry = readdir(tasks)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(tasks);
    return count;
}

void report(const char *call, const char *name, size_t nameLength)
{
    const int threads = threadCount();
    if (threads > 1)
        dprintf(2, "envwatch: %s %.*s with %d threads\n", call, int(nameLength), name, threads);
}

template<typename Function>
Function next(const char *symbol)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

} // namespace

extern "C" int setenv(const char *name, const char *value, int overwrite)
{
    report("setenv", name, strlen(name));
    static const auto real = next<int (*)(const char *, const char *, int)>("setenv");
    return real(name, value, overwrite);
}

extern "C" int unsetenv(const char *name)
{
    report("unsetenv", name, strlen(name));
    static const auto real = next<int (*)(const char *)>("unsetenv");
    return real(name);
}

extern "C" int putenv(char *assignment)
{
    report("putenv", assignment, strcspn(assignment, "="));
    static const auto real = next<int (*)(char *)>("putenv");
    return real(assignment);
}

extern "C" int clearenv()
{
    report("clearenv", "", 0);
    static const auto real = next<int (*)()>("clearenv");
    return real();
}
