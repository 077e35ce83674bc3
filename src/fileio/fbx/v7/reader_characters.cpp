#include "fileio/fbx/v7/object_types.h"
#include "fileio/fbx/v7/reader.h"
#include "scene/deformation/constraint.h"

// ---- Characters, control-set plugs, character poses, constraints and selections ---------------

FbxObject* Fbx7FileReader::ReadCharacterRecord(Fbx7ObjectRecord& record)
{
    using B = fbx7::ObjectBody;
    switch (record.row->body) {
    case B::CharacterPose:
        return nullptr;
    case B::Character:
    case B::Constraint:
        return ReadGenericRecord(record, FbxConstraint::ClassId);
    case B::ControlSetPlug:
        return ReadGenericRecord(record, FbxObject::ClassId);
    default:
        return ReadPropertiesRecord(record);
    }
}

void Fbx7FileReader::RemapSwitcherCameraIndices(FbxScene*)
{
}

void Fbx7FileReader::UpgradeOldCharactersAndConstraints(FbxScene*)
{
}
