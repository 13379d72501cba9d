// Writers of mesh models (".ymm") and motion models (".ymd") from small descriptions in code, and
// the sample models of the demo, the tests, the fuzzers' seeds and the benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RenderDll/Common/Models/ModelFiles.h"
#include "tools/WorldWriter.h"

// ---- mesh models ----

class CMeshWriter
{
public:
  struct SPos
  {
    float x, y, z;
  };

  int mnVerts = 0;                      // positions in every frame
  std::vector<SYmmStFile> mSt;
  std::vector<SYmmTriFile> mTris;
  std::vector<std::string> mSkins;      // effector names
  int mnVersion = YMM_VERSION;

  // A frame of `mnVerts` positions, packed into bytes over their bounds.
  void Frame(const std::vector<SPos>& positions);
  // A frame given as it is stored: scale, translate and the packed bytes x, y, z of each vertex.
  void PackedFrame(const float* scale, const float* translate, const std::vector<uint8_t>& xyz);

  // The lumps in file order: header, coordinates, triangles, frames, skins.
  std::vector<SWorldLumpOut> Lumps() const;
  bool Write(const char* path) const;

  int NumFrames() const { return (int)mFrames.size(); }

private:
  struct SFrame
  {
    float mScale[3], mTranslate[3];
    std::vector<uint8_t> mVerts;        // 4 bytes a vertex
  };
  std::vector<SFrame> mFrames;
};

// ---- motion models ----

struct SMotionVertexDesc
{
  float mPos[3];                        // in the bone's space, file axes
  float mNormal[3];
  int32_t mFlags;
};

struct SMotionBoneDesc
{
  std::string mName;
  int mnParent = -1;                    // bone number; -1 for the root
  float mOffset[3] = {0, 0, 0};         // the file matrix's translation: the bone in its parent
  float mPosOffset[3] = {0, 0, 0};      // added to it by the loader
  int mFlags = 0;
  int mRotationOrder = 8 | 2;           // translation, then X, Y, Z
  std::vector<SMotionVertexDesc> mVerts;
  std::vector<SYmdFaceFile> mFaces;     // vertex numbers within the bone; the writer adds the first
  std::vector<int16_t> mRendCmds;       // counts and {coordinate, vertex within the bone} pairs
  std::vector<std::string> mEffectors;  // own effectors (long info only)
  bool mbBounds = true;                 // write the vertices' bounds, else mMins and mMaxs
  float mMins[3] = {0, 0, 0}, mMaxs[3] = {0, 0, 0};
};

struct SMotionJointDesc
{
  int mnBoneA, mnBoneB;
  int mFlagsA, mFlagsB;                 // bit 0: that side is the child
  std::vector<SYmdWeightFile> mWeightsA, mWeightsB;
};

class CMotionWriter
{
public:
  int mnBoneLayout = 0;                 // 284, 292 or 324 bytes: index into gYmdBoneLayouts
  std::string mEffector;                // default effector, empty for none
  float mScale = 0;                     // 0 means 1
  int mnFormat = YMD_FORMAT;
  std::vector<SYmdTexCoordFile> mSt;
  std::vector<SMotionBoneDesc> mBones;  // bone 0 is the root
  std::vector<SMotionJointDesc> mJoints;
  std::vector<SYmdDependFile> mDepends;

  // Adds a box bone of 8 corners from `mins` to `maxs` (12 faces over coordinates 0 to 3, which
  // the writer adds when missing); returns its number.
  int BoxBone(const std::string& name, int parent, const float* offset, const float* mins,
              const float* maxs);

  std::vector<SWorldLumpOut> Lumps() const;
  bool Write(const char* path) const;

  int NumVertexes() const;
  int NumFaces() const;
};

// The sample mesh: a box that breathes through four frames, with a coarser level of detail.
void BuildSampleMesh(CMeshWriter& writer);
void BuildSampleMeshLod(CMeshWriter& writer);
// The sample figure: hips, a spine and a head, jointed, with a shared vertex.
void BuildSampleMotion(CMotionWriter& writer);
// A figure of `bones` bones in a chain with about `verts` vertices in all, every bone jointed to
// its parent (the skinning benchmark).
void BuildChainFigure(CMotionWriter& writer, int bones, int verts);
// A mesh of `verts` positions in a strip of triangles over `frames` frames.
void BuildStripMesh(CMeshWriter& writer, int verts, int frames);
