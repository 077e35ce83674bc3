# Writes the hand-made glTF and COLLADA sources of the rig_*.fbx fixtures:
# python3 make_rig_sources.py . (from this folder). Deterministic: the same bytes every run.
import base64, json, struct, sys, os

out = sys.argv[1]

def pack(fmt, rows):
    return b"".join(struct.pack("<" + fmt, *r) for r in rows)

class Buffer:
    """One glTF buffer of 4-aligned views, each with one accessor."""
    def __init__(self):
        self.data = b""
        self.views = []
        self.accessors = []

    def add(self, blob, component, kind, count, minmax=None, target=None):
        while len(self.data) % 4:
            self.data += b"\0"
        view = {"buffer": 0, "byteOffset": len(self.data), "byteLength": len(blob)}
        if target:
            view["target"] = target
        self.views.append(view)
        self.data += blob
        acc = {"bufferView": len(self.views) - 1, "componentType": component, "count": count, "type": kind}
        if minmax:
            acc["min"], acc["max"] = minmax
        self.accessors.append(acc)
        return len(self.accessors) - 1

FLOAT, USHORT, UINT = 5126, 5123, 5125

def bounds(rows):
    return [min(r[k] for r in rows) for k in range(3)], [max(r[k] for r in rows) for k in range(3)]

# A strip of 2 x 4 points along Y, starting below 0, bent by three bones (Root, Mid, Tip).
points = [(x, y, z) for y in (-0.5, 0.5, 1.5, 2.5) for (x, z) in ((-0.25, -0.125), (0.25, 0.375))]
triangles = []
for row in range(3):
    a = 2 * row
    triangles += [(a, a + 1, a + 3), (a, a + 3, a + 2)]
# Up to four influences a point; weights sum to 1.
joints = [(0, 1, 0, 0), (0, 1, 0, 0), (0, 1, 2, 0), (0, 1, 2, 0), (1, 2, 0, 0), (1, 2, 0, 0), (2, 1, 0, 0), (2, 0, 0, 0)]
weights = [(0.75, 0.25, 0, 0), (0.625, 0.375, 0, 0), (0.25, 0.5, 0.25, 0), (0.125, 0.625, 0.25, 0),
           (0.5, 0.5, 0, 0), (0.375, 0.625, 0, 0), (0.875, 0.125, 0, 0), (1, 0, 0, 0)]
# Two morph targets: a bulge in X and a lift of the tip in Z.
bulge = [(0.125 if p[0] > 0 else -0.125, 0, 0) for p in points]
lift = [(0, 0, 0.25 if p[1] > 2 else 0) for p in points]
bone_y = [0.0, 1.0, 2.0]  # world heights of Root, Mid, Tip at bind time

