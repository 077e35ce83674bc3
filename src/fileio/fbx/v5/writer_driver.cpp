// Fbx5FileWriter: creation and closing, the write entry, the main write with its section order,
// the flat model loop and the password record.

#include "fileio/fbx/material_layers.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v5/record_names.h"
#include "fileio/fbx/v5/writer.h"
#include "foundation/memory.h"
#include "foundation/path_tools.h"
#include "geometry/conversion/geometry_conversion.h"
#include "manager/name_encoding.h"
#include "io/exporter.h"
#include "io/io_settings.h"
#include "manager/status.h"
#include "scene/animation/anim_curve_node.h"
#include "scene/animation/anim_stack.h"
#include "scene/deformation/blend_shape.h"
#include "scene/document.h"
#include "object/property_ref.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/layer.h"
#include "scene/geometry/layer_data_array.h"
#include "scene/geometry/layer_element.h"
#include "scene/node/node.h"
#include "scene/node/null.h"
#include "scene/scene.h"
#include "scene/shading/file_texture.h"
#include "scene/shading/layered_texture.h"
#include "scene/shading/material_converter.h"
#include "scene/shading/surface_material.h"

#include <algorithm>
#include <new>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// Paths looked up in the writer's settings. Each use passes its own default, so with no settings
// object the write still includes textures, animation, gobos, characters and global settings,
// embeds nothing, and finds an empty password.
constexpr const char* kOptCacheSize = "Export|AdvOptGrp|Cache|CacheSize";
constexpr const char* kOptTexture = "Export|AdvOptGrp|Fbx|Texture";
constexpr const char* kOptEmbedded = "Export|AdvOptGrp|Fbx|EMBEDDED";
constexpr const char* kOptAnimation = "Export|AdvOptGrp|Fbx|Animation";
constexpr const char* kOptGobo = "Export|AdvOptGrp|Fbx|Gobo";
constexpr const char* kOptCharacter = "Export|AdvOptGrp|Fbx|Character";
constexpr const char* kOptGlobalSettings = "Export|AdvOptGrp|Fbx|Global_Settings";
constexpr const char* kOptPasswordEnable = "Export|AdvOptGrp|Fbx|Password_Enable";
constexpr const char* kOptPassword = "Export|AdvOptGrp|Fbx|Password";

// The only version name whose scenes are prepared before writing.
constexpr char kPreparedVersionName[] = "FBX53_MB55";

// The geometries of the tree that have blend shapes, children before their parent, each once (a
// shared geometry is renamed only once, so its own names are kept).
std::vector<FbxGeometry*> ShapedGeometriesChildrenFirst(FbxNode* root)
{
    // The tree is walked with an explicit stack, so a deep hierarchy costs heap memory and not
    // call stack. A null root gives an empty list, which makes LegacyShapeNames do nothing at all.
    std::vector<FbxGeometry*> geometries;
    std::unordered_set<const FbxGeometry*> seen;
    if (!root)
        return geometries;
    struct Frame {
        FbxNode* node;
        int32_t next;
    };
    std::vector<Frame> stack{{root, 0}};
    while (!stack.empty()) {
        // The reference points into the vector, so it must not be used once push_back or pop_back
        // has run. That is why next is advanced before the push and the geometry is read before
        // the pop.
        Frame& top = stack.back();
        // A node is finished only when next has passed its last child. A root A with children B
        // and C, in that order, is finished as B, C, A.
        if (top.next < top.node->GetChildCount()) {
            if (FbxNode* child = top.node->GetChild(top.next++))
                stack.push_back({child, 0});
            continue;
        }
        FbxGeometry* geometry = top.node->GetGeometry();
        stack.pop_back();
        // The insert is tested last, so just the geometries with blend shapes enter the set, and a
        // geometry reached through a second node fails here.
        if (geometry && geometry->GetDeformerCount(FbxBlendShape::kDeformerType) > 0 && seen.insert(geometry).second)
            geometries.push_back(geometry);
    }
    return geometries;
}

