// A plug-in library that only tells it was loaded: its registration makes the file that
// TOOLTEST_PLUGIN_MARK names and registers no plug-in.

#include "manager/plugin.h"

#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) void FBXPluginRegistration(FbxPluginContainer&, FbxLibraryHandle)
{
    if (const char* mark = std::getenv("TOOLTEST_PLUGIN_MARK"))
        if (FILE* file = std::fopen(mark, "w"))
            std::fclose(file);
}
