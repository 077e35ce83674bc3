// The console tool with the toy reader and writer registered. TOOLTEST_STARTUP ("manager",
// "settings" or "scene") makes that start-up step fail. TOOLTEST_FORMATS=library leaves the toy
// formats out (the library's own readers and writers only). TOOLTEST_FILESYSTEM stands in for a
// file system that lacks calls a new name is made with: "no-exclusive-rename" (no rename that
// keeps what stands at the new name) or "no-exclusive-rename-or-links" (nor hard links).
// TOOLTEST_PAUSE_AFTER_LOAD names a file the run makes once the scene is loaded, then waits there
// until a signal ends it, or, with TOOLTEST_RESUME_WHEN naming a file, until that file exists.
// TOOLTEST_PROGRAM_FOLDER stands in for the executable's folder ("" as when it cannot be told).

#include "toy_format.h"
#include "foundation/file_system.h"
#include "tool/tool.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

bool Is(const char* variable, const char* value)
{
    const char* set = std::getenv(variable);
    return set && std::strcmp(set, value) == 0;
}

bool StartupFails(const char* step)
{
    return Is("TOOLTEST_STARTUP", step);
}

int Unsupported(const char*, const char*)
{
    errno = EINVAL;
    return -1;
}

int NotPermitted(const char*, const char*)
{
    errno = EPERM;
    return -1;
}

void PauseAfterLoad()
{
    if (const char* marker = std::getenv("TOOLTEST_PAUSE_AFTER_LOAD"))
        std::fclose(std::fopen(marker, "w"));
    const char* resume = std::getenv("TOOLTEST_RESUME_WHEN");
    if (!resume)
        for (;;)
            pause();
    while (access(resume, F_OK) != 0)
        usleep(10000);
}

} // namespace

int main(int argc, char** argv)
{
    FbxToolHooks hooks;
    if (!Is("TOOLTEST_FORMATS", "library"))
        hooks.registerFormats = RegisterToyFormats;
    const bool noLinks = Is("TOOLTEST_FILESYSTEM", "no-exclusive-rename-or-links");
    if (noLinks || Is("TOOLTEST_FILESYSTEM", "no-exclusive-rename")) {
        FbxNewNameCalls calls;
        calls.renameNoReplace = Unsupported;
        if (noLinks)
            calls.link = NotPermitted; // as on FAT
        FbxSetNewNameCalls(&calls);
    }
    if (std::getenv("TOOLTEST_PROGRAM_FOLDER"))
        hooks.applicationDirectory = []() -> const char* { return std::getenv("TOOLTEST_PROGRAM_FOLDER"); };
    if (std::getenv("TOOLTEST_PAUSE_AFTER_LOAD"))
        hooks.afterLoad = PauseAfterLoad;
    if (StartupFails("manager"))
        hooks.createManager = []() -> FbxSdkManager* { return nullptr; };
    if (StartupFails("settings"))
        hooks.createIOSettings = [](FbxSdkManager&) -> FbxIOSettings* { return nullptr; };
    if (StartupFails("scene"))
        hooks.createScene = [](FbxSdkManager&) -> FbxScene* { return nullptr; };
    return RunTool(argc, argv, &hooks);
}
