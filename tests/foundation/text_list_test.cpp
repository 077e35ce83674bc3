/*
 * Covers a list of texts with an integer value per item: splitting and joining at the ~ separator,
 * editing by index, copying and a refused allocation. Items and Joined turn a list into standard
 * strings, so that whole lists can be compared at once.
 */
#include "foundation/text_list.h"

#include "foundation/memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Items(const FbxTextList& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.GetCount(); ++i)
        out.push_back(list.GetStringAt(i));
    return out;
}

// GetText appends to the text it is given, so a prefix must survive in front of the joined items.
std::string Joined(const FbxTextList& list, const char* prefix = "")
{
    FbxText text(prefix);
    list.GetText(text);
    return text.CStr();
}

TEST(TextListTest, SplitAndJoinTable)
{
    struct Row {
        // A separator at the end closes the last item and starts no empty one: a~ has one item, ~a
        // has two. The result is the index of the last item, or 0 for an empty list, and joining
        // puts separators between items only, so a~ comes back as a.
        const char* text;
        std::vector<std::string> items;
        int result;
        const char* joined; // GetText of the rebuilt list
    } rows[] = {
        {"", {}, 0, ""},
        {"abc", {"abc"}, 0, "abc"},
        {"a~b", {"a", "b"}, 1, "a~b"},
        {"a~~b", {"a", "", "b"}, 2, "a~~b"},
        {"a~", {"a"}, 0, "a"},
        {"~a", {"", "a"}, 1, "~a"},
        {"~", {""}, 0, ""},
        {"x~y~", {"x", "y"}, 1, "x~y"},
    };
    FbxTextList list;
    // SetText has to replace this item and its value 5; reusing the list for the rows repeats that
    // check.
    list.Add("stale", 5);
    for (const Row& r : rows) {
        EXPECT_EQ(list.SetText(r.text), r.result) << '"' << r.text << '"';
        EXPECT_EQ(Items(list), r.items) << '"' << r.text << '"';
        EXPECT_EQ(Joined(list), r.joined) << '"' << r.text << '"';
        for (int i = 0; i < list.GetCount(); ++i)
            EXPECT_EQ(list.GetValueAt(i), 0);
    }
    EXPECT_EQ(list.SetText(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(list.GetCount(), 0);

    list.SetText("a~b~c");
    EXPECT_EQ(Joined(list, "x"), "xa~b~c");
}

TEST(TextListTest, EditingAndCopies)
{
    FbxTextList list;
    EXPECT_EQ(list.InsertAt(-1, "neg", 0), -1);
    EXPECT_EQ(list.InsertAt(100, "b", 2), 0); // beyond the end appends
    EXPECT_EQ(list.InsertAt(0, "a", 1), 0);
    EXPECT_EQ(list.Add(FbxText("c"), 3), 2);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "b", "c"}));

    EXPECT_FALSE(list.SetAt(3, "x"));
    EXPECT_FALSE(list.SetAt(-1, "x"));
    // A null text is stored as an empty one, so GetStringAt returns null only outside the list.
    EXPECT_TRUE(list.SetAt(1, nullptr));
    EXPECT_STREQ(list.GetStringAt(1), "");
    EXPECT_TRUE(list.SetAt(1, "B"));
    EXPECT_EQ(list.Find("B"), 1);
    EXPECT_EQ(list.Find("b"), -1);
    EXPECT_EQ(list.GetStringAt(3), nullptr);

    // The target starts with more items and other values, so assignment must drop the surplus and
    // overwrite the 9s.
    FbxTextList five;
    for (const char* t : {"1", "2", "3", "4", "5"})
        five.Add(t, 9);
    five = list;
    five = five;
    EXPECT_EQ(Items(five), (std::vector<std::string>{"a", "B", "c"}));
    // SetAt changed the text of item 1 but kept its value 2, so the copy carries 1, 2, 3.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(five.GetValueAt(i), i + 1);
    FbxTextList copy(five);
    EXPECT_EQ(Items(copy), Items(five));

    EXPECT_FALSE(list.RemoveAt(3));
    EXPECT_TRUE(list.RemoveAt(0));
    EXPECT_EQ(Items(list), (std::vector<std::string>{"B", "c"}));
    EXPECT_EQ(Items(five).size(), 3u); // copies own their texts

    FbxTextListBase* owned = new FbxTextList(five);
    delete owned; // through the base: every item released
}

TEST(TextListTest, FailedItemAllocationInsertsNothing)
{
    FbxTextList list;
    list.Add("keep");
    FbxSetMallocHandler([](size_t) -> void* { return nullptr; });
    int pos = list.InsertAt(0, "lost", 1);
    // Restored before the checks, so the list and later tests can allocate again.
    FbxSetMallocHandler(FbxGetDefaultMallocHandler());
    EXPECT_EQ(pos, -1);
    EXPECT_EQ(Items(list), (std::vector<std::string>{"keep"}));
}

} // namespace
