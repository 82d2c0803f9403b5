// Preloaded into a program under test (LD_PRELOAD): appends one line to the
// file named by ZZ_CHILDWATCH_LOG for every program it starts,
//   <before|after> <exec|spawn> <program>
// saying whether the program had asked for its window's map (xcb_map_window)
// by then, and whether the child was forked and then ran exec ("exec", noted
// in the child) or was started by posix_spawn ("spawn", which runs no fork
// and no exec of its own). Only children of the program named by
// ZZ_CHILDWATCH_PROGRAM (pril-zuzuzozo when unset) are written down: the
// programs they start in turn load this too.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>

struct xcb_connection_t;
struct xcb_void_cookie_t
{
    unsigned int sequence;
};

namespace {

using Map = xcb_void_cookie_t (*)(xcb_connection_t *, uint32_t);
using Exec = int (*)(const char *, char *const[], char *const[]);
using ExecNoEnv = int (*)(const char *, char *const[]);
using Spawn = int (*)(pid_t *, const char *, const posix_spawn_file_actions_t *,
                      const posix_spawnattr_t *, char *const[], char *const[]);

std::atomic<bool> g_mapAsked{false};
bool g_isWatched = false;
char g_log[4096];
// Looked up before any fork: a child may not call the dynamic linker.
Map g_map;
Exec g_execve, g_execvpe;
ExecNoEnv g_execv, g_execvp;
Spawn g_spawn, g_spawnp;

template<typename Function>
Function next(const char *symbol)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

__attribute__((constructor)) void setUp()
{
    char exe[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    const char *name = length > 0 ? strrchr(exe, '/') : nullptr;
    const char *watched = getenv("ZZ_CHILDWATCH_PROGRAM");
    if (watched == nullptr || *watched == '\0')
        watched = "pril-zuzuzozo";
    g_isWatched = name != nullptr && strcmp(name + 1, watched) == 0;
    const char *log = getenv("ZZ_CHILDWATCH_LOG");
    if (log != nullptr && strlen(log) < sizeof g_log)
        strcpy(g_log, log);
    g_map = next<Map>("xcb_map_window");
    g_execve = next<Exec>("execve");
    g_execvpe = next<Exec>("execvpe");
    g_execv = next<ExecNoEnv>("execv");
    g_execvp = next<ExecNoEnv>("execvp");
    g_spawn = next<Spawn>("posix_spawn");
    g_spawnp = next<Spawn>("posix_spawnp");
}

// In the child, between its fork and its exec: only async-signal-safe calls.
void note(const char *how, const char *program)
{
    if (!g_isWatched || g_log[0] == '\0' || program == nullptr)
        return;
    const int fd = open(g_log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    char line[4200];
    const char *when = g_mapAsked ? "after " : "before ";
    size_t used = 0;
    for (const char *part : {when, how, " ", program, "\n"}) {
        const size_t n = strnlen(part, sizeof line - used - 1);
        memcpy(line + used, part, n);
        used += n;
    }
    (void)!write(fd, line, used);
    close(fd);
}

} // namespace

extern "C" {

xcb_void_cookie_t xcb_map_window(xcb_connection_t *connection, uint32_t window)
{
    g_mapAsked = true;
    if (g_map == nullptr)
        g_map = next<Map>("xcb_map_window");
    return g_map(connection, window);
}

int execve(const char *path, char *const argv[], char *const envp[])
{
    note("exec", path);
    return g_execve(path, argv, envp);
}

int execv(const char *path, char *const argv[])
{
    note("exec", path);
    return g_execv(path, argv);
}

int execvp(const char *file, char *const argv[])
{
    note("exec", file);
    return g_execvp(file, argv);
}

int execvpe(const char *file, char *const argv[], char *const envp[])
{
    note("exec", file);
    return g_execvpe(file, argv, envp);
}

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

} // extern "C"
