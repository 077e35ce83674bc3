/*
 * Checks layers and the container that holds them. A layer has slots for elements by kind and, for
 * channels such as Diffuse or Bump, a texture slot and a UV slot. The tests add layers, store
 * elements through typed setters or generic calls, and read them back by layer, kind or channel.
 * One element may sit in several slots and layers, so much of the checking is about who owns it
 * and when it is freed. Elements are not released directly here; clearing calls or the manager's
 * teardown take care of that.
 */
#include "scene/geometry/layer.h"

#include "manager/manager.h"
#include "manager/status.h"
#include "scene/geometry/layer_container.h"
#include "foundation/memory_byte_stream.h"
#include "scene/node/node.h"
#include "scene/shading/surface_material.h"
#include "scene/shading/texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Gives each test its own manager and an empty container. If the assertion in SetUp fails,
// googletest skips the test body, so the tests can use the container without checking it.
class LayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        container_ = FbxLayerContainer::Create(manager_, "geometry");
        ASSERT_NE(container_, nullptr);
    }
    void TearDown() override { manager_->Destroy(); }
    // Appends a layer and looks it up by the returned index. Tests keep earlier pointers while
    // adding more layers, so a layer's address has to survive the container growing.
    Layer* NewLayer()
    {
        int32_t index = container_->CreateLayer();
        return container_->GetLayer(index);
    }
    FbxSdkManager* manager_ = nullptr;
    FbxLayerContainer* container_ = nullptr;
};

TEST_F(LayerTest, TokenTables)
{
    struct Row {
        int32_t code;
        // Holds the kind token when the code is a kind and the texture token when it is a channel;
        // the two fields below are filled for channels only.
        const char* kindOrTexture;
        const char* uv;
        const char* dataType;
    };
    const Row rows[] = {
        {LayerKind::Normal, "LayerElementNormal", nullptr, nullptr},
        {LayerKind::VertexColor, "LayerElementColor", nullptr, nullptr},
        {LayerKind::VertexCrease, "LayerElementVertexCrease", nullptr, nullptr},
        {LayerKind::Visibility, "LayerElementVisibility", nullptr, nullptr},
        {LayerKind::Diffuse, "LayerElementTexture", "LayerElementUV", "Diffuse"},
        {LayerKind::Emissive, "LayerElementEmissive_Textures", "LayerElementEmissiveUV", "Emissive"},
        {LayerKind::TransparencyFactor, "LayerElementTransparencyFactorTextures", "LayerElementTransparencyFactorUV",
         "TransparencyFactor"},
        {LayerKind::VectorDisplacement, "LayerElementVectorDisplacementTextures", "LayerElementVectorDisplacementUV",
         "VectorDisplacement"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kindOrTexture);
        if (LayerKind::IsKind(row.code)) {
            EXPECT_STREQ(Layer::KindToken(row.code), row.kindOrTexture);
        } else {
            EXPECT_STREQ(Layer::TextureToken(row.code), row.kindOrTexture);
            EXPECT_STREQ(Layer::UVToken(row.code), row.uv);
            EXPECT_STREQ(Layer::ChannelDataTypeName(row.code), row.dataType);
        }
    }
    // Every token finds its code again.
    for (int32_t code = LayerKind::FirstKind; code <= LayerKind::LastChannel; ++code) {
        // Starts as true so that the EXPECT_FALSE below passes only if CodeFromToken really writes
        // the flag.
        bool isUV = true;
        const char* token = LayerKind::IsKind(code) ? Layer::KindToken(code) : Layer::TextureToken(code);
        EXPECT_EQ(Layer::CodeFromToken(token, &isUV), code);
        EXPECT_FALSE(isUV);
        // Diffuse is left out because its UV token is the plain LayerElementUV, without a channel
        // name in it to lead back to the channel.
        if (LayerKind::IsChannel(code) && code != LayerKind::Diffuse) {
            EXPECT_EQ(Layer::CodeFromToken(Layer::UVToken(code), &isUV), code);
            EXPECT_TRUE(isUV);
        }
    }
    // Code 0 lies outside the kinds, which lets CodeFromToken use 0 for a token it does not know.
    EXPECT_EQ(Layer::KindToken(0), nullptr);
    EXPECT_EQ(Layer::TextureToken(31), nullptr);
    EXPECT_EQ(Layer::CodeFromToken("LayerElementNope"), 0);
}

