// Loads an FBX file with three.js's FBXLoader, headless, and prints one JSON line:
//   {"meshes":[{"vertices":N,"minZ":z,"maxZ":z,"geometric":bool,"name":"..."}, ...],
//    "bones":["..."],"maps":["MATERIAL.SLOT"],"skipped":["CHANNEL"]}
// one entry per mesh object in scene order; then, sorted, the names of the Bone objects, the
// texture slots filled on the meshes' materials (three.js's slot names: "map", "specularMap"
// ...) and the material channels that hold a texture three.js has no slot for (the loader
// says it skips them). "vertices" is the length of three.js's position
// attribute (one vertex per triangle corner). minZ/maxZ are in the geometry's own coordinates:
// the loader bakes the first model's geometric transform (GeometricTranslation/Rotation/
// Scaling) into the positions, so the Z range is taken just before that bake; "geometric" says
// whether the baked transform moved anything. Node transforms are never part of these values.
// Usage: node three_load.mjs THREE_FOLDER FILE.fbx   (THREE_FOLDER holds node_modules/three)
// Loader warnings go to stderr; a file the loader rejects exits with 1 and its message.
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const [folder, file] = process.argv.slice(2);
if (!folder || !file) {
    console.error('usage: node three_load.mjs THREE_FOLDER FILE.fbx');
    process.exit(2);
}

// Both imports must name the same file as the loader's own `import 'three'`, so that the
// prototypes patched below are the ones the loader uses.
const threeRoot = join(resolve(folder), 'node_modules', 'three');
const THREE = await import(pathToFileURL(join(threeRoot, 'build', 'three.module.js')).href);
const { FBXLoader } = await import(pathToFileURL(join(threeRoot, 'examples', 'jsm', 'loaders', 'FBXLoader.js')).href);

// Without a DOM: cameras without an aspect ratio read the window size, and textures would
// load images through the document. Neither matters for geometry.
globalThis.window ??= { innerWidth: 1, innerHeight: 1 };
THREE.TextureLoader.prototype.load = function () { return new THREE.Texture(); };

// The Z range of each attribute just before a matrix is applied to it, and whether that
// matrix moved anything.
const beforeBake = new WeakMap();
const applyMatrix4 = THREE.BufferAttribute.prototype.applyMatrix4;
THREE.BufferAttribute.prototype.applyMatrix4 = function (m) {
    if (!beforeBake.has(this) && this.itemSize === 3)
        beforeBake.set(this, { ...zRange(this), moved: !m.equals(new THREE.Matrix4()) });
    return applyMatrix4.call(this, m);
};

function zRange(attribute) {
    let minZ = Infinity;
    let maxZ = -Infinity;
    for (let i = 0; i < attribute.count; ++i) {
        const z = attribute.getZ(i);
        if (z < minZ) minZ = z;
        if (z > maxZ) maxZ = z;
    }
    return { minZ, maxZ };
}

// JSON has no infinities: an empty mesh gives null.
const finite = (v) => (Number.isFinite(v) ? v : null);

// The loader names each texture channel it skips in a warning of its own.
const skipped = [];
const warn = console.warn;
console.warn = function (...args) {
    if (typeof args[0] === 'string' && args[0].includes('map is not supported') && typeof args[1] === 'string')
        skipped.push(args[1]);
    return warn.apply(this, args);
};

const kSlots = ['map', 'specularMap', 'normalMap', 'bumpMap', 'emissiveMap', 'envMap', 'alphaMap', 'aoMap',
    'displacementMap'];

let scene;
try {
    const bytes = readFileSync(file);
    const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
    scene = new FBXLoader().parse(buffer, '');
} catch (e) {
    console.error(`three_load: ${file}: ${e && e.message ? e.message : e}`);
    process.exit(1);
}

const meshes = [];
const bones = [];
const maps = new Set();
scene.traverse((object) => {
    if (object.isBone)
        bones.push(object.name);
    if (!object.isMesh)
        return;
    for (const material of [object.material].flat())
        for (const slot of kSlots)
            if (material && material[slot])
                maps.add(`${material.name}.${slot}`);
    const position = object.geometry.getAttribute('position');
    const own = (position && beforeBake.get(position)) || { ...(position ? zRange(position) : {}), moved: false };
    meshes.push({
        vertices: position ? position.count : 0,
        minZ: finite(own.minZ),
        maxZ: finite(own.maxZ),
        geometric: own.moved,
        name: object.name,
    });
});
console.log(JSON.stringify({ meshes, bones: bones.sort(), maps: [...maps].sort(), skipped: skipped.sort() }));
