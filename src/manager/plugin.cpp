/*
 * Runs shared-library plug-ins from loading to release. Load lets OwnLoad open libraries whose
 * registration functions put plug-ins into a container, then initialises what that container lists
 * and sums up the outcome as a state. Unload goes backwards: plug-ins terminate, the loader's
 * emitter is emptied, and OwnUnload has the libraries unregister before freeing them. The two
 * loaders differ only in how they find libraries and keep their handles. The plug-in code lives in
 * those libraries, so each must stay loaded until its plug-ins are finished with.
 */
#include "manager/plugin.h"

#include "foundation/folder_iterator.h"
#include "object/object.h"

#include <cstring>

// --- FbxPlugin ------------------------------------------------------------------------------

FbxPlugin::FbxPlugin(const FbxPluginDefinition& definition, FbxLibraryHandle module)
    : containerNode(this), definition_(definition), module_(module)
{
}

FbxPlugin::~FbxPlugin()
{
    handlers_.DestroyAll();
}

bool FbxPlugin::Initialize(const FbxPluginData& data)
{
    if (initialized_)
        return true;
    // Data and settings are stored before OnInitialize runs, so the plug-in can already use Data()
    // and Settings() there. When it returns false, initialized_ stays false and a later call tries
    // again.
    data_ = data;
    // A settings object of an earlier failed attempt stays with the manager, which disposes
    // of it with its other objects.
    settings_ = data.manager
                    ? FbxCreateObjectOfClass(data.manager, FbxObject::ClassId, "PluginSettings", nullptr, nullptr)
                    : nullptr;
    initialized_ = OnInitialize();
    return initialized_;
}

bool FbxPlugin::Terminate()
{
    if (!initialized_)
        return false;
    // OnTerminate runs while the settings object still exists. Its result is only passed on: even
    // on false the plug-in ends up uninitialised, and a second call returns false at the top.
    bool result = OnTerminate();
    if (settings_)
        settings_->Dispose();
    settings_ = nullptr;
    initialized_ = false;
    return result;
}

// --- FbxPluginContainer ---------------------------------------------------------------------

FbxPluginContainer::~FbxPluginContainer()
{
    plugins_.UnlinkAll();
    emitter_.Clear();
}

void FbxPluginContainer::Register(FbxPlugin& plugin)
{
    plugin.containerNode.owner = &plugin;
    plugins_.PushBack(&plugin.containerNode);
}

void FbxPluginContainer::Unregister(FbxPlugin& plugin)
{
    for (IntrusiveListNode<FbxPlugin>* node = plugins_.First(); node; node = plugins_.Next(node)) {
        // Matching by owner while walking this list is what makes a plug-in registered elsewhere a
        // no-op.
        if (node->owner == &plugin) {
            node->Unlink();
            return;
        }
    }
}

// --- FbxPluginLoader ------------------------------------------------------------------------

FbxPluginLoader::State FbxPluginLoader::Load(const FbxPluginData& data)
{
    state_ = NoPlugins;
    data_ = data;
    if (!data_.emitter)
        data_.emitter = &Emitter();
    if (!data_.container)
        data_.container = this;
    // The result is not used: the state depends only on which plug-ins the container holds
    // afterwards.
    OwnLoad(data_);

    IntrusiveList<FbxPlugin>& plugins = data_.container->Plugins();
    FbxDynArray<FbxPlugin*> failed;
    int32_t total = 0;
    for (IntrusiveListNode<FbxPlugin>* node = plugins.First(); node; node = plugins.Next(node)) {
        ++total;
        // Plug-ins initialised earlier return true at once and count as successes, so repeating
        // Load does not run their OnInitialize again.
        if (!node->owner->Initialize(data_))
            failed.Add(node->owner);
    }
    if (total > 0) {
        // With three plug-ins, no failure gives PluginsReady, one gives SomePluginsFailed and
        // three give AllPluginsFailed.
        if (failed.GetCount() == 0)
            state_ = PluginsReady;
        else if (failed.GetCount() == total)
            state_ = AllPluginsFailed;
        else
            state_ = SomePluginsFailed;
    }
    // Done after the walk, because unlinking a node inside it would break the step to the next
    // one.
    for (FbxPlugin* plugin : failed)
        data_.container->Unregister(*plugin);
    return state_;
}

