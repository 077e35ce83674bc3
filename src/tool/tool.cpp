#include "tool/tool.h"

#include "foundation/console.h"
#include "foundation/dyn_array.h"
#include "foundation/file_system.h"
#include "foundation/folder_guard.h"
#include "foundation/path_tools.h"
#include "foundation/secure_memory.h"
#include "foundation/text.h"
#include "io/exporter.h"
#include "io/importer.h"
#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "io/take_record.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "scene/deformation/blend_shape.h"
#include "scene/deformation/blend_shape_channel.h"
#include "scene/geometry/geometry.h"
#include "scene/geometry/geometry_base.h"
#include "scene/geometry/shape.h"
#include "scene/node/node.h"
#include "scene/node/node_attribute.h"
#include "scene/scene.h"
#include "scene/xref_manager.h"

#include <clocale>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <locale>

namespace {

constexpr int kExitNoArgument = -1;
constexpr int kExitStartUpFailed = 1;
constexpr int kExitLoadFailed = 2;
constexpr int kExitSaveFailed = 3;
constexpr int kExitBusy = 4;
constexpr int kExitInputChanged = 5;

constexpr int32_t kPasswordStatus = FbxReturnStatus::InvalidPassword;
constexpr size_t kPasswordBufferSize = 1024;

const char* const kImportOptions[] = {
    "Import|AdvOptGrp|FileFormat|Fbx|Material",  "Import|AdvOptGrp|FileFormat|Fbx|Texture",
    "Import|AdvOptGrp|FileFormat|Fbx|Link",      "Import|AdvOptGrp|FileFormat|Fbx|Shape",
    "Import|AdvOptGrp|FileFormat|Fbx|Gobo",      "Import|AdvOptGrp|FileFormat|Fbx|Animation",
    "Import|AdvOptGrp|FileFormat|Fbx|Global_Settings",
};

const char* const kExportOptions[] = {
    "Export|AdvOptGrp|Fbx|Material", "Export|AdvOptGrp|Fbx|Texture", "Export|AdvOptGrp|Fbx|EMBEDDED",
    "Export|AdvOptGrp|Fbx|Shape",    "Export|AdvOptGrp|Fbx|Gobo",    "Export|AdvOptGrp|Fbx|Animation",
    "Export|AdvOptGrp|Fbx|Global_Settings",
};

void SetOptionsTrue(FbxIOSettings* settings, const char* const* paths, size_t count)
{
    if (!settings)
        return;
    for (size_t i = 0; i < count; ++i)
        settings->SetBool(paths[i], true);
}

// The user's locale for the console; a locale the environment names but the system lacks
// leaves the classic one.
void UseUserLocale()
{
    std::setlocale(LC_ALL, "");
    try {
        std::locale::global(std::locale(""));
    } catch (...) {
    }
}

// Names, descriptions, paths and messages come from the file or the command line: they are
// printed through FbxConsoleText, so that they cannot drive the terminal.
void PrintTakeReport(FbxImporter& importer, const char* path)
{
    int32_t major = 0, minor = 0, revision = 0;
    importer.FileVersion(major, minor, revision);
    std::printf("FBX file format version for file '%s' is %d.%d.%d\n\n", FbxConsoleText(path).CStr(), major, minor,
                revision);
    std::printf("Animation Stack Information\n");
    int32_t count = importer.AnimStackCount();
    std::printf("    Number of Animation Stacks: %d\n", count);
    std::printf("    Current Animation Stack: \"%s\"\n", FbxConsoleText(importer.ActiveAnimStackName().CStr()).CStr());
    std::printf("\n");
    for (int32_t i = 0; i < count; ++i) {
        const FbxTakeRecord* take = importer.TakeRecordAt(i);
        if (!take)
            continue;
        std::printf("    Animation Stack %d\n", i);
        std::printf("         Name: \"%s\"\n", FbxConsoleText(take->name.CStr()).CStr());
        std::printf("         Description: \"%s\"\n", FbxConsoleText(take->description.CStr()).CStr());
        std::printf("         Import Name: \"%s\"\n", FbxConsoleText(take->importName.CStr()).CStr());
        std::printf("         Import State: %s\n", take->selected ? "true" : "false");
        std::printf("\n");
    }
}

} // namespace

