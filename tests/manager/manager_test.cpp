/*
 * Checks the manager's life cycle and its services against live library objects. The first tests
 * make and destroy managers themselves, because they watch state that belongs to the process: the
 * manager list, class and data type registries, filter cache, log message kinds and pooled names.
 * That state is set up with the first manager and torn down with the last, so those tests begin or
 * end by checking that it is empty. The later tests use a fixture that gives each one its own
 * manager and destroys it afterwards, which also disposes of the objects still registered with it.
 */
#include "manager/manager.h"

#include "manager/class_registration.h"
#include "manager/data_type_registration.h"
#include "manager/localization.h"
#include "manager/message.h"
#include "object/object.h"
#include "object/object_filter.h"
#include "object/property_name_pool.h"
#include "scene/deformation/cluster.h"
#include "scene/deformation/skin.h"
#include "scene/document.h"
#include "scene/geometry/mesh.h"
#include "scene/library.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/shading/surface_material.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// These are EXPECT checks rather than ASSERT ones, so one leftover does not hide the others and
// the calling test carries on. The call needs every manager to be gone, since a single live one
// keeps the shared registries filled. Pooled property names are not checked here because they are
// meant to outlive managers.
void ExpectProcessWideStateEmpty()
{
    EXPECT_EQ(FbxSdkManager::ManagerCount(), 0);
    EXPECT_EQ(FbxSdkManager::GetDefaultManager(), nullptr);
    EXPECT_EQ(FbxSdkManager::DataTypeCount(), 0);
    EXPECT_FALSE(FbxFindClass("FbxObject").IsValid());
    // No handle is left pointing at a released record.
    EXPECT_FALSE(FbxObject::ClassId.IsValid());
    EXPECT_FALSE(FbxMesh::ClassId.IsValid());
    EXPECT_FALSE(FbxBuiltinDataType(FbxDataTypeIndex::Bool).IsValid());
    EXPECT_FALSE(FbxPropertyType::FromTypeCode(FbxValueType::Number).IsValid());
    // The filter cache is keyed by class records: it goes with them.
    EXPECT_FALSE(FbxObjectFilter::HasCache());
    EXPECT_EQ(FbxLogMsgRegistry::Count(), 0);
}

// Follows the shared registries through the manager counts 0, 1, 2, 1, 0 and then 1 and 0 again.
// The class handle and data type taken while one manager exists are compared later, which shows
// that neither the second Create nor the first Destroy replaces the records.
TEST(Manager, TwoManagersShareOneSetUpAndTheLastTearsItDown)
{
    ExpectProcessWideStateEmpty();
    FbxSdkManager* first = FbxSdkManager::Create();
    ASSERT_NE(first, nullptr);
    FbxClassId mesh = FbxMesh::ClassId;
    // Fills the filter cache on purpose. Without an entry in it, the check at the end that the
    // cache is gone would pass without proving anything.
    FbxObjectFilter::ByClass(mesh);
    EXPECT_TRUE(FbxObjectFilter::HasCache());
    FbxPropertyType boolType = FbxSdkManager::FindDataType("Bool");
    EXPECT_EQ(FbxSdkManager::DataTypeCount(), 112);
    EXPECT_EQ(first->ClassCount(), 97);

    FbxSdkManager* second = FbxSdkManager::Create();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(FbxSdkManager::ManagerCount(), 2);
    // The default manager is the oldest live one: making a second leaves the first as the default,
    // and destroying the first hands the role to the second.
    EXPECT_EQ(FbxSdkManager::GetDefaultManager(), first);
    // Registered once: same records, same data types, nothing doubled.
    EXPECT_EQ(FbxMesh::ClassId, mesh);
    EXPECT_EQ(FbxSdkManager::FindDataType("Bool"), boolType);
    EXPECT_EQ(FbxSdkManager::DataTypeCount(), 112);
    EXPECT_EQ(second->ClassCount(), 97);
    // The built-in FBX type keys live in the first manager's tree only.
    EXPECT_TRUE(first->FindClassByFbxType("Geometry", "Mesh").IsValid());
    EXPECT_FALSE(second->FindClassByFbxType("Geometry", "Mesh").IsValid());

    first->Destroy();
    EXPECT_EQ(FbxSdkManager::ManagerCount(), 1);
    EXPECT_EQ(FbxSdkManager::GetDefaultManager(), second);
    EXPECT_EQ(FbxMesh::ClassId, mesh);
    EXPECT_EQ(FbxSdkManager::DataTypeCount(), 112);
    // Creating an object needs the class records, so this proves that they are still usable after
    // the first manager has gone. The object is not destroyed here; it goes with the second
    // manager.
    FbxObject* made = second->CreateObjectOfClass(FbxMesh::ClassId, "still works");
    ASSERT_NE(made, nullptr);
    second->Destroy();
    ExpectProcessWideStateEmpty();

    // A manager made afterwards sets everything up again and works.
    FbxSdkManager* again = FbxSdkManager::Create();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->ClassCount(), 97);
    EXPECT_EQ(FbxSdkManager::DataTypeCount(), 112);
    // This manager is the first of a new set-up, so the built-in type keys are found through it
    // just as they were through the very first one.
    EXPECT_STREQ(again->FindClassByFbxType("Material", "").GetName(), "FbxSurfaceMaterial");
    FbxMesh* mesh2 = FbxMesh::Create(again, "mesh");
    ASSERT_NE(mesh2, nullptr);
    EXPECT_STREQ(mesh2->Name(), "mesh");
    EXPECT_TRUE(FbxSdkManager::FindDataType("bool").IsValid());
    again->Destroy();
    ExpectProcessWideStateEmpty();
}