// The names of the scene's animation stacks, in source order.
std::vector<FbxText> StackNames(FbxScene* scene)
{
    std::vector<FbxText> names;
    for (int32_t i = 0, n = scene->SourceObjectCount(); i < n; ++i) {
        FbxObject* object = scene->SourceObjectAt(i);
        if (object && object->Is<FbxAnimStack>())
            names.push_back(object->NameAsText());
    }
    return names;
}

// The shapes of non-mesh geometry go by their legacy numbers ("Shape 01", ...) while the
// scene is written, their curve nodes by the shapes' own names; everything is put back after.
// The curve nodes get the names they had (the restoring step alone leaves each with its
// shape's long legacy name).
class LegacyShapeNames {
public:
    // The order matters: the curve nodes' names are saved before the first geometry is prepared,
    // because saved afterwards they could already be the temporary ones. With no shaped geometry
    // nothing is saved, and the destructor finds nothing to undo.
    explicit LegacyShapeNames(FbxScene* scene)
        : geometries_(ShapedGeometriesChildrenFirst(scene->RootNode())), stacks_(StackNames(scene))
    {
        if (geometries_.empty())
            return;
        for (int32_t i = 0, n = scene->SourceObjectCount(); i < n; ++i) {
            FbxObject* object = scene->SourceObjectAt(i);
            if (object && object->Is<FbxAnimCurveNode>())
                curveNodes_.push_back({object, object->NameAsText()});
        }
        for (FbxGeometry* geometry : geometries_) {
            // One clear for each geometry, then one preparation for each stack: two geometries and
            // three stacks make two clears and six preparations.
            geometry->ClearLegacyShapeNames();
            for (const FbxText& stack : stacks_)
                geometry->PrepareLegacyShapeNames(stack.CStr());
        }
    }
    // Undoes the constructor with the same geometries and the same stack names. It runs whenever
    // the object goes out of scope, so the names also come back after a section has failed.
    ~LegacyShapeNames()
    {
        for (FbxGeometry* geometry : geometries_) {
            for (const FbxText& stack : stacks_)
                geometry->RestoreLegacyShapeNames(stack.CStr());
            geometry->ClearLegacyShapeNames();
        }
        // This has to follow the loop above, whose restoring step still touches the curve nodes'
        // names. Nodes that already carry their saved name are not renamed.
        for (const auto& [curveNode, name] : curveNodes_)
            if (curveNode->NameAsText() != name)
                curveNode->Rename(name.CStr());
    }
    // A copy would run the restoring step a second time on the same geometries.
    LegacyShapeNames(const LegacyShapeNames&) = delete;
    LegacyShapeNames& operator=(const LegacyShapeNames&) = delete;

private:
    // The geometries and curve nodes are borrowed from the scene. None of them may be destroyed
    // while this object lives, since the destructor calls into them again.
    std::vector<FbxGeometry*> geometries_;
    std::vector<FbxText> stacks_;
    std::vector<std::pair<FbxObject*, FbxText>> curveNodes_;
};

} // namespace

// The exporter may be null. Then no settings are set here, and HeaderForCreation falls back on the
// header its caller supplies.
Fbx5FileWriter::Fbx5FileWriter(FbxSdkManager& manager, FbxExporter* exporter, int32_t writerId,
                               FbxReturnStatus& status)
    : FbxWriterBase(manager, writerId, status), exporter_(exporter)
{
    if (exporter)
        SetIOSettings(exporter->IOSettings());
}

Fbx5FileWriter::~Fbx5FileWriter()
{
    // A stream still open is closed here. Its result is dropped, since a destructor has no way to
    // return it.
    if (stream_)
        (void)FileClose();
    ReleaseAnimationHandles();
    if (nullStandIn_)
        nullStandIn_->Dispose();
}

// ---- Options -------------------------------------------------------------------------------

bool Fbx5FileWriter::GetOption(const char* path, bool defaultValue)
{
    FbxIOSettings* settings = GetIOSettings();
    return settings ? settings->GetBool(path, defaultValue) : defaultValue;
}

bool Fbx5FileWriter::StatusFailed() const
{
    // Any nonzero code counts as failure. WriteAll discards the results of its sections and learns
    // of trouble through this test alone.
    return GetStatus().Code() != 0;
}

