/*
 * Builds the lump lists of mesh (.ymm) and motion (.ymd) models from in-memory descriptions, and
 * the sample and benchmark builders fill those descriptions. For a mesh, each Frame call packs
 * positions into bytes over that frame's bounds and hands them to PackedFrame, and Lumps then lays
 * the frames end to end at a fixed stride. For a motion model, bones hold vertex and face numbers
 * local to the bone. Lumps flattens them into shared arrays, renumbers by each bone's first
 * vertex, and records where each bone's ranges start in its fixed-size bone record. Set mnVerts
 * before adding frames, since every frame is padded or cut to it.
 */
#include "tools/ModelWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The bytes of plain records, in order (the host is little-endian, as the files are).
template <class T>
static std::vector<uint8_t> Bytes(const std::vector<T>& records)
{
  // Reinterprets the vector's storage as raw bytes, so T must be a plain record whose memory
  // layout, padding included, is the file layout; an empty vector gives an empty result.
  const uint8_t* p = (const uint8_t*)records.data();
  return std::vector<uint8_t>(p, p + records.size() * sizeof(T));
}

// Copies the value's bytes through memcpy, so `at` needs no alignment; `out` must already hold at
// + sizeof(T) bytes, since nothing here grows it.
template <class T>
static void Put(std::vector<uint8_t>& out, size_t at, const T& value)
{
  memcpy(out.data() + at, &value, sizeof(T));
}

// A name in a zero-padded field of `size` bytes.
static void PutName(std::vector<uint8_t>& out, size_t at, const std::string& name, size_t size)
{
  // Copies at most size - 1 bytes and writes no terminator, so the field must already be zero; its
  // last byte then stays zero and longer names are cut.
  memcpy(out.data() + at, name.data(), std::min(name.size(), size - 1));
}

// ---------------------------------------------------------------------------------------------
// Mesh models.

void CMeshWriter::Frame(const std::vector<SPos>& positions)
{
  // The bounds start at opposite extremes so that the first position sets both; with no positions
  // they stay that way and the scale below falls back to 1.
  float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
  for (const SPos& p : positions)
  {
    const float v[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; k++)
    {
      lo[k] = std::min(lo[k], v[k]);
      hi[k] = std::max(hi[k], v[k]);
    }
  }
  float scale[3];
  std::vector<uint8_t> xyz;
  for (int k = 0; k < 3; k++)
    scale[k] = hi[k] > lo[k] ? (hi[k] - lo[k]) / 255 : 1;
  for (const SPos& p : positions)
  {
    const float v[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; k++)
      xyz.push_back((uint8_t)std::lround((v[k] - lo[k]) / scale[k]));
  }
  PackedFrame(scale, lo, xyz);
}

void CMeshWriter::PackedFrame(const float* scale, const float* translate, const std::vector<uint8_t>& xyz)
{
  SFrame f;
  memcpy(f.mScale, scale, sizeof(f.mScale));
  memcpy(f.mTranslate, translate, sizeof(f.mTranslate));
  // Each complete x, y, z triple gains a fourth zero byte; a trailing partial triple is dropped.
  for (size_t i = 0; i + 2 < xyz.size(); i += 3)
    f.mVerts.insert(f.mVerts.end(), {xyz[i], xyz[i + 1], xyz[i + 2], 0});
  // Pads with zeros or cuts, so that every frame holds exactly mnVerts four-byte vertices, the
  // stride that Lumps relies on.
  f.mVerts.resize(4 * (size_t)mnVerts, 0);
  mFrames.push_back(f);
}