bool SetUpManagerAndScene(FbxSdkManager*& manager, FbxScene*& scene, const FbxToolHooks* hooks)
{
    FbxToolHooks none;
    const FbxToolHooks& h = hooks ? *hooks : none;
    scene = nullptr;
    manager = h.createManager ? h.createManager() : FbxSdkManager::Create();
    if (!manager) {
        std::printf("Error: Unable to create FBX Manager!\n");
        return false;
    }
    std::printf("Ridereru FBX SDK version %s\n", FbxSdkManager::GetVersion(true));

    FbxIOSettings* settings =
        h.createIOSettings ? h.createIOSettings(*manager) : FbxIOSettings::Create(manager, "IOSRoot");
    if (!settings) {
        std::printf("Error: Unable to create FBX IO settings!\n");
        manager->Destroy();
        manager = nullptr;
        return false;
    }
    manager->SetIOSettings(settings);

    // Plug-ins come only from the executable's own folder: none when it cannot be told.
    const FbxText programFolder =
        h.applicationDirectory ? FbxText(h.applicationDirectory()) : FbxPathTools::GetApplicationDirectory();
    if (!programFolder.IsEmpty())
        manager->LoadPluginsDirectory(programFolder.CStr());
    if (h.registerFormats)
        h.registerFormats(*manager);

    scene = h.createScene ? h.createScene(*manager) : FbxScene::Create(manager, "My Scene");
    if (!scene) {
        std::printf("Error: Unable to create FBX scene!\n");
        manager->Destroy();
        manager = nullptr;
        return false;
    }
    return true;
}

bool LoadSceneWithReport(FbxSdkManager* manager, FbxScene* scene, const char* path)
{
    int32_t sdkMajor = 0, sdkMinor = 0, sdkRevision = 0;
    FbxSdkManager::GetFileFormatVersion(sdkMajor, sdkMinor, sdkRevision);

    FbxIOSettings* settings = manager->GetIOSettings();
    FbxImporter* importer = FbxImporter::Create(manager, "");
    if (!importer) {
        std::printf("Call to FbxImporter::Initialize() failed.\n");
        std::printf("Error returned: %s\n\n", FbxReturnStatus::DefaultMessage(FbxReturnStatus::InsufficientMemory));
        return false;
    }
    bool initialized = importer->Initialize(path, -1, settings);
    int32_t fileMajor = 0, fileMinor = 0, fileRevision = 0;
    importer->FileVersion(fileMajor, fileMinor, fileRevision);

    if (!initialized) {
        std::printf("Call to FbxImporter::Initialize() failed.\n");
        std::printf("Error returned: %s\n\n", FbxConsoleText(importer->GetStatus().Message()).CStr());
        if (importer->GetStatus().Code() == FbxReturnStatus::UnsupportedFileVersion) {
            std::printf("FBX file format version for this FBX SDK is %d.%d.%d\n", sdkMajor, sdkMinor, sdkRevision);
            std::printf("FBX file format version for file '%s' is %d.%d.%d\n\n", FbxConsoleText(path).CStr(),
                        fileMajor, fileMinor, fileRevision);
        }
        // Left to the manager, which releases it with everything else.
        return false;
    }

    std::printf("FBX file format version for this FBX SDK is %d.%d.%d\n", sdkMajor, sdkMinor, sdkRevision);
    if (importer->IsFbxFormat()) {
        PrintTakeReport(*importer, path);
        SetOptionsTrue(settings, kImportOptions, std::size(kImportOptions));
    }

    bool imported = importer->Import(scene);
    if (!imported && importer->GetStatus().Code() == kPasswordStatus) {
        std::printf("Please enter password: ");
        std::fflush(stdout);
        char password[kPasswordBufferSize];
        password[0] = '\0';
        FbxReadSecretWord(password, sizeof password);
        // A terminal echoes the line end typed after the answer; from a file or a pipe the
        // prompt's line ends here, so that what follows starts a line of its own.
        if (!FbxStdinIsTerminal())
            std::printf("\n");
        if (settings) {
            settings->SetString("Import|AdvOptGrp|FileFormat|Fbx|Password", FbxText(password));
            settings->SetBool("Import|AdvOptGrp|FileFormat|Fbx|Password_Enable", true);
        }
        // The secret does not outlive its use.
        FbxSecureWipe(password, sizeof password);
        imported = importer->Import(scene);
        if (settings)
            settings->SetString("Import|AdvOptGrp|FileFormat|Fbx|Password", FbxText());
        if (!imported && importer->GetStatus().Code() == kPasswordStatus)
            std::printf("\nPassword is wrong, import aborted.\n");
    }
    if (!imported && importer->GetStatus().Code() != kPasswordStatus)
        std::printf("Error returned: %s\n\n", FbxConsoleText(importer->GetStatus().Message()).CStr());
    importer->Dispose();
    return imported;
}