// ---- Creation ------------------------------------------------------------------------------

bool Fbx5FileWriter::MakeStream()
{
    // An existing stream is reused, and then only the two layout modes below are set again; the
    // cache size is applied just once, when the stream is made.
    if (!stream_) {
        // The stream receives this writer's own status object, so what it reports there is what
        // StatusFailed reads.
        stream_ = FbxNew<FbxFieldStream>(false, &GetStatus());
        if (!stream_) {
            GetStatus().SetCode(FbxReturnStatus::InsufficientMemory);
            return false;
        }
        FbxIOSettings* settings = GetIOSettings();
        stream_->SetCacheSize(settings ? settings->GetInt(kOptCacheSize, 8) : 8);
    }
    stream_->SetVersion7Mode(false);
    stream_->SetVersion5Layout(true);
    return true;
}

// The exporter's header wins over the local one and is changed in place. The result may point at
// the argument, so the caller must keep that object alive until the stream has been created.
FbxFileHeader* Fbx5FileWriter::HeaderForCreation(FbxFileHeader& local)
{
    FbxFileHeader* header = exporter_ && exporter_->FileHeaderInfo() ? exporter_->FileHeaderInfo() : &local;
    header->version = kFileVersion;
    header->ioPluginFlag = false;
    return header;
}

bool Fbx5FileWriter::FileCreate(const char* fileName)
{
    if (!MakeStream())
        return false;
    FbxFileHeader local;
    FbxFileHeader* header = HeaderForCreation(local);
    // A null name is handled as an empty one. A relative name is joined to the current directory,
    // while an absolute one is only cleaned.
    const char* name = fileName ? fileName : "";
    const FbxText path = FbxPathTools::IsRelative(name)
                             ? FbxPathTools::Bind(FbxPathTools::GetCurrentDirectory().CStr(), name, true)
                             : FbxPathTools::Clean(name);
    // The two flags follow from fileType_: kAscii gives false and false, kEncrypted gives true and
    // true, and any other type gives true and false.
    return stream_->CreateFileWithHeader(path.CStr(), this, fileType_ != kAscii, fileType_ == kEncrypted, header);
}

bool Fbx5FileWriter::FileCreateOnStream(FbxByteStream* stream, void* streamData)
{
    if (!MakeStream())
        return false;
    FbxFileHeader local;
    FbxFileHeader* header = HeaderForCreation(local);
    // The flags are worked out as in FileCreate; the output goes to the caller's stream, so there
    // is no path to resolve.
    return stream_->CreateStreamWithHeader(stream, streamData, this, fileType_ != kAscii, fileType_ == kEncrypted,
                                           header);
}

bool Fbx5FileWriter::FileClose()
{
    // Closing without a stream is an error and sets the status, which is why the destructor tests
    // stream_ before it calls this.
    if (!stream_) {
        GetStatus().SetFormatted(FbxReturnStatus::UnknownError, "File not opened");
        return false;
    }
    // The result is kept before the stream is deleted. The stream goes away even when closing
    // failed, so the writer can create another file afterwards.
    const bool result = stream_->FileClose();
    FbxDelete(stream_);
    stream_ = nullptr;
    return result;
}

bool Fbx5FileWriter::IsFileOpen()
{
    return stream_ != nullptr;
}

// ---- Write entry ---------------------------------------------------------------------------

bool Fbx5FileWriter::Write(FbxDocument* document)
{
    // Both refusals come before the scene is touched, so a rejected document needs no restoring.
    if (!document) {
        GetStatus().SetFormatted(FbxReturnStatus::UnknownError, "Invalid document handle");
        return false;
    }
    if (!document->Is<FbxScene>()) {
        GetStatus().SetFormatted(FbxReturnStatus::UnknownError, "Document not supported");
        return false;
    }
    // Numbers are written with std::to_chars, which ignores the locale: nothing to switch here.
    auto* scene = static_cast<FbxScene*>(document);
    // The steps nest: prepare the scene, convert the materials, write, restore the materials,
    // restore the scene. Each undoing step runs in the reverse order of its counterpart.
    PrepareScene(scene);
    // Textures are written from the layer elements: those connected to material channels are
    // moved there for the write, and back after it.
    NoteChannelTextures(scene);
    FbxMaterialLayerWrite materials;
    materials.Convert(scene);
    // The result is held back rather than returned at once, so both restoring steps also run after
    // a failed write.
    const bool result = WriteAll(document, nullptr);
    materials.Restore();
    RestoreScene(scene);
    return result;
}