std::vector<SWorldLumpOut> CMeshWriter::Lumps() const
{
  // Each frame record is the frame header followed by four bytes per vertex, for example the
  // header plus 32 bytes for the 8-vertex sample box.
  const int frameSize = (int)sizeof(SYmmFrameFile) + 4 * mnVerts;
  SYmmHeaderFile h{};
  memcpy(&h.ident, "YMM1", 4);
  h.version = mnVersion;
  h.frameSize = frameSize;
  h.numSkins = (int)mSkins.size();
  h.numVerts = mnVerts;
  h.numSt = (int)mSt.size();
  h.numTris = (int)mTris.size();
  h.numFrames = (int)mFrames.size();

  // Frames go end to end in a zero-filled buffer, and frame i starts at i * frameSize.
  std::vector<uint8_t> frames((size_t)frameSize * mFrames.size(), 0);
  for (size_t i = 0; i < mFrames.size(); i++)
  {
    SYmmFrameFile head{};
    memcpy(head.scale, mFrames[i].mScale, sizeof(head.scale));
    memcpy(head.translate, mFrames[i].mTranslate, sizeof(head.translate));
    Put(frames, i * frameSize, head);
    memcpy(frames.data() + i * frameSize + sizeof(head), mFrames[i].mVerts.data(), mFrames[i].mVerts.size());
  }
  std::vector<uint8_t> skins(mSkins.size() * YMM_SKIN_NAME, 0);
  for (size_t i = 0; i < mSkins.size(); i++)
    PutName(skins, i * YMM_SKIN_NAME, mSkins[i], YMM_SKIN_NAME);

  // The list order is the lump order handed to WriteWorldPack; the header is wrapped in a
  // one-element vector so that Bytes can be reused.
  return {{YMM_LUMP_HEADER, Bytes(std::vector<SYmmHeaderFile>{h})},
          {YMM_LUMP_ST, Bytes(mSt)},
          {YMM_LUMP_TRIS, Bytes(mTris)},
          {YMM_LUMP_FRAMES, frames},
          {YMM_LUMP_SKINS, skins}};
}

bool CMeshWriter::Write(const char* path) const
{
  return WriteWorldPack(path, Lumps());
}

// ---------------------------------------------------------------------------------------------
// Motion models.

int CMotionWriter::NumVertexes() const
{
  int n = 0;
  for (const SMotionBoneDesc& b : mBones)
    n += (int)b.mVerts.size();
  return n;
}

int CMotionWriter::NumFaces() const
{
  int n = 0;
  for (const SMotionBoneDesc& b : mBones)
    n += (int)b.mFaces.size();
  return n;
}

// The 12 triangles of a box of corners numbered by bits (x 1, y 2, z 4), over coordinates 0 to 3.
// Each quad is listed counter-clockwise seen from outside; its triangles are wound the other way
// round, clockwise from outside, as world faces are: the renderer's default cull kind keeps the
// faces it sees clockwise.
static void BoxFaces(std::vector<SYmdFaceFile>& faces)
{
  static const int kQuads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                   {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& q : kQuads)
  {
    // The quad {0, 2, 3, 1} gives triangles (0, 3, 2) and (0, 1, 3), reversing the quad's order;
    // the coordinate numbers follow the same reversal over corners 0 to 3.
    faces.push_back(SYmdFaceFile{{(int16_t)q[0], (int16_t)q[2], (int16_t)q[1]}, {0, 2, 1}, {}});
    faces.push_back(SYmdFaceFile{{(int16_t)q[0], (int16_t)q[3], (int16_t)q[2]}, {0, 3, 2}, {}});
  }
}

int CMotionWriter::BoxBone(const std::string& name, int parent, const float* offset, const float* mins,
                           const float* maxs)
{
  // A coordinate list of fewer than four entries is replaced by the unit square that the box faces
  // use; a list of four or more is kept.
  if (mSt.size() < 4)
    mSt = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  SMotionBoneDesc b;
  b.mName = name;
  b.mnParent = parent;
  memcpy(b.mOffset, offset, sizeof(b.mOffset));
  // Corner c takes max or min per axis from its bits, for example c = 5 is (maxs x, mins y, maxs
  // z); every normal is +z.
  for (int c = 0; c < 8; c++)
  {
    SMotionVertexDesc v{};
    v.mPos[0] = c & 1 ? maxs[0] : mins[0];
    v.mPos[1] = c & 2 ? maxs[1] : mins[1];
    v.mPos[2] = c & 4 ? maxs[2] : mins[2];
    v.mNormal[2] = 1;
    b.mVerts.push_back(v);
  }
  BoxFaces(b.mFaces);
  mBones.push_back(b);
  return (int)mBones.size() - 1;
}

