#pragma once
// FbxAnimEvalClassic: registered with its class record (name, parent, FBX type names, prefix); its
// properties and behaviour come with its own subsystem.

#include "scene/animation/anim_evaluator.h"

class FbxAnimEvalClassic : public FbxAnimEvaluator {
    FBX_OBJECT_DECLARE(FbxAnimEvalClassic, FbxAnimEvaluator)
protected:
    FbxAnimEvalClassic(FbxSdkManager* manager, const char* name) : FbxAnimEvaluator(manager, name) {}
};
