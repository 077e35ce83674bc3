/*
 * Loads the C maths library by name, calls a function found in it, and checks that null, empty and
 * unknown names are refused with null or false.
 */
#include "foundation/dynamic_library.h"

#include <gtest/gtest.h>

namespace {

// The C maths library is present wherever the test runs.
constexpr const char* kMathLibrary = "libm.so.6";

TEST(DynamicLibrary, LoadsLooksUpAndFrees)
{
    FbxLibraryHandle library = FbxLoadLibrary(kMathLibrary);
    ASSERT_NE(library, nullptr);
    // The lookup returns an untyped address, so the cast must match the real signature of cos; the
    // call then proves that the address is the right function.
    auto cosine = reinterpret_cast<double (*)(double)>(FbxGetLibrarySymbol(library, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(FbxGetLibrarySymbol(library, "no_such_symbol_here"), nullptr);
    // This is asked while the handle is still held; nothing is asserted after the release, because
    // the process may keep the maths library loaded for itself.
    EXPECT_TRUE(FbxIsLibraryLoaded(kMathLibrary));
    EXPECT_TRUE(FbxFreeLibrary(library));
}

TEST(DynamicLibrary, RejectsNullEmptyAndMissing)
{
    EXPECT_EQ(FbxLoadLibrary(nullptr), nullptr);
    EXPECT_EQ(FbxLoadLibrary(""), nullptr);
    EXPECT_EQ(FbxLoadLibrary("/no/such/folder/libnothing.so"), nullptr);
    EXPECT_FALSE(FbxIsLibraryLoaded("/no/such/folder/libnothing.so"));
    EXPECT_EQ(FbxGetLibrarySymbol(nullptr, "cos"), nullptr);
    FbxLibraryHandle library = FbxLoadLibrary(kMathLibrary);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(FbxGetLibrarySymbol(library, nullptr), nullptr);
    EXPECT_EQ(FbxGetLibrarySymbol(library, ""), nullptr);
    EXPECT_TRUE(FbxFreeLibrary(library));
    EXPECT_FALSE(FbxFreeLibrary(nullptr));
}

} // namespace