// The slot for kind UV (6) and the UV slot of channel Diffuse (14) are separate storage. The steps
// fill them one at a time to show which calls touch which slot.
TEST_F(LayerTest, UVAndKindSixSlots)
{
    Layer* layer = NewLayer();
    LayerElementUV* uv = LayerElementUV::Create(container_, "uv");
    layer->SetLayerElementOfType(uv, LayerKind::UV);
    // UV is a kind and not a channel, so the channel getter finds nothing for it, while the
    // generic getter reads the kind slot even with the UV flag set.
    EXPECT_EQ(layer->GetUVElement(LayerKind::UV), nullptr);
    EXPECT_EQ(layer->GetLayerElementOfType(LayerKind::UV, true), uv);
    EXPECT_EQ(layer->GetUVElement(LayerKind::Diffuse), nullptr);

    layer->SetUVElement(uv, LayerKind::Diffuse);
    EXPECT_EQ(layer->GetUVElement(), uv);
    LayerElementUV* bump = LayerElementUV::Create(container_, "bump");
    layer->SetLayerElementOfType(bump, LayerKind::Bump, true);
    // Replaces the Diffuse UV set through the generic setter, which leaves the element in the kind
    // slot as it was.
    layer->SetLayerElementOfType(bump, LayerKind::Diffuse, true);
    EXPECT_EQ(layer->GetLayerElementOfType(LayerKind::UV), uv); // channel 14 alone changed
    // Channels are counted, not distinct elements: the same element now sits in both Diffuse and
    // Bump and counts twice.
    EXPECT_EQ(layer->GetUVSetCount(), 2);
    FbxDynArray<int32_t> channels = layer->GetUVSetChannels();
    ASSERT_EQ(channels.GetCount(), 2);
    EXPECT_EQ(channels[0], LayerKind::Diffuse);
    EXPECT_EQ(channels[1], LayerKind::Bump);
    EXPECT_EQ(layer->GetUVSets()[1], bump);

    // A class that does not fit its slot is not stored; bad codes change nothing.
    LayerElementNormal* normal = LayerElementNormal::Create(container_, "");
    layer->SetLayerElementOfType(normal, LayerKind::Tangent);
    EXPECT_EQ(layer->GetTangentElement(), nullptr);
    layer->SetLayerElementOfType(normal, 31);
    // Code 13 is not a channel, so it has no UV or texture slot to write or read.
    layer->SetUVElement(uv, 13);
    EXPECT_EQ(layer->GetLayerElementOfType(0), nullptr);
    EXPECT_EQ(layer->GetTextureElement(13), nullptr);
}