// The "MBones" record of one bone.
static void PutBone(std::vector<uint8_t>& out, size_t at, const SYmdBoneLayout& L, const SMotionBoneDesc& b,
                    const int* firsts)
{
  enum { FACE, PARENT, CHILD, VERT, CMD, EFFECTOR };
  PutName(out, at, b.mName, YMD_NAME);
  float mins[3], maxs[3];
  for (int k = 0; k < 3; k++)
  {
    // With mbBounds the bounds grow from the vertices, starting at opposite extremes; otherwise
    // the stored mMins and mMaxs are written.
    mins[k] = b.mbBounds ? 1e30f : b.mMins[k];
    maxs[k] = b.mbBounds ? -1e30f : b.mMaxs[k];
    for (const SMotionVertexDesc& v : b.mVerts)
      if (b.mbBounds)
      {
        mins[k] = std::min(mins[k], v.mPos[k]);
        maxs[k] = std::max(maxs[k], v.mPos[k]);
      }
    // A bone without vertices would keep the extremes, so its computed bounds collapse to zero
    // instead.
    if (b.mVerts.empty() && b.mbBounds)
      mins[k] = maxs[k] = 0;
    Put(out, at + YMD_BONE_OFFSET + 4 * k, b.mPosOffset[k]);
    Put(out, at + YMD_BONE_MINS + 4 * k, mins[k]);
    Put(out, at + YMD_BONE_MAXS + 4 * k, maxs[k]);
  }
  Put(out, at + YMD_BONE_FLAGS, (int32_t)b.mFlags);
  // Counts and starts go in at offsets from the chosen layout L, because the layouts place these
  // fields differently.
  Put(out, at + L.numFaces, (int16_t)b.mFaces.size());
  Put(out, at + L.firstFace, (int16_t)firsts[FACE]);
  // The root gets no parent entry and every other bone gets exactly one.
  Put(out, at + L.numParents, (int16_t)(b.mnParent >= 0 ? 1 : 0));
  Put(out, at + L.firstParent, (int16_t)firsts[PARENT]);
  // firsts[6] is not a start but the number of children that Lumps counted.
  Put(out, at + L.numChilds, (int16_t)firsts[6]);
  Put(out, at + L.firstChild, (int16_t)firsts[CHILD]);
  Put(out, at + L.firstVertex, (int16_t)firsts[VERT]);
  Put(out, at + L.numVertexes, (int16_t)b.mVerts.size());
  Put(out, at + L.numRendCmds, (int16_t)b.mRendCmds.size());
  Put(out, at + L.firstRendCmd, (int32_t)firsts[CMD]);
  Put(out, at + L.rotationOrder, (int32_t)b.mRotationOrder);
  // An identity rotation with the bone's offset in elements 12 to 14, written as 16 floats in this
  // order.
  float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, b.mOffset[0], b.mOffset[1], b.mOffset[2], 1};
  for (int k = 0; k < 16; k++)
    Put(out, at + L.matrix + 4 * k, matrix[k]);
  // A negative numEffectors offset marks a layout without effector fields, which then stay zero.
  if (L.numEffectors >= 0)
  {
    Put(out, at + L.numEffectors, (int32_t)b.mEffectors.size());
    Put(out, at + L.firstEffector, (int32_t)firsts[EFFECTOR]);
  }
}

