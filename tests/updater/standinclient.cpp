// Stands in for the store client in the updater's tests. It appends what
// happens to it to the file $ZZ_EVENTS, one line each:
//   CLIENT-START <pid> <own program path>   at start
//   CLIENT-TERM                               when SIGTERM arrives
//   CLIENT-EXIT                               $ZZ_CLIENT_EXIT_DELAY_MS later, as it ends
// With ZZ_CLIENT_IGNORE_TERM=1 it stays on SIGTERM. With
// ZZ_CLIENT_ASK_UPDATE=1 it asks the update question on standard output and,
// as the client does on "确认", starts pril-zuzuzozo-updater of its own
// directory with its own pid.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char **environ;

namespace {

volatile sig_atomic_t g_term = 0;

void onTerm(int)
{
    g_term = 1;
}

void event(const std::string &line)
{
    const char *path = std::getenv("ZZ_EVENTS");
    if (!path)
        return;
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd < 0)
        return;
    const std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

std::string ownPath()
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

bool envIs(const char *name, const char *value)
{
    const char *v = std::getenv(name);
    return v && std::strcmp(v, value) == 0;
}

void startUpdater(const std::string &self, const sigset_t &mask)
{
    const std::string dir = self.substr(0, self.rfind('/'));
    const std::string updater = dir + "/pril-zuzuzozo-updater";
    const std::string pid = std::to_string(::getpid());
    char *argv[] = {const_cast<char *>(updater.c_str()), const_cast<char *>(pid.c_str()), nullptr};
    // The client the updater starts again must not ask once more.
    std::vector<char *> env;
    for (char **e = environ; *e; ++e) {
        if (std::strncmp(*e, "ZZ_CLIENT_ASK_UPDATE=", 21) != 0)
            env.push_back(*e);
    }
    env.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // As a real client would hand it on: nothing blocked, SIGCHLD default.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    const int rc = posix_spawn(&child, updater.c_str(), nullptr, &attr, argv, env.data());
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        event("CLIENT-UPDATER-FAILED");
}

} // namespace

int main()
{
    struct sigaction action = {};
    action.sa_handler = onTerm;
    ::sigaction(SIGTERM, &action, nullptr);
    // SIGTERM stays blocked except inside sigsuspend, so one that comes
    // before the wait is not lost.
    sigset_t blocked, waiting;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &blocked, &waiting);
    sigdelset(&waiting, SIGTERM);
    // The updater it starts is reaped by no one otherwise.
    ::signal(SIGCHLD, SIG_IGN);

    const std::string self = ownPath();
    event("CLIENT-START " + std::to_string(::getpid()) + " " + self);
    std::printf("READY %d\n", int(::getpid()));
    if (envIs("ZZ_CLIENT_ASK_UPDATE", "1")) {
        std::printf("应用商店有更新，是否现在升级？\n");
        startUpdater(self, waiting);
    }
    std::fflush(stdout);

    const bool ignoreTerm = envIs("ZZ_CLIENT_IGNORE_TERM", "1");
    for (;;) {
        while (!g_term)
            ::sigsuspend(&waiting);
        event("CLIENT-TERM");
        if (ignoreTerm) {
            g_term = 0;
            continue;
        }
        const char *delay = std::getenv("ZZ_CLIENT_EXIT_DELAY_MS");
        ::usleep(useconds_t((delay ? std::atoi(delay) : 0) * 1000));
        event("CLIENT-EXIT");
        return 0;
    }
}