// Repeats the whole set-up and teardown, adding a data type and a mesh in each round. Neither is
// released by the test, so what the final check finds empty was cleaned up by Destroy alone.
TEST(Manager, ThousandManagersInTurnLeaveNothingBehind)
{
    for (int i = 0; i < 1000; ++i) {
        FbxSdkManager* manager = FbxSdkManager::Create();
        ASSERT_NE(manager, nullptr);
        FbxSdkManager::CreateDataType("Bool", 9);
        FbxMesh::Create(manager, "m");
        manager->Destroy();
    }
    ExpectProcessWideStateEmpty();
}

// Blocks with a hidden header: only its own free may release them, so a block handed to
// another handler's free is caught at once.
struct HeaderAllocator {
    // The pointer given out lies 16 bytes past the start of the real block. Malloc(100), for
    // example, asks for 116 bytes and returns the start plus 16. Sixteen also keeps the alignment
    // of the underlying block wherever that alignment is 16 bytes or less.
    static constexpr size_t kHeader = 16;
    static void* Malloc(size_t n)
    {
        char* p = static_cast<char*>(std::malloc(n + kHeader));
        return p ? p + kHeader : nullptr;
    }
    static void* Calloc(size_t count, size_t n)
    {
        // The count and size are folded into one byte total so that the header can be added once.
        // The whole block, header included, is zeroed.
        char* p = static_cast<char*>(std::calloc(1, count * n + kHeader));
        return p ? p + kHeader : nullptr;
    }
    static void* Realloc(void* block, size_t n)
    {
        // A null block has no header to step back over, so it is treated as a plain allocation, as
        // realloc itself does.
        if (!block)
            return Malloc(n);
        // Steps back to the real start before resizing and forward again afterwards. If the resize
        // fails, null is returned and the old block stays valid, as with realloc.
        char* p = static_cast<char*>(std::realloc(static_cast<char*>(block) - kHeader, n + kHeader));
        return p ? p + kHeader : nullptr;
    }
    static void Free(void* block)
    {
        // Null must be caught before the subtraction, which would otherwise turn it into a
        // non-null address and pass that to free.
        if (block)
            std::free(static_cast<char*>(block) - kHeader);
    }
    // Switches all four handlers together, because a block from one family can only be resized or
    // freed by the same family. The argument chooses this allocator when true and the library
    // defaults when false.
    static void Install(bool own)
    {
        FbxSetMallocHandler(own ? &Malloc : FbxGetDefaultMallocHandler());
        FbxSetCallocHandler(own ? &Calloc : FbxGetDefaultCallocHandler());
        FbxSetReallocHandler(own ? &Realloc : FbxGetDefaultReallocHandler());
        FbxSetFreeHandler(own ? &Free : FbxGetDefaultFreeHandler());
    }
};