std::vector<SWorldLumpOut> CMotionWriter::Lumps() const
{
  // The layout index also chooses the info size: layout 0 gets the short info and no effector
  // lumps, and any other layout gets the long info with them.
  const SYmdBoneLayout& L = gYmdBoneLayouts[mnBoneLayout];
  const bool longInfo = mnBoneLayout != 0;
  std::vector<SYmdVertexFile> verts;
  std::vector<SYmdFaceFile> faces;
  std::vector<int16_t> childs, parents, cmds;
  std::vector<uint8_t> bones(mBones.size() * (size_t)L.size, 0), boneEffectors;
  std::vector<std::string> names;

  for (size_t n = 0; n < mBones.size(); n++)
  {
    const SMotionBoneDesc& b = mBones[n];
    // Where the bone's ranges start: faces, parents, children, vertices, commands, effectors,
    // and the number of children.
    int firsts[7] = {(int)faces.size(), (int)parents.size(), (int)childs.size(), (int)verts.size(),
                     (int)cmds.size(), (int)boneEffectors.size(), 0};
    // Children are found by scanning every bone for this parent, so each bone's children sit
    // together in bone order.
    for (size_t c = 0; c < mBones.size(); c++)
      if (mBones[c].mnParent == (int)n)
      {
        childs.push_back((int16_t)c);
        firsts[6]++;
      }
    if (b.mnParent >= 0)
      parents.push_back((int16_t)b.mnParent);
    // Local vertex numbers become file numbers by adding the count of vertices already written:
    // with 8-vertex boxes, the second bone's face (0, 2, 3) becomes (8, 10, 11).
    const int16_t first = (int16_t)verts.size();
    for (const SMotionVertexDesc& v : b.mVerts)
    {
      SYmdVertexFile f{};
      memcpy(f.pos, v.mPos, sizeof(f.pos));
      memcpy(f.normal, v.mNormal, sizeof(f.normal));
      f.flags = v.mFlags;
      verts.push_back(f);
    }
    for (SYmdFaceFile f : b.mFaces)
    {
      for (int16_t& v : f.verts)
        v = (int16_t)(v + first);
      faces.push_back(f);
    }
    // Each run is a count word copied as it is, then |count| pairs whose second member, a local
    // vertex, is renumbered like the faces; a negative count still covers |count| pairs.
    for (size_t c = 0; c < b.mRendCmds.size();)
    {
      const int count = b.mRendCmds[c];
      cmds.push_back(b.mRendCmds[c++]);
      for (int k = 0; k < std::abs(count) && c + 1 < b.mRendCmds.size() + 1; k++, c += 2)
      {
        cmds.push_back(b.mRendCmds[c]);
        cmds.push_back((int16_t)(b.mRendCmds[c + 1] + first));
      }
    }
    for (const std::string& e : b.mEffectors)
    {
      // Effector names are shared across bones: each bone stores one byte per effector, holding
      // the name's index, and a new name is appended at the index just stored.
      auto at = std::find(names.begin(), names.end(), e);
      boneEffectors.push_back((uint8_t)(at - names.begin()));
      if (at == names.end())
        names.push_back(e);
    }
    PutBone(bones, n * L.size, L, b, firsts);
  }
  // The root bone's entry of "MChilds" comes after every bone's children.
  const int16_t rootChild = (int16_t)childs.size();
  // The root's entry is a single 0 (bone 0) at index rootChild.
  childs.push_back(0);

  std::vector<SYmdWeightFile> weights;
  std::vector<SYmdJointFile> joints;
  for (const SMotionJointDesc& j : mJoints)
  {
    SYmdJointFile f{};
    f.boneA = (uint8_t)j.mnBoneA;
    f.boneB = (uint8_t)j.mnBoneB;
    f.flagsA = j.mFlagsA;
    f.flagsB = j.mFlagsB;
    // The A and B weights go into one shared list, A first; for example, the sample figure's joint
    // gets A at 0 to 3 and B at 4 to 7.
    f.firstWeightA = (int16_t)weights.size();
    f.numWeightsA = (int16_t)j.mWeightsA.size();
    weights.insert(weights.end(), j.mWeightsA.begin(), j.mWeightsA.end());
    f.firstWeightB = (int16_t)weights.size();
    f.numWeightsB = (int16_t)j.mWeightsB.size();
    weights.insert(weights.end(), j.mWeightsB.begin(), j.mWeightsB.end());
    joints.push_back(f);
  }

  SYmdInfoFile info{};
  info.format = mnFormat;
  info.numVertexes = (int16_t)verts.size();
  info.numTexCoords = (int16_t)mSt.size();
  info.numBones = (int16_t)mBones.size();
  info.numFaces = (int16_t)faces.size();
  info.numChilds = (int16_t)childs.size();
  info.numParents = (int16_t)parents.size();
  info.numWeights = (int16_t)weights.size();
  info.numJoints = (int16_t)joints.size();
  info.numDepends = (int16_t)mDepends.size();
  info.numRendCmds = (int32_t)cmds.size();
  // At most size - 1 bytes go into the zeroed record, so the effector name always ends in a zero
  // byte.
  memcpy(info.effector, mEffector.data(), std::min(mEffector.size(), sizeof(info.effector) - 1));
  info.rootChild = rootChild;
  info.scale = mScale;
  info.numBoneEffectorBytes = (int16_t)boneEffectors.size();
  info.numEffectorNames = (int16_t)names.size();
  std::vector<uint8_t> infoBytes = Bytes(std::vector<SYmdInfoFile>{info});
  // The info is cut or zero-padded to the layout's length, so the short form drops every field
  // past YMD_INFO_SHORT.
  infoBytes.resize(longInfo ? YMD_INFO_LONG : YMD_INFO_SHORT);

  std::vector<SWorldLumpOut> lumps = {{YMD_LUMP_INFO, infoBytes},
                                      {YMD_LUMP_VERTEXES, Bytes(verts)},
                                      {YMD_LUMP_TEXCOORDS, Bytes(mSt)},
                                      {YMD_LUMP_BONES, bones}};
  if (longInfo)
  {
    // One zero-padded YMD_NAME field per distinct effector name.
    std::vector<uint8_t> nameBytes(names.size() * YMD_NAME, 0);
    for (size_t i = 0; i < names.size(); i++)
      PutName(nameBytes, i * YMD_NAME, names[i], YMD_NAME);
    lumps.push_back({YMD_LUMP_BONEEFFECTORS, boneEffectors});
    lumps.push_back({YMD_LUMP_NAMEEFFECTORS, nameBytes});
  }
  lumps.push_back({YMD_LUMP_FACES, Bytes(faces)});
  lumps.push_back({YMD_LUMP_CHILDS, Bytes(childs)});
  lumps.push_back({YMD_LUMP_PARENTS, Bytes(parents)});
  lumps.push_back({YMD_LUMP_WEIGHTS, Bytes(weights)});
  lumps.push_back({YMD_LUMP_JOINTS, Bytes(joints)});
  lumps.push_back({YMD_LUMP_RENDCMDS, Bytes(cmds)});
  lumps.push_back({YMD_LUMP_DEPENDS, Bytes(mDepends)});
  return lumps;
}