void FbxPluginLoader::Unload()
{
    // Before any Load the stored container is null, so the loader's own list is used.
    FbxPluginContainer* container = data_.container ? data_.container : this;
    IntrusiveList<FbxPlugin>& plugins = container->Plugins();
    for (IntrusiveListNode<FbxPlugin>* node = plugins.First(); node; node = plugins.Next(node))
        node->owner->Terminate();
    // Handlers the plug-ins left on the loader's emitter run code of their libraries: they go
    // before the libraries do.
    Emitter().Clear();
    OwnUnload(data_);
    state_ = NoPlugins;
}

// --- Loaders --------------------------------------------------------------------------------

namespace {

FbxPluginRegistrationFunction RegistrationOf(FbxLibraryHandle library, const char* symbol)
{
    return reinterpret_cast<FbxPluginRegistrationFunction>(FbxGetLibrarySymbol(library, symbol));
}

void RunUnregistration(FbxPluginContainer* container, FbxLibraryHandle library)
{
    if (FbxPluginRegistrationFunction unregister = RegistrationOf(library, kFbxPluginUnregistrationSymbol))
        unregister(*container, library);
}

} // namespace

FbxPluginDirectoryLoader::FbxPluginDirectoryLoader(const char* folder, const char* extension)
    : folder_(folder), extension_(extension)
{
}

FbxPluginDirectoryLoader::~FbxPluginDirectoryLoader()
{
    Unload();
}

bool FbxPluginDirectoryLoader::OwnLoad(const FbxPluginData& data)
{
    bool registered = false;
    FbxFolderIterator entries;
    // An empty folder text names no folder: nothing is listed, nothing loaded.
    if (folder_.IsEmpty() || !entries.Open(folder_.CStr()))
        return false;
    do {
        // Here continue jumps to the loop condition, so a skipped entry still advances the
        // iterator.
        if (!(entries.EntryExtension() == extension_))
            continue;
        FbxText path = FbxText(folder_) + "/" + entries.EntryName();
        FbxLibraryHandle library = FbxLoadLibrary(path.CStr());
        if (!library)
            continue;
        FbxPluginRegistrationFunction registration = RegistrationOf(library, kFbxPluginRegistrationSymbol);
        if (!registration) {
            // Not a plug-in: nothing would ever free it later.
            FbxFreeLibrary(library);
            continue;
        }
        registration(*data.container, library);
        registered = true;
        if (libraries_.Add(library) < 0) {
            // Without a record the library could never be unregistered and freed: do it now.
            RunUnregistration(data.container, library);
            FbxFreeLibrary(library);
        }
    } while (entries.Next());
    // True once any registration function has run, even if it registered no plug-in.
    return registered;
}

void FbxPluginDirectoryLoader::OwnUnload(const FbxPluginData& data)
{
    FbxPluginContainer* container = data.container ? data.container : this;
    for (FbxLibraryHandle library : libraries_) {
        RunUnregistration(container, library);
        FbxFreeLibrary(library);
    }
    // Emptying the list makes a repeated Unload, such as the destructor's after an explicit one,
    // find no library to free twice.
    libraries_.ArrayFree();
}

FbxPluginFileLoader::FbxPluginFileLoader(const char* path) : path_(path) {}

FbxPluginFileLoader::~FbxPluginFileLoader()
{
    Unload();
}

bool FbxPluginFileLoader::OwnLoad(const FbxPluginData& data)
{
    // One loader holds one library at a time; the current one must be unloaded first.
    if (library_)
        return false;
    // The name is a path: a bare name means the current folder, never the loader's search
    // (library path variables, its cache, the system folders).
    FbxText path = path_;
    // "a.so" becomes "./a.so", while "lib/a.so" and an empty path stay as they are.
    if (!path.IsEmpty() && !std::strchr(path.CStr(), '/'))
        path = FbxText("./") + path;
    library_ = FbxLoadLibrary(path.CStr());
    if (!library_)
        return false;
    FbxPluginRegistrationFunction registration = RegistrationOf(library_, kFbxPluginRegistrationSymbol);
    if (!registration) {
        // Not a plug-in: nothing would ever use it.
        FbxFreeLibrary(library_);
        library_ = nullptr;
        return false;
    }
    registration(*data.container, library_);
    return true;
}

void FbxPluginFileLoader::OwnUnload(const FbxPluginData& data)
{
    if (!library_)
        return;
    RunUnregistration(data.container ? data.container : this, library_);
    // The handle is forgotten only when freeing succeeds; while it remains set, OwnLoad refuses to
    // load.
    if (FbxFreeLibrary(library_))
        library_ = nullptr;
}
