#include "scene/processor_shader_dependency.h"

FBX_OBJECT_IMPLEMENT(FbxProcessorShaderDependency);