// Uses four managers in turn: two under the default handlers, one under the header allocator and
// one under the defaults again. The handlers are switched only while no manager is alive, so the
// name pool is the thing under test that crosses a switch.
TEST(Manager, PooledNamesOutliveManagersUnlessTheAllocationHandlersChange)
{
    FbxSdkManager* first = FbxSdkManager::Create();
    ASSERT_NE(first, nullptr);
    FbxNode::Create(first, "n");
    FbxPooledName visibility = FbxPropertyNamePool::Find("Visibility");
    ASSERT_FALSE(visibility.IsNull());
    first->Destroy();

    // Kept: the next manager's nodes name their properties with the same pooled texts.
    FbxSdkManager* second = FbxSdkManager::Create();
    ASSERT_NE(second, nullptr);
    // Equality with the handle found before the first manager was destroyed shows that the pooled
    // entry itself survived, not merely that an equal text was pooled again.
    EXPECT_EQ(FbxPropertyNamePool::Find("Visibility"), visibility);
    FbxNode* node = FbxNode::Create(second, "n");
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->FindProperty("Visibility").IsValid());
    // With false as the second argument the lookup ignores case, so the lower-case spelling finds
    // the same kind of property.
    EXPECT_TRUE(node->FindProperty("visibility", false).IsValid());
    second->Destroy();

    // Other handlers: the kept pool goes back to the default free, and a pool of their own
    // blocks goes back to theirs, whichever handlers are installed when it is dropped.
    HeaderAllocator::Install(true);
    FbxSdkManager* third = FbxSdkManager::Create();
    ASSERT_NE(third, nullptr);
    node = FbxNode::Create(third, "n");
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->FindProperty("Visibility").IsValid());
    // Leaves a text in the pool that no node uses. Its absence under the fourth manager shows that
    // this pool was dropped, not carried over.
    EXPECT_FALSE(FbxPropertyNamePool::Intern("Pooled under other handlers").IsNull());
    third->Destroy();
    HeaderAllocator::Install(false);

    FbxSdkManager* fourth = FbxSdkManager::Create();
    ASSERT_NE(fourth, nullptr);
    node = FbxNode::Create(fourth, "n");
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->FindProperty("Visibility").IsValid());
    EXPECT_TRUE(FbxPropertyNamePool::Find("Pooled under other handlers").IsNull());
    fourth->Destroy();
    ExpectProcessWideStateEmpty();
    // Dropping the pool now frees every block it holds through the default handlers.
    FbxPropertyNamePool::Destroy();
}

// Makes allocation number failAt (counted from the install) fail.
struct FailingAllocator {
    static inline int seen = 0;
    static inline int failAt = -1;
    // Counts from zero and fails exactly one request. With failAt at 2, the calls numbered 0 and 1
    // succeed, number 2 returns null and number 3 succeeds again, so the cleanup code may still
    // allocate. Realloc shares the same counter.
    static void* Malloc(size_t n) { return seen++ == failAt ? nullptr : std::malloc(n); }
    static void* Realloc(void* p, size_t n) { return seen++ == failAt ? nullptr : std::realloc(p, n); }

    explicit FailingAllocator(int at)
    {
        // The counters are reset before the handlers go in, so the count starts at the first
        // request made through them.
        seen = 0;
        failAt = at;
        FbxSetMallocHandler(&Malloc);
        FbxSetReallocHandler(&Realloc);
    }
    ~FailingAllocator()
    {
        FbxSetMallocHandler(FbxGetDefaultMallocHandler());
        FbxSetReallocHandler(FbxGetDefaultReallocHandler());
    }
};

