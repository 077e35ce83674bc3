#include "foundation/folder_guard.h"

#include "foundation/made_folder.h"
#include "foundation/path_tools.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

extern char** environ;

namespace {

// The helper's start: the program's executable with this argument, its socket as descriptor 3.
constexpr const char* kHelperArgument = "--fbx-folder-guard-helper";
constexpr int kHelperSocket = 3;
// A message: a tag byte ('+' watch, '-' release), the folder's device and inode (8 bytes each)
// and its name; a watch carries the folder it was made in as a descriptor.
constexpr size_t kHeaderBytes = 17;
constexpr size_t kMaxMessageBytes = 4096;

bool gEnabled = false;
bool gStartFailed = false;
int gSocket = -1; // the program's end

void Send(char tag, const FbxMadeFolder& folder)
{
    if (gSocket < 0 || !folder.IsHeld() || folder.Name().Length() + kHeaderBytes > kMaxMessageBytes)
        return;
    std::string message(1, tag);
    const uint64_t id[2] = {folder.Device(), folder.Inode()};
    message.append(reinterpret_cast<const char*>(id), sizeof id);
    message.append(folder.Name().CStr(), folder.Name().Length());
    iovec part{message.data(), message.size()};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (tag == '+') {
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        cmsghdr* rights = CMSG_FIRSTHDR(&header);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int));
        const int parent = folder.Parent();
        std::memcpy(CMSG_DATA(rights), &parent, sizeof parent);
    }
    for (;;) {
        // A helper that is gone must not end the program with SIGPIPE.
        const ssize_t sent = sendmsg(gSocket, &header, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent != static_cast<ssize_t>(message.size())) {
            close(gSocket);
            gSocket = -1;
        }
        return;
    }
}

struct Watched {
    int parent;
    uint64_t device;
    uint64_t inode;
    std::string name;
};

// The helper: reads messages until the program's end of the socket closes, then removes what is
// still watched. Never returns; never flushes the standard streams it shares with the program.
[[noreturn]] void Serve(int socket)
{
    // Nothing of the program's is held: no descriptor it left open across the start.
    close_range(kHelperSocket + 1, ~0u, 0);
    // A group of its own (also set at the start), so that a signal to the program's process
    // group (a terminal's stop keys, a kill of the group) ends the program, not its helper.
    (void)setpgid(0, 0);
    for (int stop : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU})
        std::signal(stop, SIG_IGN);

    std::vector<Watched> watched;
    char buffer[kMaxMessageBytes];
    for (;;) {
        iovec part{buffer, sizeof buffer};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
        msghdr header{};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        const ssize_t got = recvmsg(socket, &header, MSG_CMSG_CLOEXEC);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        int parent = -1;
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
                continue;
            const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                if (parent < 0)
                    parent = fd;
                else
                    close(fd);
            }
        }
        if (static_cast<size_t>(got) <= kHeaderBytes || (header.msg_flags & MSG_TRUNC) != 0) {
            if (parent >= 0)
                close(parent);
            continue;
        }
        Watched folder{parent, 0, 0, std::string(buffer + kHeaderBytes, static_cast<size_t>(got) - kHeaderBytes)};
        std::memcpy(&folder.device, buffer + 1, 8);
        std::memcpy(&folder.inode, buffer + 9, 8);
        if (buffer[0] == '+' && parent >= 0) {
            watched.push_back(std::move(folder));
            continue;
        }
        if (parent >= 0)
            close(parent);
        if (buffer[0] != '-')
            continue;
        for (size_t i = 0; i < watched.size(); ++i) {
            if (watched[i].device == folder.device && watched[i].inode == folder.inode && watched[i].name == folder.name) {
                close(watched[i].parent);
                watched.erase(watched.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    }
    for (const Watched& folder : watched)
        (void)FbxPathTools::RemoveMadeFolderAt(folder.parent, folder.name.c_str(), folder.device, folder.inode);
    _exit(0);
}

bool Start()
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    // The helper's end becomes its descriptor 3; one already there is moved out of the way
    // first, since a descriptor copied onto itself would keep its close-on-exec mark.
    int helperEnd = pair[1];
    if (helperEnd == kHelperSocket) {
        helperEnd = fcntl(pair[1], F_DUPFD_CLOEXEC, kHelperSocket + 1);
        close(pair[1]);
        if (helperEnd < 0) {
            close(pair[0]);
            return false;
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    const bool actionsReady = posix_spawn_file_actions_init(&actions) == 0;
    const bool attributesReady = posix_spawnattr_init(&attributes) == 0;
    bool ready = actionsReady && attributesReady;
    sigset_t none;
    sigemptyset(&none);
    // Not the program's output: a reader of it sees its end when the program ends.
    ready = ready && posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
            posix_spawn_file_actions_adddup2(&actions, helperEnd, kHelperSocket) == 0 &&
            posix_spawn_file_actions_addclosefrom_np(&actions, kHelperSocket + 1) == 0 &&
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK) == 0 &&
            posix_spawnattr_setpgroup(&attributes, 0) == 0 && posix_spawnattr_setsigmask(&attributes, &none) == 0;
    pid_t pid = -1;
    char name[] = "fbx-folder-guard";
    char argument[64];
    std::strncpy(argument, kHelperArgument, sizeof argument - 1);
    argument[sizeof argument - 1] = 0;
    char* const argv[] = {name, argument, nullptr};
    const bool started = ready && posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv, environ) == 0;
    if (actionsReady)
        posix_spawn_file_actions_destroy(&actions);
    if (attributesReady)
        posix_spawnattr_destroy(&attributes);
    close(helperEnd);
    if (!started) {
        close(pair[0]);
        return false;
    }
    gSocket = pair[0];
    return true;
}

} // namespace

namespace FbxFolderGuard {

void Enable() { gEnabled = true; }

void Watch(const FbxMadeFolder& folder)
{
    if (!gEnabled || !folder.IsHeld())
        return;
    if (gSocket < 0 && !gStartFailed && !Start())
        gStartFailed = true;
    Send('+', folder);
}

void Release(const FbxMadeFolder& folder) { Send('-', folder); }

} // namespace FbxFolderGuard

namespace {

// Run by the C runtime before the program's own start-up (its static objects, main): the start
// of a helper serves and never returns; any other start goes on at once.
void ServeIfHelper(int argc, char** argv, char**)
{
    if (argc != 2 || !argv || !argv[1] || std::strcmp(argv[1], kHelperArgument) != 0)
        return;
    // Only a start by the guard: its socket is there, of the kind it uses.
    int type = 0;
    socklen_t length = sizeof type;
    if (getsockopt(kHelperSocket, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET)
        return;
    Serve(kHelperSocket);
}

[[gnu::used, gnu::section(".init_array")]] void (*gServeIfHelper)(int, char**, char**) = ServeIfHelper;

} // namespace
