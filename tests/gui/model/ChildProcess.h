#pragma once

#include <functional>

#include <csignal>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace RecordFileTest
{
// Runs the body in a child process whose files may not grow past the limit
// (which holds for root as well, unlike permission bits) and returns its exit
// code, -1 if it did not exit.
inline int inChildWithFileSizeLimit(rlim_t limit, const std::function<int()>& rBody)
{
    const pid_t child = fork();
    if (child == 0)
    {
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit fileSize = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &fileSize);
        _exit(rBody());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
} // namespace RecordFileTest
