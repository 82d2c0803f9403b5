// Preloaded into zz_sysinfo_probe (LD_PRELOAD): appends one line to the file
// named by ZZ_SPAWNWATCH_LOG for every child the probe starts,
//   <spawn|fork> <program or ->
// "spawn" for posix_spawn/posix_spawnp, "fork" for fork(). Only the probe's
// own children are written down: the programs they start load this too.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

using Spawn = int (*)(pid_t *, const char *, const posix_spawn_file_actions_t *,
                      const posix_spawnattr_t *, char *const[], char *const[]);
using Fork = pid_t (*)();

bool g_isProbe = false;
char g_log[4096];
Spawn g_spawn, g_spawnp;
Fork g_fork;

__attribute__((constructor)) void setUp()
{
    char exe[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    const char *name = length > 0 ? strrchr(exe, '/') : nullptr;
    g_isProbe = name != nullptr && strcmp(name, "/zz_sysinfo_probe") == 0;
    const char *log = getenv("ZZ_SPAWNWATCH_LOG");
    if (log != nullptr && strlen(log) < sizeof g_log)
        strcpy(g_log, log);
    g_spawn = reinterpret_cast<Spawn>(dlsym(RTLD_NEXT, "posix_spawn"));
    g_spawnp = reinterpret_cast<Spawn>(dlsym(RTLD_NEXT, "posix_spawnp"));
    g_fork = reinterpret_cast<Fork>(dlsym(RTLD_NEXT, "fork"));
}

void note(const char *how, const char *program)
{
    if (!g_isProbe || g_log[0] == '\0')
        return;
    const int fd = open(g_log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    char line[4200];
    const int n = snprintf(line, sizeof line, "%s %s\n", how, program ? program : "-");
    if (n > 0)
        (void)!write(fd, line, size_t(n < int(sizeof line) ? n : int(sizeof line) - 1));
    close(fd);
}

} // namespace

extern "C" {

int posix_spawn(pid_t *pid, const char *path, const posix_spawn_file_actions_t *actions,
                const posix_spawnattr_t *attributes, char *const argv[], char *const envp[])
{
    note("spawn", path);
    return g_spawn(pid, path, actions, attributes, argv, envp);
}

int posix_spawnp(pid_t *pid, const char *file, const posix_spawn_file_actions_t *actions,
                 const posix_spawnattr_t *attributes, char *const argv[], char *const envp[])
{
    note("spawn", file);
    return g_spawnp(pid, file, actions, attributes, argv, envp);
}

pid_t fork()
{
    note("fork", nullptr);
    return g_fork();
}

} // extern "C"
