// End-to-end checks of the console tool: run the built program and look at its output and exit code.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct RunResult {
    int exitCode = -1000;
    std::string out;
};

RunResult RunTool(const std::string& args)
{
    RunResult r;
    std::string cmd = std::string("'") + FBX_TOOL_PATH + "' " + args + " </dev/null 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int status = pclose(p);
    if (WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    return r;
}

TEST(ToolTest, NoArgumentExitsMinusOneSilently)
{
    RunResult r = RunTool("");
    EXPECT_EQ(r.exitCode, 255); // -1 as seen by the parent
    EXPECT_EQ(r.out, "");
}

} // namespace