def gltf():
    b = Buffer()
    pos = b.add(pack("3f", points), FLOAT, "VEC3", len(points), bounds(points), 34962)
    idx = b.add(pack("3H", triangles) + b"\0\0", USHORT, "SCALAR", 3 * len(triangles), target=34963)
    b.accessors[idx]["count"] = 3 * len(triangles)
    b.views[-1]["byteLength"] = 6 * len(triangles)
    jnt = b.add(pack("4H", joints), USHORT, "VEC4", len(joints), target=34962)
    wgt = b.add(pack("4f", weights), FLOAT, "VEC4", len(weights), target=34962)
    t_bulge = b.add(pack("3f", bulge), FLOAT, "VEC3", len(bulge), bounds(bulge), 34962)
    t_lift = b.add(pack("3f", lift), FLOAT, "VEC3", len(lift), bounds(lift), 34962)
    # Inverse bind matrices (column-major): bones stand at (0, y, 0) in world space.
    ibm = []
    for y in bone_y:
        ibm.append((1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -y, 0, 1))
    inv = b.add(pack("16f", ibm), FLOAT, "MAT4", 3)
    times = [0.0, 0.5, 1.0]
    t_in = b.add(pack("f", [(t,) for t in times]), FLOAT, "SCALAR", 3, ([0.0], [1.0]))
    root_t = b.add(pack("3f", [(0, 0, 0), (0.25, 0, 0), (0, 0, 0.5)]), FLOAT, "VEC3", 3)
    s45 = 0.3826834323650898
    c45 = 0.9238795325112867
    mid_r = b.add(pack("4f", [(0, 0, 0, 1), (s45, 0, 0, c45), (0, 0, 0, 1)]), FLOAT, "VEC4", 3)
    tip_s = b.add(pack("3f", [(1, 1, 1), (1.5, 1, 1.5), (1, 1, 1)]), FLOAT, "VEC3", 3)
    morph_w = b.add(pack("f", [(0,), (0,), (1,), (0.5,), (0,), (1,)]), FLOAT, "SCALAR", 6)
    doc = {
        "asset": {"version": "2.0", "generator": "rig fixture writer 0.1"},
        "scene": 0,
        "scenes": [{"name": "Rig", "nodes": [0, 1]}],
        "nodes": [
            {"name": "Body", "mesh": 0, "skin": 0},
            {"name": "Root", "children": [2]},
            {"name": "Mid", "translation": [0, 1, 0], "children": [3]},
            {"name": "Tip", "translation": [0, 1, 0]},
        ],
        "meshes": [{
            "name": "Strip",
            "primitives": [{
                "attributes": {"POSITION": pos, "JOINTS_0": jnt, "WEIGHTS_0": wgt},
                "indices": idx, "mode": 4,
                "targets": [{"POSITION": t_bulge}, {"POSITION": t_lift}],
            }],
            "weights": [0, 0],
            "extras": {"targetNames": ["Bulge", "Lift"]},
        }],
        "skins": [{"name": "Skin", "joints": [1, 2, 3], "skeleton": 1, "inverseBindMatrices": inv}],
        "animations": [{
            "name": "Wave",
            "samplers": [
                {"input": t_in, "output": root_t, "interpolation": "LINEAR"},
                {"input": t_in, "output": mid_r, "interpolation": "LINEAR"},
                {"input": t_in, "output": tip_s, "interpolation": "STEP"},
                {"input": t_in, "output": morph_w, "interpolation": "LINEAR"},
            ],
            "channels": [
                {"sampler": 0, "target": {"node": 1, "path": "translation"}},
                {"sampler": 1, "target": {"node": 2, "path": "rotation"}},
                {"sampler": 2, "target": {"node": 3, "path": "scale"}},
                {"sampler": 3, "target": {"node": 0, "path": "weights"}},
            ],
        }],
        "accessors": b.accessors,
        "bufferViews": b.views,
        "buffers": [{"byteLength": len(b.data),
                     "uri": "data:application/octet-stream;base64," + base64.b64encode(b.data).decode()}],
    }
    return json.dumps(doc, indent=1, sort_keys=True) + "\n"

with open(os.path.join(out, "rig_skin_morph_anim.gltf"), "w", newline="\n") as f:
    f.write(gltf())

# ---- glTF: two meshes with normals and UVs skinned to one skeleton, a morph target with
# normal offsets, cubic-spline rotation keys and step translation keys.

def unit(v):
    n = sum(c * c for c in v) ** 0.5
    return tuple(c / n for c in v)