TEST_F(LayerTest, CreateElementsByKind)
{
    Layer* layer = NewLayer();
    EXPECT_EQ(layer->CreateLayerElementOfType(LayerKind::UserData), nullptr);
    // The refused kind leaves nothing behind in the container.
    EXPECT_EQ(container_->GetOwnedElementCount(), 0);
    EXPECT_EQ(layer->CreateLayerElementOfType(0), nullptr);

    LayerElement* uv = layer->CreateLayerElementOfType(LayerKind::UV);
    // Creating by kind UV also makes the element the Diffuse UV set. The next step shows the other
    // direction: creating the Diffuse UV set updates the kind slot.
    EXPECT_EQ(layer->GetUVElement(LayerKind::Diffuse), uv);
    LayerElement* diffuse = layer->CreateLayerElementOfType(LayerKind::Diffuse, true);
    EXPECT_EQ(layer->GetLayerElementOfType(LayerKind::UV), diffuse);
    LayerElement* texture = layer->CreateLayerElementOfType(LayerKind::Specular, false);
    EXPECT_STREQ(texture->GetDataType().GetName(), "LayerElementTexture");
    // An element made by this call has no holder counted, unlike one stored with SetTextureElement
    // below.
    EXPECT_EQ(texture->GetOwnerCount(), 0);
    LayerElement* crease = layer->CreateLayerElementOfType(LayerKind::EdgeCrease);
    EXPECT_EQ(layer->GetEdgeCreaseElement(), crease);
    EXPECT_EQ(crease->GetOwner(), container_);
    // Two UV elements, one texture and one crease. The first UV element was replaced in its slots
    // but still belongs to the container.
    EXPECT_EQ(container_->GetOwnedElementCount(), 4);

    LayerElementTexture* stored = LayerElementTexture::Create(container_, "");
    layer->SetTextureElement(LayerKind::Bump, stored);
    EXPECT_EQ(stored->GetOwnerCount(), 1);
    // Storing a texture element in a channel also changes its data type to that channel's, from
    // LayerElementTexture to Bump.
    EXPECT_STREQ(stored->GetDataType().GetName(), "Bump");
}

// Normals are in layers 0 and 2 only. That gap makes the position among matching layers differ
// from the layer index, which is what these queries translate between.
TEST_F(LayerTest, QueriesByKind)
{
    Layer* l0 = NewLayer();
    Layer* l1 = NewLayer();
    Layer* l2 = NewLayer();
    l0->CreateLayerElementOfType(LayerKind::Normal);
    l2->CreateLayerElementOfType(LayerKind::Normal);
    l1->CreateLayerElementOfType(LayerKind::UV);
    l2->CreateLayerElementOfType(LayerKind::Bump, true);
    EXPECT_EQ(container_->GetLayerCount(), 3);
    EXPECT_EQ(container_->GetLayer(3), nullptr);
    EXPECT_EQ(container_->GetLayer(-1), nullptr);

    EXPECT_EQ(container_->GetLayerCountByType(LayerKind::Normal), 2);
    // With the UV flag set, normals do not match, although two layers have them.
    EXPECT_EQ(container_->GetLayerCountByType(LayerKind::Normal, true), 0);
    // Layer 1 matches because its element was created by kind UV, which fills the Diffuse UV set
    // too.
    EXPECT_EQ(container_->GetLayerCountByType(LayerKind::Diffuse, true), 1);
    EXPECT_EQ(container_->GetLayerCountByType(LayerKind::Bump, true), 1);
    // The second layer with normals is layer 2. GetLayerTypedIndex below goes the other way, from
    // layer 2 to position 1, and gives -1 for a layer without normals or an index past the end.
    EXPECT_EQ(container_->GetLayerIndexByType(1, LayerKind::Normal), 2);
    EXPECT_EQ(container_->GetLayerIndexByType(2, LayerKind::Normal), -1);
    EXPECT_EQ(container_->GetLayerByType(0, LayerKind::Normal), l0);
    EXPECT_EQ(container_->GetLayerTypedIndex(2, LayerKind::Normal), 1);
    EXPECT_EQ(container_->GetLayerTypedIndex(1, LayerKind::Normal), -1);
    EXPECT_EQ(container_->GetLayerTypedIndex(5, LayerKind::Normal), -1);
    (void)l1;
}