// Create must either return null with nothing left behind or return a complete manager. A
// half-filled registry would be caught by the counts and lookups in the second branch.
TEST(Manager, AFailedAllocationAnywhereInCreateFailsCleanly)
{
    int failures = 0;
    // Fails each allocation of Create in turn (every one early, then a sample) until Create
    // makes fewer allocations than the failure point.
    for (int n = 0;; n += n < 200 ? 1 : 13) {
        FbxSdkManager* manager = nullptr;
        bool reached = false;
        {
            FailingAllocator failing(n);
            manager = FbxSdkManager::Create();
            // The count passes n only if request number n was made and therefore failed. If Create
            // makes 50 requests, they are numbered 0 to 49, so n = 49 is reached and n = 50 is
            // not, which ends the loop.
            reached = FailingAllocator::seen > n;
        }
        // A null manager counts as a failure point that was handled. A manager can also come back
        // although a request failed, and it is then held to the same standard as one made without
        // any failure.
        if (!manager) {
            ++failures;
        } else {
            // A manager that was made has its whole registry.
            EXPECT_EQ(manager->ClassCount(), 97) << n;
            for (const FbxClassRow& row : FbxBuiltinClassTable)
                EXPECT_TRUE(manager->FindClass(row.name).IsValid()) << n << " " << row.name;
            EXPECT_EQ(FbxSdkManager::DataTypeCount(), 112) << n;
            EXPECT_EQ(manager->DocumentCount(), 3) << n;
            EXPECT_EQ(FbxLogMsgRegistry::Count(), kFbxLogMsgKindCount) << n;
            FbxText label;
            for (const FbxLogMsgKindRow& kind : FbxLogMsgKindTable)
                EXPECT_TRUE(FbxLogMsgRegistry::GetLabel(kind.kind, label) && label == kind.label) << n << " " << kind.kind;
            manager->Destroy();
        }
        // Runs after both outcomes, so a failed Create has to undo its own process-wide set-up,
        // just as Destroy does.
        ExpectProcessWideStateEmpty();
        if (!reached)
            break;
    }
    // Guards the test itself: if Create made no request through the installed handlers, the loop
    // would end at once having tested nothing.
    EXPECT_GT(failures, 0);
}

TEST(Manager, VersionsAndNamePrefixes)
{
    EXPECT_STREQ(FbxSdkManager::GetVersion(true), "2019.0 Release (b92b15b23)");
    EXPECT_STREQ(FbxSdkManager::GetVersion(false), "2019.0");
    int32_t major = 0, minor = 0, revision = 0;
    FbxSdkManager::GetFileFormatVersion(major, minor, revision);
    EXPECT_EQ(major, 7);
    EXPECT_EQ(minor, 5);
    EXPECT_EQ(revision, 0);

    // The text up to and including the first "::" is replaced by the prefix, so "A::B::C" with a
    // null prefix becomes "B::C". A name without a separator just gets the prefix in front. When
    // the name is null, or nothing follows its separator, the result is empty and the prefix is
    // not added either.
    const struct {
        const char* prefix;
        const char* name;
        const char* expected;
    } cases[] = {{"Model::", "Old::Cube", "Model::Cube"}, {"Model::", "Cube", "Model::Cube"},
                 {nullptr, "A::B::C", "B::C"},          {"Model::", "Old::", ""},
                 {"", "Cube", "Cube"},                  {"Model::", nullptr, ""}};
    for (const auto& c : cases)
        EXPECT_STREQ(ReplaceNamePrefix(c.prefix, c.name).CStr(), c.expected) << c.name;
}

// Gives each test a fresh manager. Tests leave their objects to TearDown, so an object they
// unregister must be registered again or it would not be disposed of.
class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the bodies can use the
        // manager without checking it.
        ASSERT_NE(manager_, nullptr);
    }
    void TearDown() override { manager_->Destroy(); }
    FbxSdkManager* manager_ = nullptr;
};

TEST_F(ManagerTest, StartsWithTheThreeSystemLibraries)
{
    ASSERT_EQ(manager_->DocumentCount(), 3);
    // The names are compared exactly, including the run of three spaces in the last one.
    const char* names[] = {"Fbx Libraries", "Fbx System Libraries", "Fbx User   Libraries"};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(manager_->DocumentAt(i)->Name(), names[i]);
        EXPECT_TRUE(manager_->DocumentAt(i)->TestFlags(FbxSystemObjectFlag));
    }
    EXPECT_EQ(manager_->DocumentAt(0), manager_->GetLibraryRoot());
    EXPECT_EQ(manager_->DocumentAt(1), manager_->GetSystemLibraries());
    EXPECT_EQ(manager_->DocumentAt(2), manager_->GetUserLibraries());
    // Both libraries are connected as sources of the root, which is why the root appears as their
    // first destination.
    EXPECT_EQ(manager_->GetSystemLibraries()->DestinationObjectAt(0), manager_->GetLibraryRoot());
    EXPECT_EQ(manager_->GetUserLibraries()->DestinationObjectAt(0), manager_->GetLibraryRoot());
    EXPECT_EQ(manager_->DocumentAt(-1), nullptr);
    EXPECT_EQ(manager_->DocumentAt(3), nullptr);
    // The three libraries are documents and are counted apart from plain objects, so a new manager
    // reports no objects.
    EXPECT_EQ(manager_->ObjectCount(), 0);
}