def gltf_two():
    b = Buffer()
    # A bent quad pair (6 points) below Z = 0 and a small triangle fan (4 points) above it.
    sheet = [(x, y, -0.75 + 0.25 * x) for y in (0.0, 1.0) for x in (-1.0, 0.0, 1.0)]
    sheet_normals = [unit((-0.25, 0, 1)) for _ in sheet]
    sheet_uvs = [((x + 1) / 2, y) for (x, y, _) in sheet]
    sheet_tris = [(0, 1, 4), (0, 4, 3), (1, 2, 5), (1, 5, 4)]
    fan = [(0.0, 0.5, 0.5), (0.5, 0.0, 0.25), (0.0, -0.5, 0.375), (-0.5, 0.0, 0.25)]
    fan_normals = [unit((0, 0, 1)), unit((0.25, 0, 1)), unit((0, -0.25, 1)), unit((-0.25, 0, 1))]
    fan_uvs = [(0.5, 1.0), (1.0, 0.5), (0.5, 0.0), (0.0, 0.5)]
    fan_tris = [(0, 1, 2), (0, 2, 3)]
    sheet_joints = [(0, 1, 0, 0)] * 6
    sheet_weights = [(1 - (x + 1) / 2, (x + 1) / 2, 0, 0) for (x, _, _) in sheet]
    fan_joints = [(1, 0, 0, 0)] * 4
    fan_weights = [(1, 0, 0, 0)] * 4
    dent = [(0, 0, -0.125 if x == 0 else 0) for (x, _, _) in sheet]
    dent_normals = [(0.0625 if x < 0 else -0.0625 if x > 0 else 0, 0, 0) for (x, _, _) in sheet]

    def primitive(points, normals, uvs, tris, joints, weights, targets):
        attrs = {
            "POSITION": b.add(pack("3f", points), FLOAT, "VEC3", len(points), bounds(points), 34962),
            "NORMAL": b.add(pack("3f", normals), FLOAT, "VEC3", len(normals), target=34962),
            "TEXCOORD_0": b.add(pack("2f", uvs), FLOAT, "VEC2", len(uvs), target=34962),
            "JOINTS_0": b.add(pack("4H", joints), USHORT, "VEC4", len(joints), target=34962),
            "WEIGHTS_0": b.add(pack("4f", weights), FLOAT, "VEC4", len(weights), target=34962),
        }
        idx = b.add(pack("3H", tris) + (b"\0\0" if len(tris) % 2 else b""), USHORT, "SCALAR", 3 * len(tris),
                    target=34963)
        b.views[-1]["byteLength"] = 6 * len(tris)
        prim = {"attributes": attrs, "indices": idx, "mode": 4}
        if targets:
            prim["targets"] = targets
        return prim

    dent_target = {"POSITION": b.add(pack("3f", dent), FLOAT, "VEC3", len(dent), bounds(dent), 34962),
                   "NORMAL": b.add(pack("3f", dent_normals), FLOAT, "VEC3", len(dent_normals), target=34962)}
    sheet_prim = primitive(sheet, sheet_normals, sheet_uvs, sheet_tris, sheet_joints, sheet_weights, [dent_target])
    fan_prim = primitive(fan, fan_normals, fan_uvs, fan_tris, fan_joints, fan_weights, None)
    ibm = [(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1)]
    inv = b.add(pack("16f", ibm), FLOAT, "MAT4", 2)
    times = b.add(pack("f", [(0.0,), (0.25,), (0.75,)]), FLOAT, "SCALAR", 3, ([0.0], [0.75]))
    # Cubic spline: in-tangent, value, out-tangent per key.
    s30, c30 = 0.25881904510252074, 0.9659258262890683
    zero = (0, 0, 0, 0)
    arm_r = b.add(pack("4f", [zero, (0, 0, 0, 1), zero, zero, (0, 0, s30, c30), (0, 0, 0.125, 0),
                              zero, (0, 0, 0, 1), zero]), FLOAT, "VEC4", 9)
    root_t = b.add(pack("3f", [(0, 0, 0), (0, 0, 0.5), (0, 0, 0)]), FLOAT, "VEC3", 3)
    doc = {
        "asset": {"version": "2.0", "generator": "rig fixture writer 0.1"},
        "scene": 0,
        "scenes": [{"name": "Pair", "nodes": [0, 1, 2]}],
        "nodes": [
            {"name": "Sheet", "mesh": 0, "skin": 0},
            {"name": "Fan", "mesh": 1, "skin": 0, "translation": [0, 0, 0]},
            {"name": "Pelvis", "children": [3]},
            {"name": "Arm", "translation": [1, 0, 0]},
        ],
        "meshes": [{"name": "SheetMesh", "primitives": [sheet_prim], "weights": [0.5],
                    "extras": {"targetNames": ["Dent"]}},
                   {"name": "FanMesh", "primitives": [fan_prim]}],
        "skins": [{"name": "Shared", "joints": [2, 3], "skeleton": 2, "inverseBindMatrices": inv}],
        "animations": [{
            "name": "Swing",
            "samplers": [
                {"input": times, "output": arm_r, "interpolation": "CUBICSPLINE"},
                {"input": times, "output": root_t, "interpolation": "STEP"},
            ],
            "channels": [
                {"sampler": 0, "target": {"node": 3, "path": "rotation"}},
                {"sampler": 1, "target": {"node": 2, "path": "translation"}},
            ],
        }],
        "accessors": b.accessors,
        "bufferViews": b.views,
        "buffers": [{"byteLength": len(b.data),
                     "uri": "data:application/octet-stream;base64," + base64.b64encode(b.data).decode()}],
    }
    return json.dumps(doc, indent=1, sort_keys=True) + "\n"

with open(os.path.join(out, "rig_shared_skeleton_normals.gltf"), "w", newline="\n") as f:
    f.write(gltf_two())

# ---- COLLADA: a skinned column and an unskinned copy beside it, bones posed by a translation,
# a matrix and translate/rotate/scale elements, animation of a matrix and of a rotation angle.
# (assimp 5.2 does not resolve COLLADA morph controllers, so morph targets come from glTF only.)
# A box column of 12 points in three rings, Z up.