TEST_F(LayerTest, SharedElementsAreFreedOnce)
{
    // One element in several slots of several layers, a texture held twice, and a material
    // element without owner: ClearElements and ClearLayers free each exactly once (the
    // sanitizers report a double free or a leak otherwise).
    Layer* l0 = NewLayer();
    Layer* l1 = NewLayer();
    LayerElementNormal* normal = LayerElementNormal::Create(container_, "shared");
    l0->SetNormalElement(normal);
    l1->SetNormalElement(normal);
    LayerElementUV* uv = LayerElementUV::Create(container_, "uv");
    l0->SetUVElement(uv, LayerKind::Diffuse);
    l0->SetUVElement(uv, LayerKind::Bump);
    LayerElementTexture* texture = LayerElementTexture::Create(container_, "");
    l0->SetTextureElement(LayerKind::Diffuse, texture);
    l1->SetTextureElement(LayerKind::Diffuse, texture);
    FbxSurfaceMaterial* material = FbxSurfaceMaterial::Create(manager_, "m");
    // Creates the material element in the second layer. It has no owner, so the container's list
    // of owned elements does not cover it and clearing the layers has to free it.
    ASSERT_EQ(container_->AddMaterial(material, 1, nullptr, true), 0);
    EXPECT_EQ(l1->GetMaterialElement()->GetOwner(), nullptr);

    // Clearing one layer destroys the shared normal element but only gives up one of the two holds
    // on the texture element, taking its count from 2 to 1.
    l0->ClearElements();
    EXPECT_EQ(l0->GetNormalElement(), nullptr);
    EXPECT_EQ(l0->GetLayerElementOfType(LayerKind::UV), nullptr);
    // The destroyed normal no longer shows in the other layer; the texture still has a holder.
    EXPECT_EQ(l1->GetNormalElement(), nullptr);
    EXPECT_EQ(l1->GetTextureElement(LayerKind::Diffuse), texture);
    EXPECT_EQ(texture->GetOwnerCount(), 1);

    container_->ClearLayers();
    EXPECT_EQ(container_->GetLayerCount(), 0);
    EXPECT_EQ(container_->GetOwnedElementCount(), 0);
}

TEST_F(LayerTest, TexturesAndMaterialsInLayers)
{
    NewLayer();
    FbxTexture* t = FbxTexture::Create(manager_, "wood");
    FbxTexture* u = FbxTexture::Create(manager_, "stone");
    EXPECT_EQ(container_->AddLayerTexture(t, 3, LayerKind::Diffuse), 0);
    // Asking for layer 3 creates the missing layers 1 to 3 next to the existing layer 0.
    EXPECT_EQ(container_->GetLayerCount(), 4);
    // Adding the same texture again returns its existing index instead of storing it twice.
    EXPECT_EQ(container_->AddLayerTexture(t, 3, LayerKind::Diffuse), 0);
    EXPECT_EQ(container_->AddLayerTexture(u, 3, LayerKind::Diffuse), 1);
    EXPECT_EQ(container_->AddLayerTexture(u, -1, LayerKind::Diffuse), -1);
    LayerElementTexture* element = container_->GetLayer(3)->GetTextureElement(LayerKind::Diffuse);
    EXPECT_EQ(element->GetOwnerCount(), 1);
    EXPECT_STREQ(element->GetDataType().GetName(), "Diffuse");
    EXPECT_EQ(container_->GetLayerTextureCount(3, LayerKind::Diffuse), 2);
    EXPECT_EQ(container_->GetLayerTexture(1, 3, LayerKind::Diffuse), u);
    EXPECT_EQ(container_->GetLayerTexture(2, 3, LayerKind::Diffuse), nullptr);
    EXPECT_EQ(container_->FindLayerTextureIndex("stone", 3, LayerKind::Diffuse), 1);
    // Layer 0 exists but has no texture element, which gives the same -1 as an unknown name.
    EXPECT_EQ(container_->FindLayerTextureIndex("stone", 0, LayerKind::Diffuse), -1);
    EXPECT_EQ(container_->FindLayerTextureIndex(nullptr, 3, LayerKind::Diffuse), -1);

    FbxSurfaceMaterial* a = FbxSurfaceMaterial::Create(manager_, "a");
    FbxSurfaceMaterial* b = FbxSurfaceMaterial::Create(manager_, "b");
    // The last flag chooses the target: false needs a node to receive the material, true works on
    // the layer alone.
    EXPECT_EQ(container_->AddMaterial(a, 0, nullptr, false), -1); // no node
    EXPECT_EQ(container_->AddMaterial(a, 0, nullptr, true), 0);
    // A material that is already present is refused with -1, unlike a repeated texture, which
    // returns its index.
    EXPECT_EQ(container_->AddMaterial(a, 0, nullptr, true), -1);
    LayerElementMaterial* materials = container_->GetLayer(0)->GetMaterialElement();
    materials->SetMappingMode(LayerElement::AllSame);
    EXPECT_EQ(container_->AddMaterial(b, 0, nullptr, true), 1);
    // AllSame can describe only one material, so adding the second one switches the mapping to
    // ByPolygon.
    EXPECT_EQ(materials->GetMappingMode(), LayerElement::ByPolygon);

    EXPECT_TRUE(container_->MakeMaterialIndexed(0));
    EXPECT_EQ(materials->GetReferenceMode(), LayerElement::IndexToDirect);
    // Going from Direct to IndexToDirect fills the index array with 0 and 1, so each position
    // still refers to the material it had before.
    ASSERT_EQ(materials->GetIndexArray()->GetCount(), 2);
    EXPECT_EQ(materials->GetIndexArray()->ValueAt<int32_t>(1), 1);
    EXPECT_FALSE(container_->MakeMaterialIndexed(0)); // no longer Direct
    // Layer 1 has no material element and layer 9 does not exist; both give false.
    EXPECT_FALSE(container_->MakeMaterialIndexed(1));
    EXPECT_FALSE(container_->MakeMaterialIndexed(9));
}