TEST_F(ManagerTest, CreationRegistersDocumentsAndObjectsApartAndConnectsToTheContainer)
{
    FbxScene* scene = FbxScene::Create(manager_, "scene");
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(manager_->DocumentCount(), 4);
    EXPECT_EQ(manager_->DocumentAt(3), scene);
    // A scene makes its own members (root node, settings, evaluator) as objects.
    int32_t before = manager_->ObjectCount();
    FbxNode* node = FbxNode::Create(scene, "node");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(manager_->ObjectCount(), before + 1);
    EXPECT_EQ(node->DestinationObjectAt(0), scene);
    EXPECT_EQ(node->OwningManager(), manager_);
    EXPECT_EQ(manager_->CreateObjectOfClass(FbxClassId(), "null"), nullptr);

    // A mesh class is requested but a node is passed as the object to clone, and the result is a
    // node: the cloned object decides the class.
    FbxObject* clone = manager_->CreateObjectOfClass(FbxMesh::ClassId, "clone", nullptr, node);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->RuntimeClassId(), FbxNode::ClassId);
}

TEST_F(ManagerTest, UnregisteringIsOnceAndDeferredRemovalEndsInAddressOrder)
{
    FbxObject* objects[6];
    for (int i = 0; i < 6; ++i)
        objects[i] = FbxObject::CreateInManager(manager_, "o");
    manager_->UnregisterObject(objects[0]);
    // The second call finds nothing to remove and must not take another entry with it, so the
    // count drops from 6 to 5 and stays there.
    manager_->UnregisterObject(objects[0]);
    EXPECT_EQ(manager_->ObjectCount(), 5);

    // Between Begin and End a removal is only noted, so the count stays at 5. End then drops both
    // objects, leaving numbers 1, 3 and 5 sorted by address instead of by creation.
    manager_->BeginDeferredRemoval();
    manager_->UnregisterObject(objects[4]);
    manager_->UnregisterObject(objects[2]);
    EXPECT_EQ(manager_->ObjectCount(), 5);
    manager_->EndDeferredRemoval();
    ASSERT_EQ(manager_->ObjectCount(), 3);
    for (int32_t i = 1; i < 3; ++i)
        EXPECT_LT(reinterpret_cast<uintptr_t>(manager_->ObjectAt(i - 1)), reinterpret_cast<uintptr_t>(manager_->ObjectAt(i)));
    for (FbxObject* removed : {objects[0], objects[2], objects[4]}) {
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_NE(manager_->ObjectAt(i), removed);
        manager_->RegisterObject(removed); // back, so the manager disposes of them
    }
    manager_->EndDeferredRemoval(); // depth 0: nothing
    EXPECT_EQ(manager_->ObjectCount(), 6);
}