def floats(values):
    return " ".join(repr(float(v)) if v != int(v) else str(int(v)) for v in values)

ring = [(-0.5, -0.5), (0.5, -0.5), (0.5, 0.5), (-0.5, 0.5)]
column = [(x, y, z) for z in (-1.0, 0.0, 1.0) for (x, y) in ring]
quads = []
for level in range(2):
    for k in range(4):
        a, b = 4 * level + k, 4 * level + (k + 1) % 4
        quads.append((a, b, b + 4, a + 4))
quads.append((11, 10, 9, 8))  # the top cap
# Influences: the lower ring on Hip, the middle ring shared, the top ring on Chest.
col_joints = ["Hip", "Spine", "Chest"]
influences = []
for (x, y, z) in column:
    if z < 0:
        influences.append([(0, 1.0)])
    elif z == 0:
        influences.append([(0, 0.25), (1, 0.5), (2, 0.25)])
    else:
        influences.append([(1, 0.375), (2, 0.625)])
col_weights = []
for inf in influences:
    for (_, w) in inf:
        if w not in col_weights:
            col_weights.append(w)

def translation(x, y, z):
    return [1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1]

def geometry(gid, name, pts):
    vcount = " ".join("4" for _ in quads)
    p = " ".join(str(i) for q in quads for i in q)
    return f"""    <geometry id="{gid}" name="{name}">
      <mesh>
        <source id="{gid}-positions">
          <float_array id="{gid}-positions-array" count="{3 * len(pts)}">{floats(c for pt in pts for c in pt)}</float_array>
          <technique_common>
            <accessor source="#{gid}-positions-array" count="{len(pts)}" stride="3">
              <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
            </accessor>
          </technique_common>
        </source>
        <vertices id="{gid}-vertices">
          <input semantic="POSITION" source="#{gid}-positions"/>
        </vertices>
        <polylist count="{len(quads)}">
          <input semantic="VERTEX" source="#{gid}-vertices" offset="0"/>
          <vcount>{vcount}</vcount>
          <p>{p}</p>
        </polylist>
      </mesh>
    </geometry>
"""