void Fbx5FileWriter::NoteChannelTextures(FbxScene* scene)
{
    // Both collections start empty, so a writer used for several scenes doesn't report textures of
    // an earlier one.
    channelTextures_.clear();
    writtenTextures_.clear();
    // The set only filters duplicates; the vector keeps the order of first discovery, which is the
    // order of the names in the later message.
    std::unordered_set<const FbxObject*> seen;
    auto note = [&](const FbxObject* texture) {
        if (texture && texture->Is<FbxFileTexture>() && seen.insert(texture).second)
            channelTextures_.push_back(texture);
    };
    try {
        for (int32_t m = 0, mn = scene->MaterialCount(); m < mn; ++m) {
            const FbxSurfaceMaterial* material = scene->MaterialAt(m);
            // The material is tested in the loop condition, so a null entry skips all its
            // channels. A channel without a name or property gives a source count of 0 below.
            for (int32_t channel = LayerKind::FirstChannel; material && channel <= LayerKind::LastChannel; ++channel) {
                const char* name = MaterialConverter::ChannelName(channel);
                const FbxPropertyRef p = name ? material->FindProperty(name) : FbxPropertyRef();
                for (int32_t k = 0, kn = p.IsValid() ? p.SourceObjectCountUnfiltered() : 0; k < kn; ++k) {
                    const FbxObject* source = p.SourceObjectAtUnfiltered(k);
                    // A layered texture is opened one level deep: its sources are noted, not the
                    // layered texture itself. Sources that aren't file textures are dropped by the
                    // type test in note.
                    if (source && source->Is<FbxLayeredTexture>()) {
                        for (int32_t t = 0, tn = source->SourceObjectCount(); t < tn; ++t)
                            note(source->SourceObjectAt(t));
                    } else {
                        note(source);
                    }
                }
            }
        }
        // Second pass, for textures that already sit in layer elements and hang on no material
        // channel. One found in both passes is still listed once.
        for (int32_t g = 0, gn = scene->GeometryCount(); g < gn; ++g) {
            FbxGeometry* geometry = scene->GeometryAt(g);
            for (int32_t l = 0, ln = geometry ? geometry->GetLayerCount() : 0; l < ln; ++l) {
                const Layer* layer = geometry->GetLayer(l);
                for (int32_t channel = LayerKind::FirstChannel; layer && channel <= LayerKind::LastChannel; ++channel) {
                    LayerElementTexture* element = layer->GetTextureElement(channel);
                    FbxLayerDataArray* direct = element ? element->GetDirectArray() : nullptr;
                    for (int32_t i = 0, n = direct ? direct->GetCount() : 0; i < n; ++i) {
                        FbxObject* entry = nullptr;
                        if (direct->GetAt(i, &entry, FbxValueType::Reference))
                            note(entry);
                    }
                }
            }
        }
    } catch (const std::bad_alloc&) {
        // The warning is an extra: without memory for it, none.
        channelTextures_.clear();
    }
}

void Fbx5FileWriter::PrepareScene(FbxScene* scene)
{
    (void)PrepareSceneResult(scene);
}

void Fbx5FileWriter::RestoreScene(FbxScene* scene)
{
    (void)RestoreSceneResult(scene);
}