// Removals in any order keep the others in creation order, whenever the list is looked at.
TEST_F(ManagerTest, ManyRemovalsInMixedOrderKeepTheRestInCreationOrder)
{
    constexpr int kCount = 1000;
    std::vector<FbxObject*> objects;
    for (int i = 0; i < kCount; ++i)
        objects.push_back(FbxObject::CreateInManager(manager_, "o"));
    // Mirrors which objects the manager should still list. The expected list is rebuilt from it by
    // index, which is also creation order.
    std::vector<bool> listed(kCount, true);
    auto check = [&](const char* when) {
        std::vector<FbxObject*> expected;
        for (int i = 0; i < kCount; ++i)
            if (listed[i])
                expected.push_back(objects[i]);
        ASSERT_EQ(manager_->ObjectCount(), int32_t(expected.size())) << when;
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(manager_->ObjectAt(int32_t(i)), expected[i]) << when << " at " << i;
    };
    struct Pass {
        int first, step, count; // indices first, first+step, ... (step may be negative)
        bool lookBetween;       // look at the list after every removal
    };
    const Pass passes[] = {
        {999, -3, 200, false}, // newest end, backwards
        {1, 7, 120, true},     // oldest end, forwards, looking in between
        {500, 2, 150, false},  // the middle
        {0, 1, 40, false},     // the front, as a teardown would
    };
    for (const Pass& pass : passes) {
        // The passes overlap on purpose. The first removes multiples of 3 from 999 down to 402,
        // and the second removes 1, 8, 15 and so on up to 834. Object 414 is in both, so its
        // second removal must change nothing.
        for (int n = 0, i = pass.first; n < pass.count && i >= 0 && i < kCount; ++n, i += pass.step) {
            manager_->UnregisterObject(objects[i]);
            listed[i] = false;
            // Looks at n = 0, 10, 20 up to 110, twelve times in a pass of 120 removals, so a look
            // is followed by more removals that must still find their objects.
            if (pass.lookBetween && n % 10 == 0)
                check("between");
        }
        check("after a pass");
    }
    // A second removal changes nothing; a second registration lists nothing twice.
    manager_->UnregisterObject(objects[999]);
    // Object 41 is in none of the four passes, so it is still listed, and this registration is a
    // true duplicate.
    manager_->RegisterObject(objects[41]);
    check("repeated calls");
    // Back in, at the end, so the manager disposes of them.
    std::vector<FbxObject*> back;
    for (int i = 0; i < kCount; ++i)
        if (!listed[i])
            back.push_back(objects[i]);
    for (FbxObject* object : back)
        manager_->RegisterObject(object);
    ASSERT_EQ(manager_->ObjectCount(), kCount);
    // The returned objects form one block at the end, in the order they were registered. Its first
    // entry therefore sits at the total count minus the number returned.
    EXPECT_EQ(manager_->ObjectAt(kCount - int32_t(back.size())), back.front());
    EXPECT_EQ(manager_->ObjectAt(kCount - 1), back.back());
}

// Objects disposed of while removal is deferred stay counted until the end, even when the list
// is looked at meanwhile (and had holes before), and are never read through afterwards.
TEST_F(ManagerTest, DeferredRemovalOfDisposedObjectsWithHolesAndLooksInBetween)
{
    constexpr int kCount = 300;
    std::vector<FbxObject*> objects;
    for (int i = 0; i < kCount; ++i)
        objects.push_back(FbxObject::CreateInManager(manager_, "o"));
    for (int i = 0; i < kCount; i += 5) // holes before the deferral starts
        objects[i]->Dispose();
    const int32_t before = manager_->ObjectCount();
    ASSERT_EQ(before, kCount - kCount / 5);

    manager_->BeginDeferredRemoval();
    int disposed = 0;
    for (int i = 1; i < kCount; i += 5) {
        objects[i]->Dispose();
        ++disposed;
        EXPECT_EQ(manager_->ObjectCount(), before);
        // The last position must still answer while disposed objects are counted. Only the pointer
        // is compared, since what it points at may already be gone.
        EXPECT_NE(manager_->ObjectAt(before - 1), nullptr);
    }
    FbxObject* late = FbxObject::CreateInManager(manager_, "late");
    manager_->EndDeferredRemoval();

    ASSERT_EQ(manager_->ObjectCount(), before - disposed + 1);
    std::vector<uintptr_t> expected;
    // Remainders 0 and 1 were disposed of, so 2, 3 and 4 remain. Addresses are kept as integers
    // because the list ends in address order and sorting must not touch the objects.
    for (int i = 0; i < kCount; ++i)
        if (i % 5 > 1)
            expected.push_back(reinterpret_cast<uintptr_t>(objects[i]));
    expected.push_back(reinterpret_cast<uintptr_t>(late));
    std::sort(expected.begin(), expected.end());
    for (int32_t i = 0; i < manager_->ObjectCount(); ++i)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(manager_->ObjectAt(i)), expected[size_t(i)]) << i;
}

