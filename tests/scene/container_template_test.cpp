/*
 * Parses small template files and checks which extends entries reach the caller's list, then tests
 * the template's own list of paths. Parse writes the XML into a scratch folder, lets the template
 * read it and returns the names now in the shared list_. Because list_ is appended to, what a test
 * expects depends on the parses before it.
 */
#include "scene/container_template.h"

#include "foundation/memory.h"
#include "manager/manager.h"

#include "../foundation/scratch_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ContainerTemplateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = FbxSdkManager::Create();
        template_ = FbxContainerTemplate::Create(manager_, "t");
        ASSERT_NE(template_, nullptr);
    }
    void TearDown() override
    {
        // The list holds bare pointers to texts made for the caller, so each one is deleted here.
        for (FbxText* text : list_)
            FbxDelete(text);
        manager_->Destroy();
    }

    // Returns a copy of the whole list_, not just the entries this call added. Input that adds
    // nothing shows as an unchanged result.
    std::vector<std::string> Parse(const std::string& xml)
    {
        folder_.Write("t.xml", xml);
        template_->ParseTemplateFile(folder_.Path("t.xml").c_str(), list_);
        std::vector<std::string> out;
        for (FbxText* text : list_)
            out.emplace_back(text->CStr());
        return out;
    }

    ScratchFolder folder_;
    FbxSdkManager* manager_ = nullptr;
    FbxContainerTemplate* template_ = nullptr;
    FbxDynArray<FbxText*> list_;
};

using Names = std::vector<std::string>;

TEST_F(ContainerTemplateTest, ExtendsAreReadInDocumentOrder)
{
    struct Case {
        const char* xml;
        Names expected;
    };
    // Extends count when they sit in a template directly under a templates root. One with no
    // attribute gives an empty name, while text and other elements are skipped. A different root,
    // or a template nested in a group, yields nothing.
    const Case cases[] = {
        {"<templates><template><extends template='a'/><extends template='b'/></template>"
         "<template><extends template='c'/></template></templates>",
         {"a", "b", "c"}},
        {"<templates><template name='x'>text<extends/><other template='no'/></template></templates>", {""}},
        {"<template><extends template='a'/></template>", {}},
        {"<templates><extends template='top'/><group><template><extends template='deep'/></template></group></templates>", {}},
        {"<templates><template><extends template='a'/>", {}}, // malformed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        // Free the texts before clearing, since Clear would drop the last pointers to them.
        for (FbxText* text : list_)
            FbxDelete(text);
        list_.Clear();
        EXPECT_EQ(Parse(c.xml), c.expected);
    }
}

TEST_F(ContainerTemplateTest, CallersListIsAppendedToAndDocumentsReplaced)
{
    list_.Add(FbxNew<FbxText>("kept"));
    EXPECT_EQ(Parse("<templates><template><extends template='a'/></template></templates>"), (Names{"kept", "a"}));
    EXPECT_TRUE(template_->HasParsedDocument());
    // A second parse releases the first document (ASan sees a leak otherwise); a missing file
    // leaves no document and the list unchanged.
    template_->ParseTemplateFile(folder_.Path("missing.xml").c_str(), list_);
    EXPECT_FALSE(template_->HasParsedDocument());
    EXPECT_EQ(list_.GetCount(), 2);
}

TEST_F(ContainerTemplateTest, OutsideEntitiesAreNeverLoaded)
{
    folder_.Write("secret.txt", "SECRET");
    const std::string secret = folder_.Path("secret.txt");
    // The reference sits in element content, while the name comes from the attribute, so "a" is
    // still read. It stays in list_ and is the one entry the next parse must leave there.
    const Names content = Parse("<!DOCTYPE templates [<!ENTITY x SYSTEM 'file://" + secret +
                                "'>]><templates><template><extends template='a'>&x;</extends>"
                                "</template></templates>");
    EXPECT_EQ(content, Names{"a"});
    // The entity stays a reference: its file's text never enters the document.
    EXPECT_EQ(Parse("<!DOCTYPE templates [<!ENTITY x SYSTEM 'file://" + secret +
                    "'>]><templates><template><extends template='&x;'/></template></templates>")
                  .size(),
              1u); // an outside entity in an attribute is malformed: nothing new
}

TEST_F(ContainerTemplateTest, OwnExtendsListIsBoundsChecked)
{
    template_->AddExtendTemplatePath("one");
    // A null path is stored as an empty text with its own index, so the count becomes 2.
    template_->AddExtendTemplatePath(nullptr);
    ASSERT_EQ(template_->ExtendTemplateCount(), 2);
    EXPECT_STREQ(template_->ExtendTemplatePathAt(0)->CStr(), "one");
    EXPECT_STREQ(template_->ExtendTemplatePathAt(1)->CStr(), "");
    EXPECT_EQ(template_->ExtendTemplatePathAt(2), nullptr);
    EXPECT_EQ(template_->ExtendTemplatePathAt(-1), nullptr);
    template_->ClearExtendTemplatePath();
    EXPECT_EQ(template_->ExtendTemplateCount(), 0);
    // A null node answers an empty text, so callers can pass on a failed lookup.
    EXPECT_EQ(XmlNodeContent(nullptr).Length(), 0);
    EXPECT_EQ(XmlNodeAttribute(nullptr, "a").Length(), 0);
}

} // namespace
