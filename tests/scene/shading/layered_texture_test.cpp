/*
 * Checks that a layered texture keeps one record of blend mode and alpha for each texture
 * connected to its root property. Connecting adds a record with the starting values, and
 * disconnecting removes the record at that texture's position, so the table and the source list
 * must stay in step. The other tests cover the limits of the setters and getters, and how
 * comparison and copying treat the records. ExpectLayers compares the whole table in order.
 */
#include "scene/shading/layered_texture.h"

#include "scene/shading/file_texture.h"
#include "shading_fixture.h"

#include <cmath>

namespace {

class LayeredTextureTest : public ShadingTest {
protected:
    FbxFileTexture* Texture(const char* name) { return FbxFileTexture::Create(manager_, name); }

    // Each row is {blend mode, alpha} in layer order. A wrong count ends only this helper, before
    // it reads any layer; the calling test goes on.
    static void ExpectLayers(const FbxLayeredTexture* layered, std::initializer_list<std::pair<int32_t, double>> rows)
    {
        ASSERT_EQ(layered->GetLayerCount(), int32_t(rows.size()));
        int32_t i = 0;
        for (const auto& [mode, alpha] : rows) {
            // Starts at -1, which no expected row uses, so a getter that succeeds without writing
            // is noticed.
            int32_t m = -1;
            double a = -1;
            EXPECT_TRUE(layered->GetTextureBlendMode(i, m));
            EXPECT_TRUE(layered->GetTextureAlpha(i, a));
            EXPECT_EQ(m, mode) << i;
            EXPECT_EQ(a, alpha) << i;
            ++i;
        }
    }
};

TEST_F(LayeredTextureTest, LayerTableFollowsConnections)
{
    FbxLayeredTexture* layered = FbxLayeredTexture::Create(manager_, "l");
    FbxFileTexture* a = Texture("a");
    FbxFileTexture* b = Texture("b");
    FbxFileTexture* c = Texture("c");
    for (FbxTexture* t : {a, b, c})
        ASSERT_TRUE(layered->RootProperty().LinkSource(t));
    // A newly connected texture starts with blend mode 5 and alpha 1.0.
    ExpectLayers(layered, {{5, 1.0}, {5, 1.0}, {5, 1.0}});

    ASSERT_TRUE(layered->SetTextureBlendMode(0, 1));
    ASSERT_TRUE(layered->SetTextureBlendMode(2, 3));
    // The modes are 1, 5, 3 at this point. Removing the middle texture must drop the middle
    // record, leaving 1, 3; dropping the last one would leave 1, 5.
    ASSERT_TRUE(layered->RootProperty().UnlinkSource(b));
    ExpectLayers(layered, {{1, 1.0}, {3, 1.0}});
    EXPECT_EQ(layered->GetSourceTexture(1), c);

    // Connections that are not whole textures on the root leave the table alone.
    FbxLayeredTexture* other = FbxLayeredTexture::Create(manager_, "o");
    ASSERT_TRUE(other->RootProperty().LinkSource(layered));
    ExpectLayers(layered, {{1, 1.0}, {3, 1.0}});
    ASSERT_TRUE(layered->Translation.LinkSource(b));
    ExpectLayers(layered, {{1, 1.0}, {3, 1.0}});
    // A layer also feeding a property keeps its record when only that link goes.
    ASSERT_TRUE(layered->Translation.LinkSource(c));
    ASSERT_TRUE(layered->Translation.UnlinkSource(c));
    ExpectLayers(layered, {{1, 1.0}, {3, 1.0}});
    // A layered texture nests in another as one layer.
    ExpectLayers(other, {{5, 1.0}});
}

TEST_F(LayeredTextureTest, SettersCheckIndexAndRange)
{
    FbxLayeredTexture* layered = FbxLayeredTexture::Create(manager_, "l");
    layered->RootProperty().LinkSource(Texture("a"));
    struct AlphaCase {
        int32_t index;
        double alpha;
        bool ok;
    };
    const AlphaCase alphas[] = {
        {0, 0.0, true}, {0, 1.0, true}, {0, 1.5, false}, {0, -0.1, false},
        {0, std::nan(""), false}, {1, 0.5, false}, {-1, 0.5, false},
    };
    for (const AlphaCase& c : alphas)
        EXPECT_EQ(layered->SetTextureAlpha(c.index, c.alpha), c.ok) << c.index << " " << c.alpha;
    EXPECT_FALSE(layered->SetTextureBlendMode(0, -1));
    EXPECT_FALSE(layered->SetTextureBlendMode(1, 2));
    EXPECT_TRUE(layered->SetTextureBlendMode(0, 31));
    // These marker values must survive the failed reads: a getter that returns false leaves its
    // output untouched.
    int32_t mode = 77;
    double alpha = 7.0;
    EXPECT_FALSE(layered->GetTextureBlendMode(1, mode));
    EXPECT_FALSE(layered->GetTextureAlpha(-1, alpha));
    EXPECT_EQ(mode, 77);
    EXPECT_EQ(alpha, 7.0);
}

TEST_F(LayeredTextureTest, EqualsAndCopy)
{
    FbxFileTexture* a = Texture("a");
    FbxFileTexture* b = Texture("b");
    FbxLayeredTexture* first = FbxLayeredTexture::Create(manager_, "Layered1");
    FbxLayeredTexture* second = FbxLayeredTexture::Create(manager_, "Layered2");
    for (FbxLayeredTexture* l : {first, second}) {
        l->RootProperty().LinkSource(a);
        l->RootProperty().LinkSource(b);
    }
    // Alphas are not compared; blend modes, sources and their order are.
    first->SetTextureAlpha(1, 0.5);
    EXPECT_TRUE(first->Equals(*second));
    first->SetTextureBlendMode(1, 2);
    EXPECT_FALSE(first->Equals(*second));
    second->SetTextureBlendMode(1, 2);
    EXPECT_TRUE(first->Equals(*second));

    FbxLayeredTexture* reversed = FbxLayeredTexture::Create(manager_, "Layered3");
    reversed->RootProperty().LinkSource(b);
    reversed->RootProperty().LinkSource(a);
    // Texture b now has mode 2 and a has mode 5, just as in first, so the order is the one
    // difference left.
    reversed->SetTextureBlendMode(0, 2);
    EXPECT_FALSE(first->Equals(*reversed));
    EXPECT_FALSE(first->Equals(*a));

    FbxLayeredTexture* copy = FbxLayeredTexture::Create(manager_, "copy");
    copy->Copy(*first);
    ExpectLayers(copy, {{5, 1.0}, {2, 0.5}});
    // Copying onto itself must not clear the connections before they have been read.
    copy->Copy(*copy);
    ExpectLayers(copy, {{5, 1.0}, {2, 0.5}});
}

} // namespace
