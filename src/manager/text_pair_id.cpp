/*
 * Gives each pair of texts a number by looking it up in an ordered map and, for a new pair,
 * inserting it with the next free number.
 */
#include "manager/text_pair_id.h"

TextPairIdTable& TextPairIdTable::Instance()
{
    static TextPairIdTable table;
    return table;
}

int32_t TextPairIdTable::Get(const char* first, const char* second)
{
    Key key{FbxText(first ? first : ""), FbxText(second ? second : "")};
    // A copy that failed comes out empty and would name another pair.
    if ((first && *first && key.first.IsEmpty()) || (second && *second && key.second.IsEmpty()))
        return 0;
    if (auto* node = pairs_.Find(key))
        return node->pair.value;
    if (nextId_ == INT32_MAX)
        return 0;
    auto inserted = pairs_.Insert(key, nextId_);
    if (!inserted.node)
        return 0;
    // The map's own copy is checked as well; one that differs would stand for other texts.
    const Key& stored = inserted.node->pair.key;
    if (stored.first.NotEquals(key.first) || stored.second.NotEquals(key.second)) {
        pairs_.RemoveNode(inserted.node);
        return 0;
    }
    // Advanced only after success, so a failed insertion uses up no number.
    return nextId_++;
}
