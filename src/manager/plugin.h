#pragma once
// Plug-ins: classes derived from FbxPlugin, made by shared libraries found at run time.
//
// A plug-in library exports "FBXPluginRegistration" (and optionally "FBXPluginUnregistration"),
// both FbxPluginRegistrationFunction. A loader loads the library and calls the registration
// function with a container; the library creates its plug-ins and registers them there. The
// loader then initialises every registered plug-in and keeps the library loaded until Unload,
// which terminates the plug-ins, lets each library unregister (and destroy) its plug-ins and
// frees the libraries. Plug-ins belong to the library that made them, never to the loader.

#include "foundation/dyn_array.h"
#include "foundation/dynamic_library.h"
#include "foundation/intrusive_list.h"
#include "foundation/text.h"
#include "object/event_emitter.h"

#include <cstdint>

class FbxSdkManager;
class FbxObject;
class FbxPluginContainer;

struct FbxPluginDefinition {
    FbxText name;
    FbxText version;
};

struct FbxPluginData {
    FbxEventEmitter* emitter = nullptr;
    FbxSdkManager* manager = nullptr;
    FbxPluginContainer* container = nullptr;
};

class FbxPlugin {
public:
    FbxPlugin(const FbxPluginDefinition& definition, FbxLibraryHandle module);
    FbxPlugin(const FbxPlugin&) = delete;
    FbxPlugin& operator=(const FbxPlugin&) = delete;
    // Destroys the handlers the plug-in owns and leaves its container.
    virtual ~FbxPlugin();

    virtual bool OnInitialize() = 0;
    virtual bool OnTerminate() = 0;
    virtual void OnWriteStart(FbxObject* /*scene*/) {}
    virtual void OnWriteParameters(FbxObject* /*parameters*/) {}
    virtual void OnWriteEnd(FbxObject* /*scene*/) {}
    virtual void OnReadStart(FbxObject* /*scene*/) {}
    virtual void OnReadParameters(FbxObject* /*parameters*/) {}
    virtual void OnReadEnd(FbxObject* /*scene*/) {}
    virtual void Reserved() = 0;

    // Once initialised, further calls return the kept result. Otherwise copies the data,
    // creates a "PluginSettings" object in the data's manager and runs OnInitialize.
    bool Initialize(const FbxPluginData& data);
    // False when not initialised; else OnTerminate, disposal of the settings object.
    bool Terminate();
    bool IsInitialized() const { return initialized_; }

    const FbxPluginDefinition& Definition() const { return definition_; }
    FbxLibraryHandle Module() const { return module_; }
    const FbxPluginData& Data() const { return data_; }
    FbxObject* Settings() const { return settings_; }
    // The event handlers the plug-in owns (destroyed with it).
    IntrusiveList<FbxEventHandler>& Handlers() { return handlers_; }

    IntrusiveListNode<FbxPlugin> containerNode;

private:
    IntrusiveList<FbxEventHandler> handlers_;
    bool initialized_ = false;
    FbxPluginData data_;
    FbxPluginDefinition definition_;
    FbxLibraryHandle module_ = nullptr;
    FbxObject* settings_ = nullptr;
};

// Signature of "FBXPluginRegistration" and "FBXPluginUnregistration".
using FbxPluginRegistrationFunction = void (*)(FbxPluginContainer& container, FbxLibraryHandle library);
inline constexpr const char* kFbxPluginRegistrationSymbol = "FBXPluginRegistration";
inline constexpr const char* kFbxPluginUnregistrationSymbol = "FBXPluginUnregistration";

class FbxPluginContainer {
public:
    FbxPluginContainer() = default;
    FbxPluginContainer(const FbxPluginContainer&) = delete;
    FbxPluginContainer& operator=(const FbxPluginContainer&) = delete;
    // Unlinks every plug-in (none is destroyed) and clears the emitter.
    virtual ~FbxPluginContainer();

    // Appends the plug-in at the end of the list.
    void Register(FbxPlugin& plugin);
    // Unlinks the plug-in; nothing when it is not in this container.
    void Unregister(FbxPlugin& plugin);

    IntrusiveList<FbxPlugin>& Plugins() { return plugins_; }
    const IntrusiveList<FbxPlugin>& Plugins() const { return plugins_; }
    FbxEventEmitter& Emitter() { return emitter_; }

private:
    FbxEventEmitter emitter_;
    IntrusiveList<FbxPlugin> plugins_;
};

class FbxPluginLoader : public FbxPluginContainer {
public:
    enum State : int32_t {
        PluginsReady = 0,      // at least one plug-in, every one initialised
        NoPlugins = 1,         // none registered (also after Unload)
        AllPluginsFailed = 2,  // every registered plug-in failed to initialise
        SomePluginsFailed = 3, // some, not all
    };

    ~FbxPluginLoader() override = default;

    // Loads (OwnLoad), initialises every registered plug-in and unregisters those that fail.
    // A null emitter in data becomes the loader's own, a null container the loader.
    State Load(const FbxPluginData& data);
    // Terminates every plug-in, then OwnUnload; the state becomes NoPlugins.
    void Unload();
    State GetState() const { return state_; }
    const FbxPluginData& Data() const { return data_; }

protected:
    FbxPluginLoader() = default;
    // Derived destructors call Unload themselves: OwnUnload is theirs.
    virtual bool OwnLoad(const FbxPluginData& data) = 0;
    virtual void OwnUnload(const FbxPluginData& data) = 0;

private:
    State state_ = NoPlugins;
    FbxPluginData data_;
};

// Loads every file of a folder whose extension equals the given one byte for byte.
class FbxPluginDirectoryLoader final : public FbxPluginLoader {
public:
    FbxPluginDirectoryLoader(const char* folder, const char* extension);
    ~FbxPluginDirectoryLoader() override;

    int32_t LibraryCount() const { return libraries_.GetCount(); }

protected:
    bool OwnLoad(const FbxPluginData& data) override;
    void OwnUnload(const FbxPluginData& data) override;

private:
    FbxText folder_;
    FbxText extension_;
    FbxDynArray<FbxLibraryHandle> libraries_;
};

// Loads one library file.
class FbxPluginFileLoader final : public FbxPluginLoader {
public:
    explicit FbxPluginFileLoader(const char* path);
    ~FbxPluginFileLoader() override;

    FbxLibraryHandle Library() const { return library_; }

protected:
    bool OwnLoad(const FbxPluginData& data) override;
    void OwnUnload(const FbxPluginData& data) override;

private:
    FbxLibraryHandle library_ = nullptr;
    FbxText path_;
};
