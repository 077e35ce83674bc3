#include "object/event.h"

#include "foundation/ordered_map.h"
#include "foundation/text.h"

namespace {

struct EventTypeNames {
    FbxTextIntMap ids;
    int32_t nextId = 2;
};

// Made on first use (the language guards that one-time construction) and destroyed at exit.
EventTypeNames& Names()
{
    static EventTypeNames names;
    return names;
}

} // namespace

int32_t FbxEventTypeRegistry::GetId(const char* name)
{
    EventTypeNames& names = Names();
    const char* key = name ? name : "";
    if (auto* node = names.ids.Find(key))
        return node->pair.value;
    auto result = names.ids.Insert(FbxText(key), names.nextId);
    if (!result.node)
        return 0; // not cached by FbxEvent: asked again next time
    return names.nextId++;
}