bool WalkNodes(FbxNode* node)
{
    if (!node)
        return true;
    FbxDynArray<FbxNode*> pending;
    if (pending.Add(node) < 0)
        return false;
    while (!pending.IsEmpty()) {
        FbxNode* current = pending[pending.GetCount() - 1];
        pending.RemoveAt(pending.GetCount() - 1);

        FbxNodeAttribute* attribute = current->GetNodeAttribute();
        // Type 4 is a mesh; the class check keeps the cast safe for an odd attribute class.
        if (attribute && attribute->GetAttributeType() == FbxAttributeMesh && attribute->Is<FbxGeometryBase>())
            ShiftMeshToGround(static_cast<FbxGeometryBase*>(attribute));

        // Pushed last child first, so that children come off the stack in index order.
        const int32_t childCount = current->GetChildCount(false);
        for (int32_t i = childCount - 1; i >= 0; --i) {
            FbxNode* child = current->GetChild(i);
            if (child && pending.Add(child) < 0)
                return false;
        }
    }
    return true;
}

namespace {

// The targets of the geometry's blend shapes move with it: a shape holds whole positions, so
// only then does each keep its offset from the base, whatever a writer derives from it.
// Points only: a uniform move changes no normal.
void ShiftShapesWithBase(FbxGeometry* geometry, double offset)
{
    const int32_t blendShapes = geometry->GetDeformerCount(FbxBlendShape::kDeformerType);
    for (int32_t d = 0; d < blendShapes; ++d) {
        auto* blendShape =
            static_cast<FbxBlendShape*>(geometry->GetDeformer(d, FbxBlendShape::kDeformerType, nullptr));
        const int32_t channels = blendShape ? blendShape->GetBlendShapeChannelCount() : 0;
        for (int32_t c = 0; c < channels; ++c) {
            FbxBlendShapeChannel* channel = blendShape->GetBlendShapeChannel(c);
            const int32_t targets = channel ? channel->GetTargetShapeCount() : 0;
            for (int32_t t = 0; t < targets; ++t) {
                FbxShape* shape = channel->GetTargetShape(t);
                // A shape deforms one geometry: one that another geometry owns moves with that one.
                if (!shape || shape->GetBaseGeometry() != geometry)
                    continue;
                FbxVec4* points = shape->GetControlPoints();
                const int32_t count = points ? shape->GetControlPointsCount() : 0;
                // The record a file held still describes the moved shape: its offsets are unchanged.
                const bool stored = shape->CurrentStoredForm(geometry) != nullptr;
                for (int32_t i = 0; i < count; ++i)
                    points[i][2] += offset;
                if (stored)
                    shape->MarkStoredFormCurrent(geometry);
            }
        }
    }
}

} // namespace

void ShiftMeshToGround(FbxGeometryBase* mesh)
{
    if (!mesh)
        return;
    const int32_t count = mesh->GetControlPointsCount();
    if (count <= 0)
        return;
    auto* points = mesh->GetControlPoints();
    if (!points)
        return;
    // A point whose Z is not a number has no height: it neither sets the ground nor moves it.
    bool found = false;
    double lowest = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        const double z = points[i][2];
        if (std::isnan(z))
            continue;
        if (!found || z < lowest) {
            lowest = z;
            found = true;
        }
    }
    if (!found)
        return;
    const double offset = 0.0 - lowest;
    for (int32_t i = 0; i < count; ++i)
        points[i][2] += offset;
    if (mesh->Is<FbxGeometry>())
        ShiftShapesWithBase(static_cast<FbxGeometry*>(mesh), offset);
}

