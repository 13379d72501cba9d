/*
 * Turns an in-memory animation description (actions with parameters and per-bone keyframe tracks,
 * plus bone aliases and alias groups) into either binary lumps or an equivalent text script. Lumps
 * flattens each nested list into its own flat record array, where a parent record holds a count
 * and the index of its first child. It also interns every bone name into one shared table that
 * records refer to by 16-bit index. Write hands those lumps to WriteWorldPack, Script renders the
 * same data as text, and the two sample builders fill a writer for either path.
 */
#include "tools/AnimWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "RenderDll/Common/Models/AnimFiles.h"

namespace {

// Appends the record's raw in-memory bytes, so the stored layout is the struct's layout on the
// host.
template <class T>
void Append(std::vector<uint8_t>& out, const T& record)
{
  const uint8_t* p = (const uint8_t*)&record;
  out.insert(out.end(), p, p + sizeof(T));
}

// Zero-fills the field and copies at most N-1 bytes, so the result is always NUL-terminated; e.g.
// a 10-character name in an 8-byte field keeps 7 characters.
template <size_t N>
void CopyField(char (&field)[N], const std::string& text)
{
  memset(field, 0, N);
  memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// The bone-name record of a name, added when new.
int16_t NameIndex(std::vector<std::string>& names, const std::string& name)
{
  // Linear search keeps first-appearance order, so the sample figure gets Hips 0, Spine 1, Head 2.
  for (size_t i = 0; i < names.size(); i++)
    if (names[i] == name)
      return (int16_t)i;
  names.push_back(name);
  return (int16_t)(names.size() - 1);
}

// A parameter's type and 32-bit value as the text compiler reads the word.
int ParamType(const std::string& value)
{
  // A leading quote means string (2), any dot means float (0), anything else integer (1); so
  // "0.15" gives 0 and "12" gives 1.
  if (!value.empty() && value[0] == '"')
    return 2;
  return value.find('.') != std::string::npos ? 0 : 1;
}

std::string Number(float v)
{
  char text[32];
  // Nine significant digits let a float round-trip through text unchanged.
  snprintf(text, sizeof(text), "%.9g", (double)v);
  return text;
}

}  // namespace

std::vector<SWorldLumpOut> CAnimWriter::Lumps() const
{
  std::vector<uint8_t> header, actions, bones, keys, names, params, data, aliases, groups;
  std::vector<std::string> boneNames;
  SYmaHeaderFile h = {};
  h.version = mVersion;
  Append(header, h);
  for (const SAnimActionDesc& a : mActions)
  {
    SYmaActionFile r = {};
    CopyField(r.name, a.mName);
    r.numTracks = (int16_t)a.mTracks.size();
    // Index of the next bone record, so an action's tracks are consecutive; in the sample, walk's
    // three tracks make wave start at 3.
    r.firstTrack = (int16_t)(bones.size() / sizeof(SYmaBoneFile));
    r.numParams = (int16_t)a.mParams.size();
    r.firstParam = (int16_t)(params.size() / sizeof(SYmaParamFile));
    Append(actions, r);
    for (const SAnimParamDesc& p : a.mParams)
    {
      SYmaParamFile pr = {};
      CopyField(pr.name, p.mName);
      CopyField(pr.text, p.mText);
      pr.type = (uint8_t)ParamType(p.mValue);
      // Byte offset into the parameter data lump; in the sample, walk's FrameTime is at 0, wave's
      // FrameTime at 4 and Hand at 8.
      pr.offset = (int32_t)data.size();
      if (pr.type == 2)
      {
        // Keeps the text between the first and next quote: for "right" in quotes this is substr(1,
        // 5), stored with a trailing NUL as 6 bytes.
        const std::string text = p.mValue.substr(1, p.mValue.find('"', 1) - 1);
        data.insert(data.end(), text.begin(), text.end());
        data.push_back(0);
      }
      else
      {
        int32_t bits;
        if (pr.type == 0)
        {
          const float f = strtof(p.mValue.c_str(), nullptr);
          // The float's bit pattern is stored as the 32-bit value.
          memcpy(&bits, &f, 4);
        }
        else
          bits = (int32_t)strtol(p.mValue.c_str(), nullptr, p.mValue.find('x') != std::string::npos ? 16 : 10);
        Append(data, bits);
      }
      Append(params, pr);
    }
    for (const SAnimTrackDesc& t : a.mTracks)
    {
      // The first-key index counts into the shared key array the same way; wave's first track
      // starts at 15, after walk's 15 keys.
      SYmaBoneFile br = {NameIndex(boneNames, t.mBone), (int16_t)t.mKeys.size(),
                         (int16_t)(keys.size() / sizeof(SYmaKeyFile))};
      Append(bones, br);
      for (const SAnimKeyDesc& k : t.mKeys)
      {
        SYmaKeyFile kr = {};
        kr.frame = (int16_t)k.mnFrame;
        kr.flags = k.mFlags;
        memcpy(kr.angles, k.mAngles, sizeof(kr.angles));
        memcpy(kr.trans, k.mTrans, sizeof(kr.trans));
        Append(keys, kr);
      }
    }
  }
  for (const SAnimAliasDesc& a : mAliases)
  {
    SYmaAliasFile r = {};
    r.boneName = NameIndex(boneNames, a.mBone);
    CopyField(r.name, a.mName);
    Append(aliases, r);
  }
  for (const SAnimGroupDesc& g : mGroups)
  {
    SYmaAliasGroupFile r = {};
    CopyField(r.name, g.mName);
    for (int k = 0; k < YMA_GROUP_BONES; k++)
      r.boneNames[k] = k < (int)g.mBones.size() ? NameIndex(boneNames, g.mBones[(size_t)k]) : (int16_t)-1;
    r.takeDamage = g.mTakeDamage;
    CopyField(r.type, g.mType);
    Append(groups, r);
  }
  // Names are emitted only after tracks, aliases and groups have all interned theirs, so every
  // stored index has a record.
  for (const std::string& n : boneNames)
  {
    SYmaBoneNameFile r = {};
    CopyField(r.name, n);
    Append(names, r);
  }
  return {{YMA_LUMP_HEADER, header},       {YMA_LUMP_ACTIONS, actions}, {YMA_LUMP_BONES, bones},
          {YMA_LUMP_KEYFRAMES, keys},      {YMA_LUMP_BONENAMES, names}, {YMA_LUMP_PARAMS, params},
          {YMA_LUMP_PARAMDATA, data},      {YMA_LUMP_ALIASES, aliases}, {YMA_LUMP_ALIASGROUPS, groups}};
}

bool CAnimWriter::Write(const char* path) const
{
  // The lumps are rebuilt on each call, and the result is whatever WriteWorldPack returns.
  return WriteWorldPack(path, Lumps());
}

std::string CAnimWriter::Script() const
{
  std::string s = ".StartScript\nVersion = " + Number(mVersion) + "\n";
  for (const SAnimActionDesc& a : mActions)
  {
    s += "\n.Action '" + a.mName + "'\n{\n";
    if (!a.mParams.empty())
    {
      s += "  Input\n  {\n";
      for (const SAnimParamDesc& p : a.mParams)
        s += "    Var '" + p.mName + "' (" + p.mValue + (p.mText.empty() ? "" : " " + p.mText) + ")\n";
      s += "  }\n";
    }
    for (const SAnimTrackDesc& t : a.mTracks)
    {
      s += "  Bone '" + t.mBone + "'\n  {\n";
      for (const SAnimKeyDesc& k : t.mKeys)
      {
        s += "    KeyFrame '" + std::to_string(k.mnFrame) + "'\n    {\n";
        s += "      Rot (" + Number(k.mAngles[0]) + " " + Number(k.mAngles[1]) + " " + Number(k.mAngles[2]) + ")\n";
        s += "      Trans (" + Number(k.mTrans[0]) + " " + Number(k.mTrans[1]) + " " + Number(k.mTrans[2]) + ")\n";
        // Flag bits: 0x100 spline, 0x200 smooth, 0x800 disabled; the low byte is the effector
        // number, printed only when nonzero.
        s += std::string("      Spline = ") + (k.mFlags & 0x100 ? "1" : "0") + "\n";
        s += std::string("      Smooth = ") + (k.mFlags & 0x200 ? "1" : "0") + "\n";
        s += k.mFlags & 0x800 ? "      Disable\n" : "      Enable\n";
        if (k.mFlags & 0xFF)
          s += "      EffectorNum = " + std::to_string(k.mFlags & 0xFF) + "\n";
        s += "    }\n";
      }
      s += "  }\n";
    }
    s += "}\n";
  }
  // The Aliases block appears only when there is at least one alias or group.
  if (!mAliases.empty() || !mGroups.empty())
  {
    s += "\nAliases\n{\n";
    for (const SAnimAliasDesc& a : mAliases)
      s += "  Alias '" + a.mName + "' = " + a.mBone + "\n";
    for (const SAnimGroupDesc& g : mGroups)
    {
      s += "  Group\n  {\n    Alias = " + g.mName + "\n";
      for (const std::string& b : g.mBones)
        s += "    Bone = " + b + "\n";
      s += "    TakeDamage = " + Number(g.mTakeDamage) + "\n    Type = " + g.mType + "\n  }\n";
    }
    s += "}\n";
  }
  return s + ".EndScript\n";
}

// A key of the sample figure; the translation along the file's y, which the model keeps for a
// figure's root (its ground plane is the other two).
static SAnimKeyDesc Key(int frame, float rx, float ry, float rz, float ty = 0)
{
  // Flags are 0, so Script prints Spline 0, Smooth 0 and Enable, with no effector line.
  return SAnimKeyDesc{frame, {rx, ry, rz}, {0, ty, 0}, 0};
}

void BuildSampleAnimation(CAnimWriter& writer)
{
  // The stride: the hips sway, the spine rocks forwards and back, the head nods against it.
  SAnimActionDesc walk{"walk", {{"FrameTime", "0.15", ""}}, {}};
  // Frame 4 repeats frame 0 so the cycle closes, and the hips rise by 2 on odd frames.
  walk.mTracks.push_back({"Hips", {Key(0, 0, 0, 0, 0), Key(1, 0, 0, 0, 2), Key(2, 0, 0, 0, 0),
                                   Key(3, 0, 0, 0, 2), Key(4, 0, 0, 0, 0)}});
  walk.mTracks.push_back({"Spine", {Key(0, 0, 20, 0), Key(1, 0, 0, 0), Key(2, 0, -20, 0),
                                    Key(3, 0, 0, 0), Key(4, 0, 20, 0)}});
  walk.mTracks.push_back({"Head", {Key(0, 0, -10, 0), Key(1, 0, 0, 0), Key(2, 0, 10, 0),
                                   Key(3, 0, 0, 0), Key(4, 0, -10, 0)}});
  // The wave: the spine leans aside and back, the head turns with it.
  SAnimActionDesc wave{"wave", {{"FrameTime", "0.2", ""}, {"Hand", "\"right\"", "side"}}, {}};
  wave.mTracks.push_back({"Spine", {Key(0, 0, 0, 0), Key(1, 30, 0, 0), Key(2, -30, 0, 0), Key(3, 0, 0, 0)}});
  wave.mTracks.push_back({"Head", {Key(0, 0, 0, 0), Key(1, 0, 0, 25), Key(2, 0, 0, -25), Key(3, 0, 0, 0)}});
  writer.mActions = {walk, wave};
}

void BuildSampleAliases(CAnimWriter& writer)
{
  // With the sample animation also built, both aliases resolve to Head's index 2.
  writer.mAliases = {{"Head", "Head"}, {"WeapFlash", "Head"}};
  // Torso's record holds Hips and Spine, then -1 in its remaining slots.
  writer.mGroups = {{"Torso", {"Hips", "Spine"}, 1.0f, "Body"}, {"Skull", {"Head"}, 2.0f, "Head"}};
}
