// A plug-in library for the loader tests, built in three kinds:
//   1: registers "Alpha" (initialises), 2: "Alpha" and "Beta" (fails to initialise),
//   3: a plain library without the registration function.
// It reports what happens through FbxTestPluginRecord, which the test program exports.

#include "manager/plugin.h"
#include "object/event.h"

#include <cstdio>
#include <new>

extern "C" void FbxTestPluginRecord(const char* event);

#if TEST_PLUGIN_KIND != 3
namespace {

// Listens on the loader's emitter for "FbxTestEvent".
class TestHandler final : public FbxEventHandler {
public:
    int32_t HandledTypeId() const override { return FbxEventTypeRegistry::GetId("FbxTestEvent"); }
    void Receive(const FbxEventBase&) override { FbxTestPluginRecord("event"); }
};

class TestPlugin final : public FbxPlugin {
public:
    TestPlugin(const char* name, bool succeeds, FbxLibraryHandle module)
        : FbxPlugin(FbxPluginDefinition{name, "1.0"}, module), succeeds_(succeeds)
    {
    }
    ~TestPlugin() override { Record("destroy"); }
    bool OnInitialize() override
    {
        Record("init");
        if (succeeds_ && Data().emitter)
            if (void* block = FbxMemAlloc(sizeof(TestHandler)))
                Data().emitter->AddListener(new (block) TestHandler());
        return succeeds_;
    }
    bool OnTerminate() override
    {
        Record("term");
        return true;
    }
    void Reserved() override {}

private:
    void Record(const char* what)
    {
        char line[64];
        std::snprintf(line, sizeof line, "%s:%s", what, Definition().name.CStr());
        FbxTestPluginRecord(line);
    }
    bool succeeds_;
};

TestPlugin* gPlugins[2] = {nullptr, nullptr};

} // namespace

extern "C" __attribute__((visibility("default"))) void FBXPluginRegistration(FbxPluginContainer& container,
                                                                               FbxLibraryHandle library)
{
    FbxTestPluginRecord("register");
    gPlugins[0] = new TestPlugin("Alpha", true, library);
    container.Register(*gPlugins[0]);
#if TEST_PLUGIN_KIND == 2
    gPlugins[1] = new TestPlugin("Beta", false, library);
    container.Register(*gPlugins[1]);
#endif
}

extern "C" __attribute__((visibility("default"))) void FBXPluginUnregistration(FbxPluginContainer&, FbxLibraryHandle)
{
    FbxTestPluginRecord("unregister");
    for (TestPlugin*& plugin : gPlugins) {
        delete plugin;
        plugin = nullptr;
    }
}
#else
extern "C" __attribute__((visibility("default"))) int FbxTestPlainLibrary()
{
    return 3;
}
#endif
