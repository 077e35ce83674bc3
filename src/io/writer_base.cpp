/*
 * Supplies what the file writers share: default answers for optional operations, checks on node
 * names, and the steps that bring plug-ins into a write. Plug-ins are reached through the
 * manager's list on each call, so the manager given to the constructor or Init must outlive the
 * writer's use. Plug-in parameters pass from the plug-in's hook through a temporary object to the
 * field stream, with the virtual WritePluginParameters supplying the block's content.
 */
#include "io/writer_base.h"

#include "fileio/fbx/stream/field_stream.h"
#include "io/plugin_records.h"
#include "io/plugin_registry.h"
#include "manager/manager.h"
#include "manager/plugin.h"
#include "scene/document.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <cstring>

namespace {

// Names with a blank, a tab or a newline are refused by the platform writers.
bool NameHasBlank(const char* name)
{
    return std::strpbrk(name, " \t\n") != nullptr;
}

// Reports a node before its children, so the message follows the tree from the top. At depth 4096
// a node's own name is still checked, but its children are not visited.
bool CheckNamesBelow(FbxNode* node, FbxText& message, int32_t depth)
{
    bool ok = true;
    if (NameHasBlank(node->Name())) {
        message.AppendCString("\n    ");
        message.AppendCString(node->Name());
        ok = false;
    }
    // A tree deeper than this comes from no real scene; stop rather than exhaust the stack.
    if (depth >= 4096)
        return ok;
    const int32_t count = node->GetChildCount(false);
    // The recursive call stands left of && so that it runs even after a bad name; otherwise the
    // message would stop at the first one.
    for (int32_t i = 0; i < count; ++i)
        if (FbxNode* child = node->GetChild(i))
            ok = CheckNamesBelow(child, message, depth + 1) && ok;
    return ok;
}

} // namespace

FbxWriterBase::FbxWriterBase(FbxSdkManager& manager, int32_t writerId, FbxReturnStatus& status)
    : status_(&status), manager_(&manager), writerId_(writerId)
{
}

FbxWriterBase::~FbxWriterBase() = default;

bool FbxWriterBase::FileCreateOnStream(FbxByteStream*, void*)
{
    return false;
}

void FbxWriterBase::WritePluginParameters(FbxObject*) {}

void FbxWriterBase::SetProgress(FbxProgressInfo*) {}

bool FbxWriterBase::SupportsStreams() const
{
    return false;
}

void FbxWriterBase::Init(FbxSdkManager& manager, int32_t writerId, FbxReturnStatus& status)
{
    manager_ = &manager;
    writerId_ = writerId;
    status_ = &status;
}

bool FbxWriterBase::SetExportVersion(const char* versionName)
{
    exportVersion_ = versionName;
    return true;
}

bool FbxWriterBase::IsBuiltIn() const
{
    const FbxPluginRegistry* registry = manager_->GetPluginRegistry();
    return registry && registry->IsBuiltInWriter(writerId_);
}

FbxNode* FbxWriterBase::FindSingleChainRoot(FbxScene* scene)
{
    // The root only starts the walk; its own flag is not tested. With A under the root, B under A
    // and the flag on B alone, A is passed over and B returned. A second child under A would give
    // null.
    FbxNode* node = scene ? scene->RootNode() : nullptr;
    while (node && node->GetChildCount(false) == 1) {
        node = node->GetChild(0);
        if (node && node->GetFlag8())
            return node;
    }
    return nullptr;
}

bool FbxWriterBase::CheckNodeNames(FbxNode* node, FbxText& message)
{
    return !node || CheckNamesBelow(node, message, 0);
}

void FbxWriterBase::PluginsWriteBegin(FbxDocument* document)
{
    for (FbxPlugin* plugin : manager_->GetPlugins())
        plugin->OnWriteStart(document);
}

void FbxWriterBase::PluginsWriteEnd(FbxDocument* document)
{
    for (FbxPlugin* plugin : manager_->GetPlugins())
        plugin->OnWriteEnd(document);
}

void FbxWriterBase::WritePluginParametersRecords(FbxFieldStream& stream, bool writeId)
{
    for (FbxPlugin* plugin : manager_->GetPlugins()) {
        const FbxPluginDefinition& definition = plugin->Definition();
        FbxText objectName(definition.name);
        objectName.AppendCString(kPluginParametersSuffix);
        FbxObject* parameters = FbxObject::CreateInManager(manager_, objectName.CStr());
        // Skipped before the field is opened, so a failed creation leaves no half record in the
        // stream.
        if (!parameters)
            continue;
        plugin->OnWriteParameters(parameters);
        stream.BeginWriteField(kPluginParametersRecord);
        // The id only stands where object records carry theirs; the readers go by name and
        // version. The object's own unique id is one no other object of the file has.
        if (writeId)
            stream.WriteInt64Value(parameters->GetUniqueId());
        stream.WriteStringValue(definition.name.CStr());
        stream.WriteStringValue(definition.version.CStr());
        stream.BeginWriteBlock();
        WritePluginParameters(parameters);
        stream.EndWriteBlock();
        stream.EndWriteField();
        // The object only carries values from the hook to the stream; without this, one per
        // plug-in would be left behind by each write.
        parameters->Dispose();
    }
}
