/*
 * Checks that a weighted map object stores a private copy of the mapping table it is given, and
 * that it finds its two geometries through connections. The first test fills a table, hands it
 * over, changes the original and then copies the map, comparing what each holder sees. The second
 * links one geometry as source and one as destination of the map's root property.
 */
#include "scene/geometry/geometry_weighted_map.h"

#include "geometry/conversion/weighted_mapping.h"
#include "manager/manager.h"
#include "scene/geometry/mesh.h"
#include "scene/geometry/procedural_geometry.h"

#include <gtest/gtest.h>

namespace {

class GeometryWeightedMapTest : public ::testing::Test {
protected:
    void SetUp() override { manager_ = FbxSdkManager::Create(); }
    void TearDown() override { manager_->Destroy(); }
    FbxSdkManager* manager_ = nullptr;
};

TEST_F(GeometryWeightedMapTest, HoldsItsOwnCopyOfTheMapping)
{
    FbxWeightedMapping table;
    // Two source and three destination elements, so source index 2 is already out of range
    // although destination index 2 is valid.
    ASSERT_TRUE(table.Init(2, 3));
    EXPECT_EQ(table.Add(0, 2, 0.5), 0);
    EXPECT_EQ(table.Add(1, 2, 0.5), 1);
    EXPECT_EQ(table.Add(2, 0, 1.0), -1); // no source element 2

    FbxGeometryWeightedMap* map = FbxGeometryWeightedMap::Create(manager_, "map");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetValues(), nullptr);
    ASSERT_TRUE(map->SetValues(&table));
    table.Add(1, 0, 0.25); // later changes stay with the caller's table
    const FbxWeightedMapping* held = map->GetValues();
    ASSERT_NE(held, nullptr);
    // The first argument picks the side: 0 for the sources, 1 for the destinations.
    EXPECT_EQ(held->GetElementCount(0), 2);
    EXPECT_EQ(held->GetElementCount(1), 3);
    EXPECT_EQ(held->GetRelationCount(1, 2), 2);
    EXPECT_EQ(held->GetRelationCount(1, 0), 0);
    // Source 1 has a single relation, to destination 2. The 0.25 added after the hand-over would
    // have appeared as a second one.
    EXPECT_EQ(held->GetRelation(0, 1, 0)->index, 2);
    EXPECT_EQ(held->GetRelation(0, 1, 1), nullptr);

    FbxGeometryWeightedMap* copy = FbxGeometryWeightedMap::Create(manager_, "copy");
    copy->Copy(*map);
    ASSERT_NE(copy->GetValues(), nullptr);
    EXPECT_NE(copy->GetValues(), map->GetValues());
    EXPECT_EQ(copy->GetValues()->GetRelationCount(1, 2), 2);

    map->SetValues(nullptr);
    EXPECT_EQ(map->GetValues(), nullptr);
}

TEST_F(GeometryWeightedMapTest, FindsItsGeometries)
{
    FbxGeometryWeightedMap* map = FbxGeometryWeightedMap::Create(manager_, "map");
    EXPECT_EQ(map->GetSourceGeometry(), nullptr);
    FbxMesh* low = FbxMesh::Create(manager_, "low");
    FbxProceduralGeometry* high = FbxProceduralGeometry::Create(manager_, "high");
    ASSERT_NE(high, nullptr);
    map->RootProperty().LinkSource(low);
    // The direction of the link decides the role: sources are read as the source geometry,
    // destinations as the destination geometry.
    map->RootProperty().LinkDestination(high);
    EXPECT_EQ(map->GetSourceGeometry(), low);
    EXPECT_EQ(map->GetDestinationGeometry(), high);
}

} // namespace