bool Fbx5FileWriter::PrepareSceneResult(FbxScene* scene)
{
    // Only the "FBX53_MB55" consumers need the reshaped scene; the changes stay on it (they
    // keep what the scene shows: curve nodes carrying the current values, pivots folded into
    // the animation, NURBS surfaces as NURBS).
    if (!scene || GetExportVersion() != kPreparedVersionName)
        return false;
    // The loops below run over this list and not over the scene's own, so a change to the scene
    // while converting can't shift their positions.
    std::vector<FbxNode*> nodes;
    for (int32_t i = 0, n = scene->NodeCount(); i < n; ++i) {
        if (FbxNode* node = scene->NodeAt(i))
            nodes.push_back(node);
    }
    for (FbxNode* node : nodes) {
        for (const char* name : {"Lcl Translation", "Lcl Rotation", "Lcl Scaling"})
            (void)node->FindProperty(name).GetCurveNodeOfCurrentLayer(true);
        node->SetPivotState(FbxNode::kSourcePivot, 0);
        node->SetPivotState(FbxNode::kDestinationPivot, 0);
    }
    // One call from the root handles the whole tree, so the pivot states of the nodes must have
    // been set by the loop above before it starts.
    if (FbxNode* root = scene->RootNode())
        (void)root->ConvertPivotAnimationRecursive(nullptr, FbxNode::kDestinationPivot, GetSamplingRate(), true);
    GeometryConversion converter(&GetManager());
    for (FbxNode* node : nodes)
        (void)converter.ConvertNodeNurbsSurfaceToNurbs(node);
    // Names are encoded last, so that objects created by the conversions above are covered too.
    FbxNameClashStrategy names;
    (void)names.EncodeScene(scene);
    return false;
}

bool Fbx5FileWriter::RestoreSceneResult(FbxScene*)
{
    return GetExportVersion() == kPreparedVersionName;
}

// ---- Main write ----------------------------------------------------------------------------