bool SaveSceneAsAscii(FbxSdkManager* manager, FbxScene* scene, const char* path, const char* documentUrl)
{
    FbxExporter* exporter = FbxExporter::Create(manager, "");
    if (!exporter) {
        std::printf("Call to FbxExporter::Initialize() failed.\n");
        std::printf("Error returned: %s\n\n", FbxReturnStatus::DefaultMessage(FbxReturnStatus::InsufficientMemory));
        return false;
    }

    int32_t writerId = -1;
    if (const FbxPluginRegistry* registry = manager->GetPluginRegistry()) {
        writerId = registry->NativeWriterId();
        for (int32_t id = 0; id < registry->WriterCount(); ++id) {
            const char* description = registry->WriterDescription(id);
            if (registry->IsFbxWriter(id) && description && std::strstr(description, "ascii")) {
                writerId = id;
                break;
            }
        }
    }

    FbxIOSettings* settings = manager->GetIOSettings();
    SetOptionsTrue(settings, kExportOptions, std::size(kExportOptions));

    if (documentUrl)
        exporter->SetDocumentUrl(documentUrl);
    if (!exporter->Initialize(path, writerId, settings)) {
        std::printf("Call to FbxExporter::Initialize() failed.\n");
        std::printf("Error returned: %s\n\n", FbxConsoleText(exporter->GetStatus().Message()).CStr());
        return false;
    }

    int32_t major = 0, minor = 0, revision = 0;
    FbxSdkManager::GetFileFormatVersion(major, minor, revision);
    std::printf("FBX file format version %d.%d.%d\n\n", major, minor, revision);

    bool exported = exporter->Export(scene);
    if (!exported)
        std::printf("Error returned: %s\n\n", FbxConsoleText(exporter->GetStatus().Message()).CStr());
    exporter->Dispose();
    return exported;
}

namespace {

constexpr char kTempSuffix[] = ".tmp";

// "<target>.tmp" when that name fits the folder; else the start of the file name (cut at a
// character boundary), "~", sixteen hexadecimal digits of the whole name and ".tmp", in the same
// folder. Every run on one file arrives at the same name, so what a run that died left there is
// found and removed by the next.
FbxText TempPathFor(const FbxText& target)
{
    const char* full = target.CStr();
    const char* slash = std::strrchr(full, '/');
    const size_t leafStart = slash ? size_t(slash - full) + 1 : 0;
    const FbxText folder = leafStart > 0 ? FbxText(full, leafStart) : FbxText(".");
    FbxText temp(full, leafStart);
    temp += FbxPathTools::FitFileName(full + leafStart, kTempSuffix, FbxFileSystem::MaxNameLength(folder.CStr()));
    return temp;
}

void PrintSaveVersion()
{
    int32_t major = 0, minor = 0, revision = 0;
    FbxSdkManager::GetFileFormatVersion(major, minor, revision);
    std::printf("FBX file format version %d.%d.%d\n\n", major, minor, revision);
}

// Locks what the run reads: the input, or the project folder read in place of an input that
// does not exist yet. Busy while another run rewrites the same file.
FbxPathLock::LockResult LockInput(FbxPathLock& lock, const char* path)
{
    constexpr int kAttempts = 4;
    FbxPathLock::LockResult result = FbxPathLock::LockResult::Missing;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        result = lock.Lock(path);
        if (result != FbxPathLock::LockResult::Missing)
            return result;
        const FbxText projectFolder = FbxPathTools::ChangeExtension(path, ".fbd");
        if (!FbxPathTools::FolderExists(projectFolder.CStr()))
            return result;
        result = lock.Lock(projectFolder.CStr());
        // The run before may have made the input as it finished: that is then the one to lock.
        if (result != FbxPathLock::LockResult::Locked || !FbxFileSystem::Exists(path))
            return result;
        lock.Release();
    }
    return FbxPathLock::LockResult::Failed;
}

