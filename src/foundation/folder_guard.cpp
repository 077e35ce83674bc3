#include "foundation/folder_guard.h"

#include "foundation/path_tools.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool gEnabled = false;
bool gStartFailed = false;
int gSocket = -1; // the program's end

// Messages are a tag byte ('+' watch, '-' release) and the path, ended by a zero byte.
void Send(char tag, const char* folder)
{
    if (gSocket < 0 || !folder || !*folder)
        return;
    std::string message(1, tag);
    message += folder;
    message += '\0';
    const char* next = message.data();
    size_t left = message.size();
    while (left > 0) {
        // A helper that is gone must not end the program with SIGPIPE.
        const ssize_t sent = send(gSocket, next, left, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0) {
            close(gSocket);
            gSocket = -1;
            return;
        }
        next += sent;
        left -= static_cast<size_t>(sent);
    }
}

// The helper: reads messages until the program's end of the socket closes, then removes what is
// still watched. Never returns; never flushes the standard streams it shares with the program.
[[noreturn]] void Serve(int socket)
{
    // A group of its own, so that a signal to the program's process group (a terminal's stop
    // keys, a kill of the group) ends the program, not its helper.
    (void)setpgid(0, 0);
    for (int stop : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
        std::signal(stop, SIG_IGN);
    // Nothing of the program's is held: not its locks, not its output (a reader of the program's
    // output sees its end when the program ends). The socket moves clear of the standard streams
    // first: it may be one of them when the program started with one closed.
    const int held = fcntl(socket, F_DUPFD, 10);
    if (held < 0)
        _exit(1);
    const int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd)
        if (null >= 0 && null != fd)
            dup2(null, fd);
    dup2(held, 3);
    socket = 3;
    close_range(4, ~0u, 0);

    std::vector<std::string> watched;
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(socket, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        pending.append(buffer, static_cast<size_t>(got));
        size_t end;
        while ((end = pending.find('\0')) != std::string::npos) {
            const std::string path = pending.substr(1, end - 1);
            if (pending[0] == '+') {
                watched.push_back(path);
            } else {
                for (size_t i = 0; i < watched.size(); ++i) {
                    if (watched[i] == path) {
                        watched.erase(watched.begin() + static_cast<std::ptrdiff_t>(i));
                        break;
                    }
                }
            }
            pending.erase(0, end + 1);
        }
    }
    for (const std::string& path : watched)
        (void)FbxPathTools::RemoveFolderTree(path.c_str());
    _exit(0);
}

bool Start()
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    const pid_t pid = fork();
    if (pid < 0) {
        close(pair[0]);
        close(pair[1]);
        return false;
    }
    if (pid == 0) {
        close(pair[0]);
        Serve(pair[1]);
    }
    close(pair[1]);
    gSocket = pair[0];
    return true;
}

} // namespace

namespace FbxFolderGuard {

void Enable() { gEnabled = true; }

void Watch(const char* folder)
{
    if (!gEnabled || !folder || !*folder)
        return;
    if (gSocket < 0 && !gStartFailed && !Start())
        gStartFailed = true;
    Send('+', folder);
}

void Release(const char* folder)
{
    if (folder && *folder)
        Send('-', folder);
}

} // namespace FbxFolderGuard
