#!/usr/bin/env bash
# Writes the rig_* sources (glTF, COLLADA) and converts each with Debian's assimp into the
# ASCII FBX beside it: bash make_rig_fixtures.sh (from any folder). Only the creation time
# stamp in the FBX headers changes between runs.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"
command -v assimp >/dev/null || { echo "make_rig_fixtures: assimp is missing (scripts/setup installs it)" >&2; exit 1; }
python3 make_rig_sources.py .
for source in rig_skin_morph_anim.gltf rig_shared_skeleton_normals.gltf rig_column_matrices.dae; do
  assimp export "$source" "${source%.*}.fbx" -ffbxa >/dev/null
done
# The interop tests run them from the fixtures folder.
mv rig_skin_morph_anim.gltf rig_skin_morph_anim.fbx rig_shared_skeleton_normals.gltf rig_shared_skeleton_normals.fbx \
   rig_column_matrices.dae rig_column_matrices.fbx ../fixtures/