// The file the run locked and reads, found before anything is read: the file replaced at the end
// must still be this one.
struct InputFile {
    FbxText target;          // PATH, or the file a link there led to
    bool exists = false;     // false: nothing stood at PATH (a project folder is read for it)
    bool identified = false; // device and inode are known
    uint64_t device = 0;
    uint64_t inode = 0;
};

InputFile FindInput(const FbxPathLock& lock, const char* path)
{
    InputFile input;
    input.target = FbxText(path);
    FbxFileStatus entry, locked;
    input.exists = FbxFileSystem::StatEntry(&entry, path);
    // The project folder is locked only where nothing stood at PATH (or a link to nothing): a file
    // made there since is not the one read.
    const bool folderLocked = lock.IsLocked() && lock.Status(&locked) && locked.isFolder;
    if (folderLocked && !entry.isLink)
        input.exists = false;
    if (!input.exists)
        return input;
    // The locked file is the one read; only where no lock could be had is the name asked.
    FbxFileStatus file;
    const bool known = lock.IsLocked() ? lock.Status(&file) : FbxFileSystem::Stat(&file, path);
    if (known && file.isRegular) {
        input.identified = true;
        input.device = file.device;
        input.inode = file.inode;
    }
    if (entry.isLink) {
        const FbxText resolved = FbxFileSystem::ResolvedPath(path);
        if (!resolved.IsEmpty())
            input.target = resolved;
    }
    return input;
}

// A link at PATH that leads to no file, where a project folder would be read in its place: no
// file is made through a link, so there is nothing the project could be saved over.
bool IsLinkToNoFileBesideProject(const char* path)
{
    return FbxFileSystem::IsLink(path) && !FbxFileSystem::Exists(path) &&
           FbxPathTools::FolderExists(FbxPathTools::ChangeExtension(path, ".fbd").CStr());
}

bool IsInputFile(const InputFile& input, const FbxFileStatus& status)
{
    return status.isRegular && status.device == input.device && status.inode == input.inode;
}

// True while the name found at the start holds the file read, and PATH still leads to it; for a
// PATH that did not exist, while nothing stands there yet.
bool InputIsUnchanged(const InputFile& input, const char* path)
{
    FbxFileStatus named, followed;
    if (!input.exists)
        return !FbxFileSystem::StatEntry(&named, path);
    if (!input.identified)
        return true;
    return FbxFileSystem::StatEntry(&named, input.target.CStr()) && IsInputFile(input, named) &&
           FbxFileSystem::Stat(&followed, path) && IsInputFile(input, followed);
}

} // namespace