bool CMotionWriter::Write(const char* path) const
{
  return WriteWorldPack(path, Lumps());
}

// ---------------------------------------------------------------------------------------------
// Samples.

// The eight corners of a box around the origin, half-size h, scaled by s on z.
static std::vector<CMeshWriter::SPos> BoxCorners(float h, float s)
{
  std::vector<CMeshWriter::SPos> p;
  for (int c = 0; c < 8; c++)
    p.push_back({c & 1 ? h : -h, c & 2 ? h : -h, (c & 4 ? h : -h) * s});
  return p;
}

static void BoxMesh(CMeshWriter& writer, const char* skin)
{
  writer.mnVerts = 8;
  writer.mSt = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  std::vector<SYmdFaceFile> faces;
  BoxFaces(faces);
  for (const SYmdFaceFile& f : faces)
    writer.mTris.push_back(SYmmTriFile{{f.verts[0], f.verts[1], f.verts[2]}, {f.st[0], f.st[1], f.st[2]}});
  writer.mSkins = {skin};
}

void BuildSampleMesh(CMeshWriter& writer)
{
  BoxMesh(writer, "Models/SampleMesh");
  // The z half-size goes 16, 20, 24, 20, growing and then shrinking back.
  for (float s : {1.0f, 1.25f, 1.5f, 1.25f})
    writer.Frame(BoxCorners(16, s));
}

void BuildSampleMeshLod(CMeshWriter& writer)
{
  BoxMesh(writer, "Models/SampleMesh");
  writer.Frame(BoxCorners(16, 1));
}

