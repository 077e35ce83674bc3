// The "Summary" section: what an application wants to know before reading the file (template,
// protection, a few object counts, scene information, takes), appended after the main section.

#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/summary_records.h"
#include "fileio/fbx/v6/record_names.h"
#include "fileio/fbx/v6/writer.h"
#include "foundation/dyn_array.h"
#include "io/io_settings.h"
#include "io/take_record.h"
#include "scene/deformation/character.h"
#include "scene/document_info.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <cstring>

namespace {

constexpr const char* kOptTemplate = "Export|AdvOptGrp|Fbx|Template";
constexpr const char* kOptPasswordEnable = "Export|AdvOptGrp|Fbx|Password_Enable";
constexpr const char* kOptPassword = "Export|AdvOptGrp|Fbx|Password";

// Lets the summary section call back into the writer for an object's property block. It holds the
// writer by reference, so it must not outlive it, and the write's result is dropped here.
class SummaryPropertyBlocks : public FbxPropertyBlockWriter {
public:
    explicit SummaryPropertyBlocks(Fbx6FileWriter& writer) : writer_(writer) {}
    void WritePropertyBlock(FbxObject& object) override { (void)writer_.WriteObjectPropertiesReported(&object); }

private:
    Fbx6FileWriter& writer_;
};

// A node whose name ends in the template marker makes the file a template.
bool HasTemplateNode(const FbxScene& scene)
{
    // Stops at the first match. The part after the last colon must equal the marker exactly: for
    // "Model::ns:Box" only "Box" is compared, and a name without a colon is compared whole.
    for (int32_t i = 0, n = scene.MemberCount(FbxNode::ClassId); i < n; ++i) {
        const FbxObject* node = scene.MemberAt(FbxNode::ClassId, i);
        if (!node)
            continue;
        const FbxText name = node->NameWithPrefix();
        const char* colon = std::strrchr(name.CStr(), ':');
        if (std::strcmp(colon ? colon + 1 : name.CStr(), fbx6::kTemplateModelSuffix) == 0)
            return true;
    }
    return false;
}

} // namespace

bool Fbx6FileWriter::WriteSummary(FbxScene* scene, int32_t mediaCount)
{
    if (!scene || !stream_)
        return false;
    FbxIOSettings* settings = GetIOSettings();
    FbxSummaryContent content;
    if (settings) {
        // Cleared before the scan so that a true left in the settings by an earlier export cannot
        // mark this scene. Without settings the scan is skipped altogether.
        settings->SetBool(kOptTemplate, false);
        if (HasTemplateNode(*scene))
            settings->SetBool(kOptTemplate, true);
    }
    content.isTemplate = GetOption(kOptTemplate, false);
    // An enabled password option is not enough: with an empty password the file is marked
    // unprotected.
    content.passwordProtected = GetOption(kOptPasswordEnable, true) && !GetStringOption(kOptPassword).IsEmpty();
    FbxNode* root = scene->RootNode();
    // The counts are positional, so slots 1 and 3 are filled with zero rather than left out.
    // Passing true counts all descendants, not just direct children; a scene without a root gives
    // 0.
    content.counts[0] = root ? root->GetChildCount(true) : 0;
    content.counts[1] = 0;
    content.counts[2] = scene->MemberCount(FbxCharacter::ClassId);
    content.counts[3] = 0;
    content.counts[4] = scene->MemberCount(FbxConstraint::ClassId);
    content.counts[5] = mediaCount;
    FillSummaryTakes(content, *scene);

    SummaryPropertyBlocks properties(*this);
    return WriteSummarySection(*stream_, false, content, &properties);
}