int RunTool(int argc, char** argv, const FbxToolHooks* hooks)
{
    UseUserLocale();
    if (argc < 2)
        return kExitNoArgument;
    // A write past the file-size limit fails with its reason and leaves PATH as it was, rather
    // than ending the run half way.
    std::signal(SIGXFSZ, SIG_IGN);
    // Media that had to go to a private temporary folder are removed even when the run is stopped
    // (a signal, a crash): a helper process removes what the run could not.
    FbxFolderGuard::Enable();

    FbxSdkManager* manager = nullptr;
    FbxScene* scene = nullptr;
    if (!SetUpManagerAndScene(manager, scene, hooks))
        return kExitStartUpFailed;

    const char* path = argv[1];
    // Only a regular file is read or replaced; a FIFO with no writer would hold the run for ever.
    // A missing file goes on to the importer, which says so (or reads a project folder for it).
    FbxFileStatus status;
    if (FbxFileSystem::Stat(&status, path) && !status.isRegular) {
        std::printf("Error: '%s' is not a regular file; it is left as it is.\n", FbxConsoleText(path).CStr());
        manager->Destroy();
        return kExitLoadFailed;
    }
    // Held until the input is replaced: a second run on the same file stops here, before it reads
    // anything, rather than write the temporary file this one writes. Where no lock can be had
    // (a file system without them) the run goes on as before.
    FbxPathLock inputLock;
    if (LockInput(inputLock, path) == FbxPathLock::LockResult::Busy) {
        std::printf("Error: '%s' is being rewritten by another run; it is left as it is.\n",
                    FbxConsoleText(path).CStr());
        manager->Destroy();
        return kExitBusy;
    }

    const InputFile input = FindInput(inputLock, path);
    // A link given as the input stays a link: the file it led to when the run started is the one
    // replaced, through a temporary file beside that file.
    const FbxText& target = input.target;
    const FbxText tempPath = TempPathFor(target);
    // Both refusals come before the read, which may already write (media extracted beside PATH).
    if (IsLinkToNoFileBesideProject(path)) {
        std::printf("Error: '%s' is a link that leads to no file; it is left as it is.\n", FbxConsoleText(path).CStr());
        manager->Destroy();
        return kExitSaveFailed;
    }
    // What stands at the temporary name is removed first: never where PATH leads through it.
    if (FbxFileSystem::LeadsThrough(path, tempPath.CStr())) {
        std::printf("Error: '%s' leads through its own temporary name '%s'; it is left as it is.\n",
                    FbxConsoleText(path).CStr(), FbxConsoleText(tempPath.CStr()).CStr());
        manager->Destroy();
        return kExitSaveFailed;
    }

    const bool loaded = LoadSceneWithReport(manager, scene, path);
    if (loaded && hooks && hooks->afterLoad)
        hooks->afterLoad();
    if (loaded && scene->RootNode())
        WalkNodes(scene->RootNode());

    bool saved = false;
    uint32_t userMask = 0;
    if (loaded) {
        // Whatever stands at the temporary name (a stale file, a link planted there) goes first;
        // the new file is then created without following a link. No other run of the tool holds
        // it: they stop at the lock.
        // A file that appears there in between is someone else's: it is never written into.
        FbxFileSystem::Remove(tempPath.CStr());
        if (FbxFileSystem::CreateNewFile(tempPath.CStr())) {
            // Owner-only until it gets the input's permissions, so a private scene never shows.
            userMask = FbxFileSystem::SetCreationMask(077);
            // The saved scene names the file the user gets, not the temporary one.
            saved = SaveSceneAsAscii(manager, scene, tempPath.CStr(), path);
            FbxFileSystem::SetCreationMask(userMask);
        } else {
            PrintSaveVersion();
            std::printf("Error returned: File not created\n\n");
        }
    }

    // Media the reader had to put in a private temporary folder are embedded in the output by
    // now (or the input stays as it was): the copies go, and the temporary folder is left as found.
    manager->XRefManager().RemovePrivateFolders();
    manager->Destroy();

    if (!loaded)
        return kExitLoadFailed;
    if (!saved)
        return kExitSaveFailed;
    // One rename replaces the input atomically: it is either the old file or the new one, with
    // the old one's permissions (and owner and group where the process may set them), or those a
    // new file gets where PATH did not exist. The file renamed is the one whose permissions were
    // set: a name that leads elsewhere by then (a link, another file) is left alone. So is PATH
    // when it no longer leads to the file that was read: that is someone else's file now.
    FbxHeldFile written;
    bool ready = written.Hold(tempPath.CStr());
    if (ready)
        ready = input.exists ? written.CopyOwnerAndModeFrom(target.CStr()) : written.SetMode(0666u & ~userMask);
    bool unchanged = InputIsUnchanged(input, path);
    bool replaced = false;
    if (ready && unchanged) {
        replaced = input.exists ? written.RenameTo(target.CStr()) : written.RenameToNewName(path);
        // Made at PATH while the run renamed: kept, as anything found there just before is.
        unchanged = replaced || InputIsUnchanged(input, path);
    }
    if (!unchanged) {
        // Only the file this run wrote goes, and only while the temporary name leads to it.
        written.Remove();
        std::printf("Error: '%s' no longer leads to the file that was read; it is left as it is.\n",
                    FbxConsoleText(path).CStr());
        return kExitInputChanged;
    }
    if (!replaced) {
        // The file written is of no use without its name: it goes, as on every failure after it.
        written.Remove();
        // The temporary name is gone by now: the message names only what the user has.
        const FbxText shown = FbxConsoleText(path);
        std::printf("Error: Unable to replace '%s'; the file written was removed and '%s' is left as it was.\n",
                    shown.CStr(), shown.CStr());
        return kExitSaveFailed;
    }
    std::printf("Program Success!\n");
    return 0;
}