void BuildSampleMotion(CMotionWriter& writer)
{
  writer.mEffector = "Models/SampleFigure";
  const float none[3] = {0, 0, 0}, up[3] = {0, 0, 16};
  const float hipsMins[3] = {-8, -6, -4}, hipsMaxs[3] = {8, 6, 4};
  const float spineMins[3] = {-6, -4, 0}, spineMaxs[3] = {6, 4, 16};
  const float headMins[3] = {-4, -4, 0}, headMaxs[3] = {4, 4, 8};
  const int hips = writer.BoxBone("Hips", -1, none, hipsMins, hipsMaxs);
  const int spine = writer.BoxBone("Spine", hips, up, spineMins, spineMaxs);
  const int head = writer.BoxBone("Head+Neck", spine, up, headMins, headMaxs);
  // The spine's lower corners (0 to 3) follow the hips halfway.
  SMotionJointDesc j{hips, spine, 0, 1, {}, {}};
  for (int16_t v = 0; v < 4; v++)
    j.mWeightsB.push_back(SYmdWeightFile{v, 0, 0.5f});
  // And the hips' upper corners (4 to 7) follow the spine a quarter.
  for (int16_t v = 4; v < 8; v++)
    j.mWeightsA.push_back(SYmdWeightFile{v, 0, 0.25f});
  writer.mJoints.push_back(j);
  // The head's first corner and the spine's top corner 4 are one vertex.
  writer.mDepends.push_back(SYmdDependFile{2, {0, 4, 0, 0}, {(uint8_t)head, (uint8_t)spine, 0, 0}});
}

void BuildChainFigure(CMotionWriter& writer, int bones, int verts)
{
  // Vertices per bone are the total split over the bones, never under 8: 4 bones and 100 verts
  // give 25, and 0 bones add nothing.
  const int perBone = std::max(8, verts / std::max(bones, 1));
  writer.mSt = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int n = 0; n < bones; n++)
  {
    SMotionBoneDesc b;
    b.mName = "Link" + std::to_string(n);
    b.mnParent = n - 1;
    // Each link after the first sits 10 up its parent's z axis.
    b.mOffset[2] = n ? 10.0f : 0.0f;
    b.mRotationOrder = 8 | 2;
    for (int i = 0; i < perBone; i++)
    {
      const float a = 6.2831853f * (float)i / (float)perBone;
      // Vertices go round a circle of radius 4, and their height climbs from 0 to 10 over each run
      // of eight.
      SMotionVertexDesc v{{4 * cosf(a), 4 * sinf(a), 10.0f * (float)(i % 8) / 7}, {0, 0, 1}, 0};
      b.mVerts.push_back(v);
    }
    for (int i = 0; i + 2 < perBone; i++)
      b.mFaces.push_back(SYmdFaceFile{{(int16_t)i, (int16_t)(i + 1), (int16_t)(i + 2)}, {0, 1, 2}, {}});
    writer.mBones.push_back(b);
    if (n)
    {
      // The lower quarter of each link follows its parent.
      SMotionJointDesc j{n - 1, n, 0, 1, {}, {}};
      // With perBone 25, child vertices 0 to 5 get weight 0.5 and parent vertices 19 to 24 get
      // weight 0.25.
      for (int i = 0; i < perBone / 4; i++)
        j.mWeightsB.push_back(SYmdWeightFile{(int16_t)i, 0, 0.5f});
      for (int i = perBone - perBone / 4; i < perBone; i++)
        j.mWeightsA.push_back(SYmdWeightFile{(int16_t)i, 0, 0.25f});
      writer.mJoints.push_back(j);
    }
  }
}

void BuildStripMesh(CMeshWriter& writer, int verts, int frames)
{
  writer.mnVerts = verts;
  writer.mSt = {{0, 0}, {1, 0}, {1, 1}};
  // Makes verts - 2 triangles; fewer than 3 vertices give none, and frames are still written.
  for (int i = 0; i + 2 < verts; i++)
    writer.mTris.push_back(SYmmTriFile{{(int16_t)i, (int16_t)(i + 1), (int16_t)(i + 2)}, {0, 1, 2}});
  writer.mSkins = {"Models/Strip"};
  for (int f = 0; f < frames; f++)
  {
    std::vector<CMeshWriter::SPos> p;
    for (int i = 0; i < verts; i++)
      p.push_back({(float)(i % 32), (float)(i / 32), (float)((i + f) % 7)});
    writer.Frame(p);
  }
}
