// A whole manager life cycle (settings, scene, import, export, destruction) allocates every
// block through the installed memory handlers: the global operator new is never reached.
//
// This program replaces the global allocation operators with counting ones; they count only
// while a cycle runs on the counting thread and otherwise pass through to malloc / free.

#include "foundation/memory.h"
#include "io/exporter.h"
#include "io/importer.h"
#include "io/io_settings.h"
#include "io/plugin_registry.h"
#include "io/reader_base.h"
#include "io/writer_base.h"
#include "manager/manager.h"
#include "manager/status.h"
#include "scene/geometry/mesh.h"
#include "scene/node/node.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<int64_t> gGlobalNews{0};
std::atomic<int64_t> gHandlerBlocks{0};
thread_local bool tCounting = false;

void* CountedMalloc(size_t size)
{
    if (tCounting)
        ++gHandlerBlocks;
    return std::malloc(size);
}
void* CountedCalloc(size_t count, size_t size)
{
    if (tCounting)
        ++gHandlerBlocks;
    return std::calloc(count, size);
}
void* CountedRealloc(void* block, size_t size)
{
    if (tCounting)
        ++gHandlerBlocks;
    return std::realloc(block, size);
}

void* GlobalNew(size_t size)
{
    if (tCounting)
        ++gGlobalNews;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(size_t size) { return GlobalNew(size); }
void* operator new[](size_t size) { return GlobalNew(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    if (tCounting)
        ++gGlobalNews;
    return std::malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// A reader that puts one mesh node into the scene and a writer that walks the nodes: enough
// to run the importer's and the exporter's whole road without any file format.
class CycleReader final : public FbxReaderBase {
public:
    using FbxReaderBase::FbxReaderBase;
    bool GetVersion(int32_t& major, int32_t& minor, int32_t& revision) override
    {
        major = 7;
        minor = 5;
        revision = 0;
        return true;
    }
    bool FileOpen(const char*) override { return open_ = true; }
    bool FileClose() override
    {
        open_ = false;
        return true;
    }
    bool IsFileOpen() override { return open_; }
    bool ReadOptions(bool) override { return true; }
    bool Read(FbxDocument* document) override
    {
        auto* scene = static_cast<FbxScene*>(document);
        FbxNode* node = FbxNode::Create(scene, "Cube");
        FbxMesh* mesh = FbxMesh::Create(scene, "CubeMesh");
        if (!node || !mesh || !scene->RootNode()->AddChild(node))
            return false;
        node->SetNodeAttribute(mesh);
        mesh->InitControlPoints(8);
        for (int32_t i = 0; i < 8; ++i)
            mesh->SetControlPointAt(FbxVec4(i & 1, (i >> 1) & 1, (i >> 2) & 1, 0), i);
        return true;
    }

private:
    bool open_ = false;
};

class CycleWriter final : public FbxWriterBase {
public:
    using FbxWriterBase::FbxWriterBase;
    bool FileCreate(const char*) override { return open_ = true; }
    bool FileClose() override
    {
        open_ = false;
        return true;
    }
    bool IsFileOpen() override { return open_; }
    void ReadWriteOptions() override {}
    bool Write(FbxDocument* document) override
    {
        auto* scene = static_cast<FbxScene*>(document);
        FbxText names;
        FbxNode* root = scene->RootNode();
        for (int32_t i = 0; i < root->GetChildCount(); ++i)
            names.AppendCString(root->GetChild(i)->Name());
        return names == "Cube";
    }
    void PrepareScene(FbxScene*) override {}
    void RestoreScene(FbxScene*) override {}

private:
    bool open_ = false;
};

FbxReaderBase* CreateCycleReader(FbxSdkManager& manager, FbxImporter& importer, int32_t, int32_t id)
{
    return new (std::nothrow) CycleReader(manager, id, importer.GetStatus());
}
FbxWriterBase* CreateCycleWriter(FbxSdkManager& manager, FbxExporter& exporter, int32_t, int32_t id)
{
    return new (std::nothrow) CycleWriter(manager, id, exporter.GetStatus());
}

const char* const kExtensions[] = {"cyc", nullptr};
const char* const kDescriptions[] = {"Cycle (*.cyc)", nullptr};
void* CycleInfo(int32_t kind, int32_t)
{
    switch (kind) {
    case InfoExtensions:
        return const_cast<char**>(kExtensions);
    case InfoDescriptions:
        return const_cast<char**>(kDescriptions);
    default:
        return nullptr;
    }
}

// The steps of one cycle; the first failing step's number, 0 when all passed.
int RunCycle()
{
    FbxSdkManager* manager = FbxSdkManager::Create();
    if (!manager)
        return 1;
    int failed = 0;
    int32_t first = 0, count = 0;
    manager->GetPluginRegistry()->RegisterReader(CreateCycleReader, CycleInfo, first, count);
    manager->GetPluginRegistry()->RegisterWriter(CreateCycleWriter, CycleInfo, first, count);
    FbxIOSettings* settings = FbxIOSettings::Create(manager, "IOSRoot");
    FbxScene* scene = FbxScene::Create(manager, "Scene");
    FbxImporter* importer = FbxImporter::Create(manager, "");
    FbxExporter* exporter = FbxExporter::Create(manager, "");
    if (!settings || !scene || !importer || !exporter)
        failed = 2;
    else if (!importer->Initialize("in.cyc", -1, settings) || !importer->Import(scene))
        failed = 3;
    else if (!exporter->Initialize("out.cyc", -1, settings) || !exporter->Export(scene))
        failed = 4;
    if (importer)
        importer->Dispose();
    if (exporter)
        exporter->Dispose();
    manager->Destroy();
    return failed;
}

TEST(LifeCycleTest, EveryBlockComesFromTheHandlers)
{
    // Once unmeasured: first-use state of the process (class records, type tables) is made
    // the same way, but a cycle that runs twice shows that nothing depends on the order.
    ASSERT_EQ(RunCycle(), 0);

    const FbxMallocProc oldMalloc = FbxGetMallocHandler();
    const FbxCallocProc oldCalloc = FbxGetCallocHandler();
    const FbxReallocProc oldRealloc = FbxGetReallocHandler();
    FbxSetMallocHandler(&CountedMalloc);
    FbxSetCallocHandler(&CountedCalloc);
    FbxSetReallocHandler(&CountedRealloc);
    gGlobalNews = 0;
    gHandlerBlocks = 0;
    tCounting = true;
    const int failed = RunCycle();
    tCounting = false;
    FbxSetMallocHandler(oldMalloc);
    FbxSetCallocHandler(oldCalloc);
    FbxSetReallocHandler(oldRealloc);

    EXPECT_EQ(failed, 0);
    EXPECT_GT(gHandlerBlocks.load(), 0) << "the cycle allocated nothing: it did not run";
    EXPECT_EQ(gGlobalNews.load(), 0) << "the library called the global operator new";
}

} // namespace
