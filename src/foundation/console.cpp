#include "foundation/console.h"

#include <cctype>
#include <cstdio>

#include <termios.h>
#include <unistd.h>

namespace {

// Echo off for its lifetime when the standard input is a terminal; nothing otherwise.
class StdinEchoOff {
public:
    StdinEchoOff()
    {
        if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0)
            return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~StdinEchoOff()
    {
        if (active_)
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    }
    StdinEchoOff(const StdinEchoOff&) = delete;
    StdinEchoOff& operator=(const StdinEchoOff&) = delete;

private:
    termios saved_{};
    bool active_ = false;
};

} // namespace

bool FbxReadSecretWord(char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return false;
    buffer[0] = '\0';
    StdinEchoOff echoOff;
    int c = std::getchar();
    while (c != EOF && std::isspace(static_cast<unsigned char>(c)))
        c = std::getchar();
    if (c == EOF)
        return false;
    size_t length = 0;
    while (c != EOF && !std::isspace(static_cast<unsigned char>(c))) {
        if (length + 1 >= size) {
            std::ungetc(c, stdin);
            break;
        }
        buffer[length++] = static_cast<char>(c);
        c = std::getchar();
    }
    if (c != EOF && std::isspace(static_cast<unsigned char>(c)))
        std::ungetc(c, stdin);
    buffer[length] = '\0';
    return true;
}