TEST_F(LayerTest, LayerIndexesBeyondTheCapAreRefused)
{
    FbxTexture* t = FbxTexture::Create(manager_, "wood");
    FbxSurfaceMaterial* m = FbxSurfaceMaterial::Create(manager_, "m");
    const int32_t cap = FbxLayerContainer::kMaxLayerCount;
    for (int32_t index : {cap, 1000000, INT32_MAX}) {
        SCOPED_TRACE(index);
        FbxReturnStatus status;
        EXPECT_EQ(container_->AddLayerTexture(t, index, LayerKind::Diffuse, &status), -1);
        EXPECT_EQ(status.Code(), FbxReturnStatus::IndexOutOfRange);
        // The same status object serves both calls, so it is cleared to keep the second check from
        // passing on the first call's code.
        status.Clear();
        EXPECT_EQ(container_->AddMaterial(m, index, nullptr, true, &status), -1);
        EXPECT_EQ(status.Code(), FbxReturnStatus::IndexOutOfRange);
        // The index is refused before any layer is added, so a huge value does not leave a partly
        // grown container.
        EXPECT_EQ(container_->GetLayerCount(), 0);
    }
    FbxReturnStatus status;
    // The last allowed index is cap - 1, which needs exactly cap layers.
    EXPECT_EQ(container_->AddLayerTexture(t, cap - 1, LayerKind::Diffuse, &status), 0);
    EXPECT_EQ(container_->GetLayerCount(), cap);
    EXPECT_EQ(status.Code(), 0);
}

TEST_F(LayerTest, NodeMaterialsThroughTheContainer)
{
    FbxNode* node = FbxNode::Create(manager_, "n");
    node->RootProperty().LinkSource(container_);
    FbxSurfaceMaterial* a = FbxSurfaceMaterial::Create(manager_, "a");
    // With the container linked to a node, the same call that fails without one adds the material
    // to the node and returns its index.
    EXPECT_EQ(container_->AddMaterial(a, 0, nullptr, false), 0);
    EXPECT_EQ(container_->GetNodeMaterialCount(), 1);
    EXPECT_EQ(container_->GetNodeMaterial(0), a);
    EXPECT_EQ(container_->GetNodeMaterial(1), nullptr);
    EXPECT_EQ(container_->GetNodeMaterialIndex("a"), 0);
    EXPECT_EQ(container_->GetNodeMaterialIndex("z"), -1);
}