TEST_F(ManagerTest, SystemObjectsSurviveDestroyAllButSystemObjects)
{
    FbxObject* kept = FbxObject::CreateInManager(manager_, "kept");
    FbxObject* gone = FbxObject::CreateInManager(manager_, "gone");
    FbxScene::Create(manager_, "scene");
    // The first system object gets index 0. Adding it also sets the flag that protects it from the
    // mass destruction below.
    EXPECT_EQ(manager_->AddSystemObject(kept), 0);
    EXPECT_TRUE(kept->TestFlags(FbxSystemObjectFlag));
    FbxObject* evaluator = manager_->DefaultEvaluator();
    ASSERT_NE(evaluator, nullptr);
    // Asking again must return the same evaluator. It is not added by this test, yet it survives
    // as a system object.
    EXPECT_EQ(manager_->DefaultEvaluator(), evaluator);
    EXPECT_STREQ(evaluator->Name(), "FbxSdkDefaultEvaluator");
    (void)gone;

    manager_->DestroyAllButSystemObjects();
    // The scene is gone and the three libraries remain. The pointer to the other plain object must
    // not be used from here on.
    EXPECT_EQ(manager_->DocumentCount(), 3);
    ASSERT_EQ(manager_->ObjectCount(), 2);
    // Kept elements come back in reverse order.
    EXPECT_EQ(manager_->ObjectAt(0), evaluator);
    EXPECT_EQ(manager_->ObjectAt(1), kept);
    // Leaving the system list and losing the flag are separate steps. Removal succeeds once and
    // then reports false, while the flag stays set until it is cleared explicitly.
    EXPECT_TRUE(manager_->RemoveSystemObject(kept));
    EXPECT_FALSE(manager_->RemoveSystemObject(kept));
    EXPECT_TRUE(kept->TestFlags(FbxSystemObjectFlag));
    EXPECT_TRUE(manager_->ClearSystemFlag(kept));
    EXPECT_FALSE(kept->TestFlags(FbxSystemObjectFlag));
}

