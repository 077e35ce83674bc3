// Placeholders for the object records, connections, property blocks, templates and renaming of
// the FBX 6 reader; each goes as its real reader lands.
#include "fileio/fbx/v6/reader.h"

#include "fileio/fbx/stream/field_stream.h"
#include "manager/manager.h"
#include "object/object.h"

bool Fbx6FileReader::ReadObjects(FbxDocument*, FbxDynArray<FbxText>&, ExternalReferenceList&)
{
    return true;
}

bool Fbx6FileReader::ReadConnections(FbxDocument*)
{
    return true;
}

bool Fbx6FileReader::ReadPropertyBlock(FbxObject*, FbxFieldStream* stream, bool)
{
    FbxFieldStream* s = stream ? stream : Stream();
    return s && (s->FieldInstanceCount("Properties70") > 0 || s->FieldInstanceCount("Properties60") > 0);
}

bool Fbx6FileReader::ReadObjectProperties(FbxObject* object, FbxFieldStream* stream, bool allowN)
{
    ProgressStep(object);
    return ReadPropertyBlock(object, stream, allowN);
}

FbxObject* Fbx6FileReader::CreateObjectFromTemplate(const FbxClassId& classId, const char* name, FbxObject*,
                                                    const char*)
{
    return state_.manager ? state_.manager->CreateObjectOfClass(classId, name) : nullptr;
}

bool Fbx6FileReader::ApplyPropertyTemplate(FbxObject*)
{
    return false;
}

void Fbx6FileReader::DestroyTemplateObjects()
{
    for (auto& pair : state_.templates)
        if (pair.value)
            pair.value->Dispose();
    state_.templates.Clear();
}

bool Fbx6FileReader::DecodeSceneNames(FbxScene*)
{
    return false;
}
