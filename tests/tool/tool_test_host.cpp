// The console tool with the toy reader and writer registered. TOOLTEST_STARTUP ("manager",
// "settings" or "scene") makes that start-up step fail.

#include "toy_format.h"
#include "tool/tool.h"

#include <cstdlib>
#include <cstring>

namespace {

bool StartupFails(const char* step)
{
    const char* value = std::getenv("TOOLTEST_STARTUP");
    return value && std::strcmp(value, step) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    FbxToolHooks hooks;
    hooks.registerFormats = RegisterToyFormats;
    if (StartupFails("manager"))
        hooks.createManager = []() -> FbxSdkManager* { return nullptr; };
    if (StartupFails("settings"))
        hooks.createIOSettings = [](FbxSdkManager&) -> FbxIOSettings* { return nullptr; };
    if (StartupFails("scene"))
        hooks.createScene = [](FbxSdkManager&) -> FbxScene* { return nullptr; };
    return RunTool(argc, argv, &hooks);
}