TEST_F(ManagerTest, SourcesGoWithTheirDestinationByTheRule)
{
    FbxScene* scene = FbxScene::Create(manager_, "scene");
    FbxNode* one = FbxNode::Create(manager_, "one");
    FbxNode* two = FbxNode::Create(manager_, "two");
    FbxMesh* shared = FbxMesh::Create(manager_, "shared");
    FbxMesh* own = FbxMesh::Create(manager_, "own");
    FbxSkin* skin = FbxSkin::Create(manager_, "skin");
    FbxCluster* cluster = FbxCluster::Create(manager_, "cluster");
    FbxObject* plain = FbxObject::CreateInManager(manager_, "plain");
    // The shared mesh has two destinations and the other mesh has one. That difference alone makes
    // the answers for the two meshes under the first node differ.
    shared->ConnectToDestination(one);
    shared->ConnectToDestination(two);
    own->ConnectToDestination(one);

    // The default answer is set against the expected one wherever a rule should decide. A scene
    // takes its sources, a source with a second destination is spared, and skins and clusters go
    // with their owner although they are not connected here. Plain objects under a node or skin
    // follow the default, and a null on either side gives false.
    const struct {
        FbxObject* destination;
        FbxObject* source;
        bool defaultAnswer;
        bool expected;
    } cases[] = {
        {scene, plain, false, true},    {one, shared, true, false},   {one, own, false, true},
        {one, skin, false, true},       {one, plain, true, true},     {one, plain, false, false},
        {own, skin, false, true},       {skin, cluster, false, true}, {skin, plain, false, false},
        {plain, own, true, true},       {nullptr, own, true, false},  {plain, nullptr, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FbxSdkManager::CanDestroySource(c.destination, c.source, c.defaultAnswer), c.expected)
            << (c.destination ? c.destination->Name() : "null") << " <- " << (c.source ? c.source->Name() : "null");
}

TEST_F(ManagerTest, DataTypesThroughTheManager)
{
    EXPECT_EQ(FbxSdkManager::FindDataType("BOOL"), FbxBuiltinDataType(FbxDataTypeIndex::Bool));
    EXPECT_EQ(FbxSdkManager::FindDataType("int"), FbxBuiltinDataType(FbxDataTypeIndex::Integer));
    // Case is not simply ignored: "BOOL" and "int" are accepted spellings, but "INT" is not.
    EXPECT_FALSE(FbxSdkManager::FindDataType("INT").IsValid());
    EXPECT_EQ(FbxSdkManager::DataTypeAt(0), FbxBuiltinDataType(FbxDataTypeIndex::Byte));
    FbxPropertyType created = FbxSdkManager::CreateDataType("Float", 11);
    EXPECT_TRUE(created.IsValid());
    EXPECT_NE(created, FbxBuiltinDataType(FbxDataTypeIndex::Float));
    // The created type is valid and differs from the built-in one of the same name, yet the count
    // stays at 112, so making a type does not enter it in the counted table.
    EXPECT_EQ(FbxSdkManager::DataTypeCount(), 112);
}

TEST_F(ManagerTest, LocalizeAsksEachListedObjectInTurn)
{
    EXPECT_FALSE(manager_->SetLanguage("fr"));
    // With no localization listed, the default text is returned, or the identifier itself when no
    // default is given.
    EXPECT_STREQ(manager_->Localize("file.open", "Open file"), "Open file");
    EXPECT_STREQ(manager_->Localize("file.open"), "file.open");

    FbxLocalization* empty = FbxLocalization::Create();
    FbxLocalization* french = FbxLocalization::Create();
    ASSERT_TRUE(empty && french);
    empty->SetFolder(FBX_TEST_FIXTURES "/localization");
    // No table exists for this prefix, so this object has nothing to offer. It is listed first to
    // show that the lookup moves on to the next one.
    empty->SetPrefix("NOSUCH");
    french->SetFolder(FBX_TEST_FIXTURES "/localization");
    french->SetPrefix("FBXLOG");
    manager_->AddLocalization(empty);
    manager_->AddLocalization(french);
    EXPECT_FALSE(manager_->SetLanguage("fr")); // the first has no French table
    EXPECT_STREQ(manager_->Localize("file.open", "Open file"), "Ouvrir le fichier");
    EXPECT_STREQ(manager_->Localize("not.there", "dflt"), "dflt");
    // Objects reach it through their manager.
    FbxObject* object = FbxObject::CreateInManager(manager_, "o");
    EXPECT_STREQ(object->GetLocalizedName("file.open", "x"), "Ouvrir le fichier");

    // Both objects belong to the test, so they are taken off the manager's list before being
    // destroyed and the list keeps no pointer to them.
    manager_->RemoveLocalization(french);
    EXPECT_STREQ(manager_->Localize("file.open", "Open file"), "Open file");
    manager_->RemoveLocalization(empty);
    FbxLocalization::Destroy(french);
    FbxLocalization::Destroy(empty);
}

// Counts deliveries without looking at the message, which stays the emitter's to destroy.
class CountingListener final : public FbxMessageListener {
public:
    void OnMessage(FbxMessage*) override { ++received; }
    int received = 0;
};

TEST_F(ManagerTest, ReplacingTheMessageEmitterKeepsItsListeners)
{
    CountingListener first, second;
    FbxMessageEmitter* made = manager_->GetMessageEmitter();
    ASSERT_NE(made, nullptr);
    // The same emitter must come back on a second request, or listeners added to the first would
    // be lost.
    EXPECT_EQ(manager_->GetMessageEmitter(), made);
    made->AddListener(&first);
    made->AddListener(&second);

    // The emitter is built in a block from the library's allocator because the manager takes it
    // over; the test does not release it.
    void* block = FbxMemAlloc(sizeof(FbxMessageEmitter));
    ASSERT_NE(block, nullptr);
    FbxMessageEmitter* replacement = new (block) FbxMessageEmitter();
    EXPECT_TRUE(manager_->SetMessageEmitter(replacement));
    EXPECT_EQ(manager_->GetMessageEmitter(), replacement);
    ASSERT_EQ(replacement->ListenerCount(), 2);
    EXPECT_EQ(replacement->ListenerAt(0), &first);
    EXPECT_EQ(replacement->ListenerAt(1), &second);

    // Null asks for a fresh default emitter, not for none. The two listeners move over once more,
    // from the replacement to the new one.
    EXPECT_TRUE(manager_->SetMessageEmitter(nullptr));
    EXPECT_NE(manager_->GetMessageEmitter(), nullptr);
    EXPECT_EQ(manager_->GetMessageEmitter()->ListenerCount(), 2);
    // Object messages go to the manager's emitter.
    FbxObject* object = FbxObject::CreateInManager(manager_, "o");
    // The message is handed over and not released here. Each listener counts it once, so carrying
    // them across two replacements did not list them twice.
    object->EmitMessage(FbxLogMsg::CreateInfo("hello", "id"));
    EXPECT_EQ(first.received, 1);
    EXPECT_EQ(second.received, 1);
}

} // namespace