bool Fbx5FileWriter::WriteAll(FbxDocument* document, FbxFieldStream* stream)
{
    // Returns false without setting a status; Write has already reported these two cases before it
    // gets here.
    if (!document || !document->Is<FbxScene>())
        return false;
    auto* scene = static_cast<FbxScene*>(document);

    // A stream passed in replaces the writer's own for the length of the call; the own one is
    // remembered and put back near the end.
    FbxFieldStream* own = stream_;
    if (stream)
        stream_ = stream;
    bool ok = true;
    // Without a stream both section groups are skipped, but the clean-up after them still runs.
    if (!stream_) {
        GetStatus().SetFormatted(FbxReturnStatus::UnknownError, "File not created");
        ok = false;
    }
    // Must exist before the first section and live until the function returns, so that the
    // sections see the legacy names.
    const LegacyShapeNames legacyShapes(scene);

    // After each section a status code means the stream gave up (the section writers report
    // nothing else): the group stops there.
    auto check = [this, &ok] {
        // The first failure sets the message and clears ok; later calls return false without
        // touching the status again. The status is never reset here, so a code left over from
        // before the write stops the group at its first check.
        if (ok && StatusFailed()) {
            GetStatus().SetFormatted(FbxReturnStatus::UnknownError, "Out of disk space");
            ok = false;
        }
        return ok;
    };

    int32_t mediaCount = 0;
    if (ok) {
        // The body runs once; the loop form only lets a break leave the group from any section.
        do {
            if (GetOption(kOptTexture, true)) {
                (void)WriteMedia(scene, GetOption(kOptEmbedded, false), mediaCount);
                if (!check())
                    break;
            }
            (void)WriteSwitcherSection(scene);
            if (!check())
                break;
            BuildAnimatedChannelFlags(scene);
            if (FbxNode* root = scene->RootNode())
                WriteModels(root);
            if (!check())
                break;
            WritePassword();
            if (!check())
                break;
            if (GetOption(kOptAnimation, true)) {
                (void)WriteTakes(scene);
                (void)check();
            }
        } while (false);
    }
    // Reached whether the first group finished or broke off, so the handles don't outlast the
    // animation sections.
    ReleaseAnimationHandles();

    if (ok) {
        do {
            if (GetOption(kOptGobo, true)) {
                (void)WriteGoboManager(scene);
                if (!check())
                    break;
            }
            if (GetOption(kOptCharacter, true)) {
                (void)WriteCharacters(scene);
                if (!check())
                    break;
            }
            (void)WriteSceneGenericPersistence(scene);
            if (!check())
                break;
            // Constraints depend on the same option as characters but come after the generic
            // persistence section, hence the second test.
            if (GetOption(kOptCharacter, true)) {
                (void)WriteConstraints(scene);
                if (!check())
                    break;
            }
            if (GetOption(kOptGlobalSettings, true)) {
                (void)WriteLightSettings(scene);
                (void)WriteRendererAndSettings(scene);
                (void)check();
            }
        } while (false);
    }

    // Not a failure: the animated nodes come back in XYZ order.
    if (!lostRotationOrders_.empty() && GetStatus().Code() == FbxReturnStatus::Success) {
        // An earlier message is kept and the notice appended: "A" becomes "A; Rotation order not
        // kept ...". The code stays Success, so the write still counts as successful.
        std::string text = GetStatus().Message();
        if (!text.empty())
            text += "; ";
        text += "Rotation order not kept for animated nodes (read back as Euler XYZ):";
        for (size_t i = 0; i < lostRotationOrders_.size(); ++i)
            text.append(i ? ", " : " ").append(lostRotationOrders_[i].CStr());
        // The text goes through "%s" because object names may contain percent signs, which would
        // otherwise be read as format directives.
        GetStatus().SetFormatted(FbxReturnStatus::Success, "%s", text.c_str());
    }
    lostRotationOrders_.clear();

    // Not a failure either: the format has texture records for the diffuse textures of the
    // materials polygons use only.
    if (ok && GetStatus().Code() == FbxReturnStatus::Success) {
        // Lists the textures noted before the write that are missing from writtenTextures_. If all
        // were written, names stays empty and the status is left alone.
        std::string names;
        for (const FbxObject* texture : channelTextures_)
            if (!writtenTextures_.count(texture))
                names.append(names.empty() ? " " : ", ").append(texture->Name());
        if (!names.empty()) {
            std::string text = GetStatus().Message();
            if (!text.empty())
                text += "; ";
            text += "Textures not written (FBX 5 keeps only the diffuse textures of the materials polygons use):";
            text += names;
            GetStatus().SetFormatted(FbxReturnStatus::Success, "%s", text.c_str());
        }
    }
    channelTextures_.clear();
    writtenTextures_.clear();

    // A stream supplied by the caller is only handed back: its section isn't closed and it gets no
    // summary. The writer's own stream gets both steps, even after a failed section.
    if (stream) {
        stream_ = own;
    } else if (stream_) {
        stream_->CloseSection();
        // A binary file gets the appended summary; an ASCII stream takes no appended section.
        if (stream_->IsBinary())
            (void)WriteSummary(scene, mediaCount);
    }
    return ok;
}

// The parent itself gets no record; only its descendants do. If it has children A and C, and A has
// a child B, the records come out as A, B, C.
void Fbx5FileWriter::WriteModels(FbxNode* parent)
{
    // Pre-order without recursion: a deep hierarchy can't exhaust the call stack.
    struct Frame {
        FbxNode* node;
        int32_t next;
    };
    std::vector<Frame> stack;
    stack.push_back({parent, 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.node->GetChildCount()) {
            stack.pop_back();
            continue;
        }
        FbxNode* child = top.node->GetChild(top.next++);
        if (!child)
            continue;
        (void)BeginModelRecord(child);
        (void)WriteModelContents(child);
        (void)WriteModelChannels(child);
        (void)WriteChildren(child);
        // The record is closed before the child's own children are visited, so the model records
        // lie side by side and not inside one another.
        stream_->EndWriteBlock();
        stream_->EndWriteField();
        // After this push the reference top may dangle; the next round fetches it again.
        stack.push_back({child, 0});
    }
}

void Fbx5FileWriter::WritePassword()
{
    // The record needs both the enabling option and a non-empty password. Since the option
    // defaults to true, an empty password is what normally leaves the record out.
    FbxIOSettings* settings = GetIOSettings();
    const FbxText password = settings ? settings->GetString(kOptPassword, FbxText()) : FbxText();
    if (GetOption(kOptPasswordEnable, true) && !password.IsEmpty())
        (void)stream_->WritePassword(password.CStr());
}
