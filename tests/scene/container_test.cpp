/*
 * Checks that creating a container also makes a template of the same name and a set of named
 * properties, and that properties can be added later by name.
 */
#include "scene/container.h"

#include "manager/manager.h"
#include "object/property_type.h"
#include "scene/container_template.h"

#include <gtest/gtest.h>

namespace {

TEST(ContainerTest, MakesItsOwnTemplateAndProperties)
{
    FbxSdkManager* manager = FbxSdkManager::Create();
    FbxContainer* container = FbxContainer::Create(manager, "box");
    ASSERT_NE(container, nullptr);
    ASSERT_NE(container->containerTemplate, nullptr);
    EXPECT_STREQ(container->containerTemplate->Name(), "box");
    // The template is held by pointer alone: making it adds no source or destination connection.
    EXPECT_EQ(container->SourceObjectCount() + container->DestinationObjectCount(), 0);
    for (const char* name : {"templateName", "templatePath", "templateVersion", "viewName"})
        EXPECT_TRUE(container->FindProperty(name).IsValid()) << name;
    FbxPropertyRef made = FbxContainer::CreateProperty(container, "extra",
                                                       FbxBuiltinDataType(FbxDataTypeIndex::Integer), "Extra");
    ASSERT_TRUE(made.IsValid());
    EXPECT_STREQ(made.GetLabel().CStr(), "Extra");
    // Asking for a name that exists answers the same property instead of making a second one.
    EXPECT_EQ(FbxContainer::CreateProperty(container, "extra", FbxBuiltinDataType(FbxDataTypeIndex::Integer), ""), made);
    manager->Destroy();
}

} // namespace
