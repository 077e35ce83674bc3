#pragma once
// FbxNamesAsRead: what a read found for the file names an object other than a clip holds (a
// texture's file names, a light's gobo, a binding table's description). Names a file gave
// without bytes of their own only name their file: while the object still gives the same
// names, a writer keeps them as references and reads nothing from them (they came from
// whoever made the file). Names that lead to bytes the file carried are never named only.

#include "foundation/text.h"

class FbxNamesAsRead {
public:
    // The names as the read left them, named only unless marked carried.
    void SetReferenceOnly(const FbxText& name, const FbxText& other)
    {
        referenceOnly_ = true;
        name_ = name;
        other_ = other;
    }
    // The names lead to bytes the file carried (whenever that is found, before or after the
    // names are marked).
    void SetCarried() { carried_ = true; }
    bool IsReferenceOnly(const FbxText& name, const FbxText& other) const
    {
        return referenceOnly_ && !carried_ && name == name_ && other == other_;
    }

private:
    bool referenceOnly_ = false;
    bool carried_ = false;
    FbxText name_;
    FbxText other_;
};