// Each of the 47 records starts with four bytes and a one-byte flag that says whether an element's
// content follows, so an empty slot still takes 5 bytes.
TEST_F(LayerTest, ContentStreamHas47Records)
{
    Layer* layer = NewLayer();
    LayerElement* normals = layer->CreateLayerElementOfType(LayerKind::Normal);
    normals->GetDirectArray()->SetCount(2);
    MemoryByteStream stream;
    ASSERT_TRUE(layer->WriteContent(stream));
    // Direct count, two Vector4 values of 32 bytes, index count, then two modes and an empty
    // name's length: 84 bytes, which makes the whole stream 235 + 84 = 319.
    const size_t normalBytes = 4 + 2 * 32 + 4 + 12;
    EXPECT_EQ(stream.data.size(), 47 * 5 + normalBytes);
    EXPECT_EQ(stream.data[4], 1);
    // The second record begins after 5 + 84 bytes, so its flag is at offset 93; it is 0 because
    // that slot is empty.
    EXPECT_EQ(stream.data[5 + normalBytes + 4], 0);

    Layer* other = NewLayer();
    stream.Rewind();
    ASSERT_TRUE(other->ReadContent(stream));
    ASSERT_NE(other->GetNormalElement(), nullptr);
    EXPECT_TRUE(other->GetNormalElement()->GetDirectArray()->IsEqual(*normals->GetDirectArray()));
    // The 64 bytes are the two normals that were read; the 392 do not depend on the array values.
    EXPECT_EQ(other->MemorySize(), 392 + 64);

    MemoryByteStream cut;
    // Twenty bytes end inside the first normal: 5 for the record start, 4 for the count and 11 of
    // the 32 value bytes.
    cut.data = stream.data.substr(0, 20);
    EXPECT_FALSE(other->ReadContent(cut));
}

// Each copied element is a new object owned by the target container, and it keeps its name, its
// values and settings such as the blend mode.
TEST_F(LayerTest, CopyLayersMakesOwnCopies)
{
    Layer* layer = NewLayer();
    LayerElement* normals = layer->CreateLayerElementOfType(LayerKind::Normal);
    normals->SetName("n");
    normals->GetDirectArray()->SetCount(3);
    LayerElementTexture* t = LayerElementTexture::Create(container_, "tex");
    t->SetBlendMode(2);
    layer->SetTextureElement(LayerKind::Bump, t);
    // Fills only the Bump UV set, so the last check can show that copying it does not fill the
    // slot of kind UV.
    layer->CreateLayerElementOfType(LayerKind::Bump, true)->SetName("bumpuv");

    FbxLayerContainer* copy = FbxLayerContainer::Create(manager_, "copy");
    ASSERT_TRUE(copy->CopyLayers(*container_));
    ASSERT_EQ(copy->GetLayerCount(), 1);
    Layer* copied = copy->GetLayer(0);
    ASSERT_NE(copied->GetNormalElement(), nullptr);
    EXPECT_NE(copied->GetNormalElement(), normals);
    EXPECT_STREQ(copied->GetNormalElement()->GetName(), "n");
    EXPECT_EQ(copied->GetNormalElement()->GetOwner(), copy);
    EXPECT_EQ(copied->GetNormalElement()->GetDirectArray()->GetCount(), 3);
    EXPECT_EQ(copied->GetTextureElement(LayerKind::Bump)->GetBlendMode(), 2);
    EXPECT_STREQ(copied->GetUVElement(LayerKind::Bump)->GetName(), "bumpuv");
    // No channel-14 UV set: the kind-6 slot stays empty.
    EXPECT_EQ(copied->GetLayerElementOfType(LayerKind::UV), nullptr);
}

} // namespace
