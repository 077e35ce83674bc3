/*
 * Lets tests watch the plug-in hooks without loading any library from disk. The helper at the end
 * wraps the given plug-ins in a loader and passes it to the manager; loading registers each
 * plug-in and unloading takes it out again. The plug-ins of a test can write to one log, so its
 * lines show the order of calls across all of them.
 */
#pragma once
// In-process plug-ins for the hook tests: a loader that registers the plug-ins it is given,
// and a plug-in that logs every hook it receives as "<hook>:<plug-in>[:<object name>]".

#include "foundation/memory.h"
#include "manager/manager.h"
#include "manager/plugin.h"
#include "object/object.h"

#include <string>
#include <vector>

class RecordingPlugin final : public FbxPlugin {
public:
    // The log is held by reference and must stay alive for as long as hooks can arrive.
    RecordingPlugin(const char* name, const char* version, std::vector<std::string>& log)
        : FbxPlugin(FbxPluginDefinition{name, version}, nullptr), log_(log)
    {
    }
    bool OnInitialize() override { return true; }
    bool OnTerminate() override { return true; }
    void Reserved() override {}
    void OnReadStart(FbxObject* scene) override { Log("readStart", scene); }
    void OnReadEnd(FbxObject* scene) override { Log("readEnd", scene); }
    void OnWriteStart(FbxObject* scene) override { Log("writeStart", scene); }
    void OnWriteEnd(FbxObject* scene) override { Log("writeEnd", scene); }
    void OnWriteParameters(FbxObject* parameters) override { Log("writeParameters", parameters); }
    void OnReadParameters(FbxObject* parameters) override { Log("readParameters", parameters); }

private:
    void Log(const char* hook, const FbxObject* object)
    {
        // For example, the read start hook of Alpha with an object named Scene gives
        // "readStart:Alpha:Scene". A null object leaves off the last part.
        std::string line = std::string(hook) + ":" + Definition().name.CStr();
        if (object)
            line += std::string(":") + object->Name();
        log_.push_back(line);
    }
    std::vector<std::string>& log_;
};

class InProcessLoader final : public FbxPluginLoader {
public:
    explicit InProcessLoader(std::vector<FbxPlugin*> plugins) : plugins_(std::move(plugins)) {}
    // Unloading has to start here: once the base destructor runs, calls no longer reach this
    // class's OwnUnload and the list is gone.
    ~InProcessLoader() override { Unload(); }

protected:
    bool OwnLoad(const FbxPluginData&) override
    {
        for (FbxPlugin* plugin : plugins_)
            Register(*plugin);
        return true;
    }
    void OwnUnload(const FbxPluginData&) override
    {
        for (FbxPlugin* plugin : plugins_)
            Unregister(*plugin);
    }

private:
    // Plain pointers that the loader never deletes.
    std::vector<FbxPlugin*> plugins_;
};

// Gives the manager a loader with these plug-ins; they must outlive the manager.
inline bool AddInProcessPlugins(FbxSdkManager& manager, std::vector<FbxPlugin*> plugins)
{
    return manager.AdoptPluginLoader(FbxNew<InProcessLoader>(std::move(plugins)));
}