def dae():
    bind_poses = []
    for z in (-1.0, 0.0, 1.0):  # inverse bind matrices: the joints stand at these heights
        bind_poses += translation(0, 0, -z)
    vcount = " ".join(str(len(inf)) for inf in influences)
    v = " ".join(f"{j} {col_weights.index(w)}" for inf in influences for (j, w) in inf)
    key_times = [0, 0.5, 1]
    spine_matrices = translation(0, 0, 1) + [1, 0, 0, 0.25, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1] + translation(0, 0, 1)
    chest_angles = [0, 30, -15]
    return f"""<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset>
    <contributor><authoring_tool>rig fixture writer 0.1</authoring_tool></contributor>
    <created>2021-03-14T15:09:26</created>
    <modified>2021-03-14T15:09:26</modified>
    <unit name="meter" meter="1"/>
    <up_axis>Z_UP</up_axis>
  </asset>
  <library_geometries>
{geometry("column", "Column", column)}  </library_geometries>
  <library_controllers>
    <controller id="column-skin" name="ColumnSkin">
      <skin source="#column">
        <bind_shape_matrix>{floats(translation(0, 0, 0.5))}</bind_shape_matrix>
        <source id="column-skin-joints">
          <Name_array id="column-skin-joints-array" count="3">{" ".join(col_joints)}</Name_array>
          <technique_common>
            <accessor source="#column-skin-joints-array" count="3" stride="1"><param name="JOINT" type="name"/></accessor>
          </technique_common>
        </source>
        <source id="column-skin-bind-poses">
          <float_array id="column-skin-bind-poses-array" count="48">{floats(bind_poses)}</float_array>
          <technique_common>
            <accessor source="#column-skin-bind-poses-array" count="3" stride="16"><param name="TRANSFORM" type="float4x4"/></accessor>
          </technique_common>
        </source>
        <source id="column-skin-weights">
          <float_array id="column-skin-weights-array" count="{len(col_weights)}">{floats(col_weights)}</float_array>
          <technique_common>
            <accessor source="#column-skin-weights-array" count="{len(col_weights)}" stride="1"><param name="WEIGHT" type="float"/></accessor>
          </technique_common>
        </source>
        <joints>
          <input semantic="JOINT" source="#column-skin-joints"/>
          <input semantic="INV_BIND_MATRIX" source="#column-skin-bind-poses"/>
        </joints>
        <vertex_weights count="{len(influences)}">
          <input semantic="JOINT" source="#column-skin-joints" offset="0"/>
          <input semantic="WEIGHT" source="#column-skin-weights" offset="1"/>
          <vcount>{vcount}</vcount>
          <v>{v}</v>
        </vertex_weights>
      </skin>
    </controller>
  </library_controllers>
  <library_animations>
    <animation id="spine-matrix">
      <source id="spine-matrix-input">
        <float_array id="spine-matrix-input-array" count="3">{floats(key_times)}</float_array>
        <technique_common>
          <accessor source="#spine-matrix-input-array" count="3" stride="1"><param name="TIME" type="float"/></accessor>
        </technique_common>
      </source>
      <source id="spine-matrix-output">
        <float_array id="spine-matrix-output-array" count="48">{floats(spine_matrices)}</float_array>
        <technique_common>
          <accessor source="#spine-matrix-output-array" count="3" stride="16"><param name="TRANSFORM" type="float4x4"/></accessor>
        </technique_common>
      </source>
      <source id="spine-matrix-interpolation">
        <Name_array id="spine-matrix-interpolation-array" count="3">LINEAR LINEAR LINEAR</Name_array>
        <technique_common>
          <accessor source="#spine-matrix-interpolation-array" count="3" stride="1"><param name="INTERPOLATION" type="name"/></accessor>
        </technique_common>
      </source>
      <sampler id="spine-matrix-sampler">
        <input semantic="INPUT" source="#spine-matrix-input"/>
        <input semantic="OUTPUT" source="#spine-matrix-output"/>
        <input semantic="INTERPOLATION" source="#spine-matrix-interpolation"/>
      </sampler>
      <channel source="#spine-matrix-sampler" target="spine/transform"/>
    </animation>
    <animation id="chest-angle">
      <source id="chest-angle-input">
        <float_array id="chest-angle-input-array" count="3">{floats(key_times)}</float_array>
        <technique_common>
          <accessor source="#chest-angle-input-array" count="3" stride="1"><param name="TIME" type="float"/></accessor>
        </technique_common>
      </source>
      <source id="chest-angle-output">
        <float_array id="chest-angle-output-array" count="3">{floats(chest_angles)}</float_array>
        <technique_common>
          <accessor source="#chest-angle-output-array" count="3" stride="1"><param name="ANGLE" type="float"/></accessor>
        </technique_common>
      </source>
      <source id="chest-angle-interpolation">
        <Name_array id="chest-angle-interpolation-array" count="3">LINEAR LINEAR LINEAR</Name_array>
        <technique_common>
          <accessor source="#chest-angle-interpolation-array" count="3" stride="1"><param name="INTERPOLATION" type="name"/></accessor>
        </technique_common>
      </source>
      <sampler id="chest-angle-sampler">
        <input semantic="INPUT" source="#chest-angle-input"/>
        <input semantic="OUTPUT" source="#chest-angle-output"/>
        <input semantic="INTERPOLATION" source="#chest-angle-interpolation"/>
      </sampler>
      <channel source="#chest-angle-sampler" target="chest/bend.ANGLE"/>
    </animation>
  </library_animations>
  <library_visual_scenes>
    <visual_scene id="scene" name="Scene">
      <node id="hip" name="Hip" sid="Hip" type="JOINT">
        <translate sid="location">0 0 -1</translate>
        <node id="spine" name="Spine" sid="Spine" type="JOINT">
          <matrix sid="transform">{floats(translation(0, 0, 1))}</matrix>
          <node id="chest" name="Chest" sid="Chest" type="JOINT">
            <translate sid="location">0 0 1</translate>
            <rotate sid="bend">1 0 0 0</rotate>
            <scale sid="size">1 1 1</scale>
          </node>
        </node>
      </node>
      <node id="body" name="Body" type="NODE">
        <instance_controller url="#column-skin">
          <skeleton>#hip</skeleton>
        </instance_controller>
      </node>
      <node id="blob" name="Blob" type="NODE">
        <translate sid="location">3 0 0</translate>
        <instance_geometry url="#column"/>
      </node>
    </visual_scene>
  </library_visual_scenes>
  <scene>
    <instance_visual_scene url="#scene"/>
  </scene>
</COLLADA>
"""

with open(os.path.join(out, "rig_column_matrices.dae"), "w", newline="\n") as f:
    f.write(dae())
