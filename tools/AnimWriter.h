// Writers of animations from small descriptions in code: the compiled pack (".yma") and the same
// actions, aliases and groups as a text script (".yms"), and the sample figure's animation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/WorldWriter.h"

struct SAnimKeyDesc
{
  int mnFrame;
  float mAngles[3];                     // degrees, file axes
  float mTrans[3];                      // file axes, unscaled
  int mFlags = 0;                       // effector number, 0x100 spline, 0x200 smooth, 0x800 hidden
};

struct SAnimTrackDesc
{
  std::string mBone;
  std::vector<SAnimKeyDesc> mKeys;      // every channel of each key is written
};

struct SAnimParamDesc
{
  std::string mName;
  std::string mValue;                   // as the script writes it: 0.1, 0x1f, 3 or "text"
  std::string mText;                    // the optional second word
};

struct SAnimActionDesc
{
  std::string mName;
  std::vector<SAnimParamDesc> mParams;
  std::vector<SAnimTrackDesc> mTracks;
};

struct SAnimAliasDesc
{
  std::string mName, mBone;
};

struct SAnimGroupDesc
{
  std::string mName;
  std::vector<std::string> mBones;
  float mTakeDamage = 0;
  std::string mType;
};

class CAnimWriter
{
public:
  float mVersion = 1.0f;
  std::vector<SAnimActionDesc> mActions;
  std::vector<SAnimAliasDesc> mAliases;
  std::vector<SAnimGroupDesc> mGroups;

  // The pack's lumps: header, actions, bones, key frames, bone names, parameters and their data,
  // aliases, alias groups.
  std::vector<SWorldLumpOut> Lumps() const;
  bool Write(const char* path) const;
  // The same as a text script.
  std::string Script() const;
};

// The sample figure's actions: "walk", a looping stride of the hips, spine and head, and "wave",
// the spine and head swaying side to side.
void BuildSampleAnimation(CAnimWriter& writer);
// The sample figure's aliases and groups: the head as "Head" and "WeapFlash", groups for the
// body and the head.
void BuildSampleAliases(CAnimWriter& writer);
