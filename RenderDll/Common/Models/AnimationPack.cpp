// The reader of compiled animation packs (".yma"): actions with their parameters and tracks,
// and the aliases and alias groups that go to the owner model.
#include <cstring>

#include "RenderDll/Common/Models/AnimFiles.h"
#include "RenderDll/Common/Models/Animation.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "RenderDll/Common/Models/WorldLumps.h"
#include "Shared/ResFile.h"

namespace {

// The lumps of one pack with their record counts; the bytes belong to the pack.
struct SYmaLumps
{
  // Filled in kYmaLumps order by ReadYmaLumps; the bytes stay valid only while the pack is open,
  // so every record is copied out before the file is closed.
  SWorldLump actions, bones, keys, names, params, paramData, aliases, groups;
  // Records per lump, from the lump size divided by the record size; paramData has no count
  // because parameters address it by byte offset.
  int nActions, nBones, nKeys, nNames, nParams, nAliases, nGroups;
};

// One row of the lump table; the member pointers let a single loop read any lump and store its
// count.
struct SYmaSizeTest
{
  SWorldLump SYmaLumps::*mpLump;
  // Null for a byte lump, which skips both the size check and the count.
  int SYmaLumps::*mpCount;
  const char* mpName;
  // The record size in bytes that the lump's size must be a multiple of.
  int mnRecord;
  const char* mpMessage;
};

// In the order they are checked; a size that is not a whole number of records fails the pack.
const SYmaSizeTest kYmaLumps[] = {
  {&SYmaLumps::actions, &SYmaLumps::nActions, YMA_LUMP_ACTIONS, sizeof(SYmaActionFile),
   "Incorrect size of Actions in file <%s>\n"},
  {&SYmaLumps::bones, &SYmaLumps::nBones, YMA_LUMP_BONES, sizeof(SYmaBoneFile),
   "Incorrect size of Bones in file <%s>\n"},
  {&SYmaLumps::keys, &SYmaLumps::nKeys, YMA_LUMP_KEYFRAMES, sizeof(SYmaKeyFile),
   "Incorrect size of Key Frames in file <%s>\n"},
  {&SYmaLumps::names, &SYmaLumps::nNames, YMA_LUMP_BONENAMES, sizeof(SYmaBoneNameFile),
   "Incorrect size of Bone Names in file <%s>\n"},
  {&SYmaLumps::params, &SYmaLumps::nParams, YMA_LUMP_PARAMS, sizeof(SYmaParamFile),
   "Incorrect size of Params in file <%s>\n"},
  {&SYmaLumps::paramData, nullptr, YMA_LUMP_PARAMDATA, 1, nullptr},
  {&SYmaLumps::aliases, &SYmaLumps::nAliases, YMA_LUMP_ALIASES, sizeof(SYmaAliasFile),
   "Incorrect size of Aliases in file <%s>\n"},
  {&SYmaLumps::groups, &SYmaLumps::nGroups, YMA_LUMP_ALIASGROUPS, sizeof(SYmaAliasGroupFile),
   "Incorrect size of AliasGroups in file <%s>\n"},
};

const char* const kIncorrectYma = "Incorrect YMA file <%s>";

// Whether records first .. first + count - 1 lie in a lump of `total`; else reported.
bool YmaRange(int first, int count, int total, const char* what, const char* path)
{
  // Written as count <= total - first so that first + count cannot overflow; e.g. first 3, count
  // 2, total 5 passes (2 <= 2), while first 4, count 2 fails.
  if (first >= 0 && count >= 0 && first <= total && count <= total - first)
    return true;
  gpConsole->LevelPrintf(3, "%s %d..%lld out of range (%d) in file <%s>\n", what, first,
                         (long long)first + count - 1, total, path);
  return false;
}

// Indices are not checked here: callers bound them first with YmaRange or the lump's count.
template <class Rec>
Rec Record(const SWorldLump& lump, int i)
{
  Rec r;
  // memcpy instead of a cast, so records at any byte offset in the lump read without alignment
  // trouble.
  memcpy(&r, lump.mpData + (size_t)i * sizeof(Rec), sizeof(Rec));
  return r;
}

// A fixed-width text of a record, ended within its field whatever the file holds.
template <size_t N>
void FieldText(char (&out)[N], const char* field, size_t width)
{
  // The length is capped at N - 1 so the NUL always fits; a 32-byte field into char[33] keeps up
  // to 32 characters.
  const size_t n = strnlen(field, width < N ? width : N - 1);
  memcpy(out, field, n);
  out[n] = 0;
}

// The bone a bone-name number names in the owner; null (reported by the caller) when none.
SMotionBone* NamedBone(CMAnimation* anim, const SYmaLumps& l, int name, char (&text)[33])
{
  // Emptied first so a caller's message prints an empty name for a number out of range.
  text[0] = 0;
  if (name < 0 || name >= l.nNames)
    return nullptr;
  const SYmaBoneNameFile r = Record<SYmaBoneNameFile>(l.names, name);
  FieldText(text, r.name, sizeof(r.name));
  // Without an owner, every bone counts as missing.
  return anim->mpOwner ? anim->mpOwner->mfFindBone(text) : nullptr;
}

const char* OwnerName(const CMAnimation* anim)
{
  return anim->mpOwner ? anim->mpOwner->mName : "";
}

bool ReadParams(SAnimAction* action, const SYmaLumps& l, const SYmaActionFile& a, const char* path)
{
  if (!YmaRange(a.firstParam, a.numParams, l.nParams, "Params", path))
    return false;
  for (int i = 0; i < a.numParams; i++)
  {
    const SYmaParamFile r = Record<SYmaParamFile>(l.params, a.firstParam + i);
    SAnimParam p = {};
    FieldText(p.mName, r.name, sizeof(r.name));
    FieldText(p.mText, r.text, sizeof(r.text));
    const int offset = LE32(&r.offset);
    if (r.type > ANIM_PARAM_TEXT)
    {
      gpConsole->LevelPrintf(3, "Parameter <%s> of unknown type %d in file <%s>\n", p.mName, r.type, path);
      return false;
    }
    // A text needs at least one byte at its offset and a number needs four; both are checked
    // before data is read.
    if (!YmaRange(offset, r.type == ANIM_PARAM_TEXT ? 1 : 4, l.paramData.mSize, "Parameter data", path))
      return false;
    const uint8_t* data = l.paramData.mpData + offset;
    if (r.type == ANIM_PARAM_TEXT)
    {
      // The text ends at its zero or at the lump's end.
      const size_t n = strnlen((const char*)data, (size_t)(l.paramData.mSize - offset));
      // The parameter owns this copy; it is freed here if appending the parameter fails.
      char* text = (char*)RendAlloc(n + 1, "malloc");
      if (!text)
        return false;
      memcpy(text, data, n);
      text[n] = 0;
      p.mDefault.mpText = text;
      // The record keeps no type; the text's owner must still be known to free it.
      p.mType = ANIM_PARAM_TEXT;
    }
    else
      p.mDefault.mInt = LE32(data);
    p.mValue = p.mDefault;
    if (action->mParams.AddElem(p) < 0)
    {
      if (p.mType == ANIM_PARAM_TEXT)
        RendDelete((void*)p.mDefault.mpText);
      return false;
    }
  }
  return true;
}

SAnimKey KeyFromFile(const SYmaKeyFile& r, float scale)
{
  float angles[3], trans[3];
  for (int k = 0; k < 3; k++)
  {
    angles[k] = LEFloat(&r.angles[k]);
    trans[k] = LEFloat(&r.trans[k]);
  }
  SAnimKey key;
  key.mnFrame = LE16(&r.frame);
  // Moves the file's axes onto the model's axes: angles x and z are negated, and translation (x,
  // y, z) becomes (-z, -x, y) times scale; e.g. (1, 2, 3) at scale 2 gives (-6, -2, 4).
  key.mAngles[0] = -angles[0];
  key.mAngles[1] = angles[1];
  key.mAngles[2] = -angles[2];
  key.mTrans[0] = -trans[2] * scale;
  key.mTrans[1] = -trans[0] * scale;
  key.mTrans[2] = trans[1] * scale;
  key.mFlags = LE32(&r.flags);
  return key;
}

bool ReadTracks(CMAnimation* anim, SAnimAction* action, const SYmaLumps& l, const SYmaActionFile& a,
                const char* path)
{
  if (!YmaRange(a.firstTrack, a.numTracks, l.nBones, "Bones", path))
    return false;
  for (int i = 0; i < a.numTracks; i++)
  {
    const SYmaBoneFile r = Record<SYmaBoneFile>(l.bones, a.firstTrack + i);
    // Both key fields are 16-bit, so one track names at most 65535 keys of the Key Frames lump.
    const int firstKey = LE16(&r.firstKey), numKeys = LE16(&r.numKeys);
    if (!YmaRange(firstKey, numKeys, l.nKeys, "Key Frames", path))
      return false;
    char name[33];
    SMotionBone* bone = NamedBone(anim, l, LE16(&r.boneName), name);
    // A bone the owner lacks drops only that track (reported at level 5); the pack still loads.
    if (!bone)
    {
      gpConsole->LevelPrintf(5, "Bone <%s> not found (Model: %s, Action: %s)\n", name,
                             OwnerName(anim), action->mName);
      continue;
    }
    // Placed at the bone's number; a track replacing an earlier one gives the earlier one's keys
    // back to the budget.
    SAnimTrack* track = AnimNewTrack(anim, action, bone->mnNumber);
    if (!track)
      return false;
    // A key AnimStoreKey refuses is dropped alone; the track is still finished below.
    for (int k = 0; k < numKeys; k++)
      AnimStoreKey(anim, track, KeyFromFile(Record<SYmaKeyFile>(l.keys, firstKey + k), anim->mScale),
                   name, 3, path);
    // Fills frame gaps with the present key before them and appends the copy of the last key.
    AnimFinishTrack(anim, track);
  }
  return true;
}

void ReadAliases(CMAnimation* anim, const SYmaLumps& l)
{
  CRModelMotion* owner = anim->mpOwner;
  // Without an owner the loop does not run, so the pack's aliases are dropped.
  for (int i = 0; i < l.nAliases && owner; i++)
  {
    const SYmaAliasFile r = Record<SYmaAliasFile>(l.aliases, i);
    SMotionAlias alias = {};
    FieldText(alias.mName, r.name, sizeof(r.name));
    char bone[33];
    SMotionBone* b = NamedBone(anim, l, LE16(&r.boneName), bone);
    if (!b)
    {
      gpConsole->LevelPrintf(3, "Can't find bone '%s' for alias '%s' (Model: '%s')\n", bone,
                             alias.mName, owner->mName);
      continue;
    }
    alias.mnBone = b->mnNumber;
    owner->mAliases.AddElem(alias);
  }
}

void ReadGroups(CMAnimation* anim, const SYmaLumps& l)
{
  CRModelMotion* owner = anim->mpOwner;
  for (int i = 0; i < l.nGroups && owner; i++)
  {
    const SYmaAliasGroupFile r = Record<SYmaAliasGroupFile>(l.groups, i);
    // Each group is allocated on its own; once appended, the owner's list holds the pointer.
    SMotionAliasGroup* g = RendNewTagged<SMotionAliasGroup>("new SMotionAliasGroup");
    if (!g)
      return;
    FieldText(g->mName, r.name, sizeof(r.name));
    bool ok = true;
    // A list without its terminator ends with the record's room.
    for (int k = 0; k < YMA_GROUP_BONES && ok; k++)
    {
      const int name = LE16(&r.boneNames[k]);
      // A negative bone-name number ends the list before the record's room runs out.
      if (name < 0)
        break;
      char bone[33];
      SMotionBone* b = NamedBone(anim, l, name, bone);
      if (!b)
      {
        gpConsole->LevelPrintf(3, "Can't find bone '%s' for alias '%s' (Model: '%s')\n", bone,
                               g->mName, owner->mName);
        // One missing bone discards the whole group.
        ok = false;
      }
      else
        ok = g->mBones.AddElem(b->mnNumber) >= 0;
    }
    g->mTakeDamage = LEFloat(&r.takeDamage);
    char type[65];
    FieldText(type, r.type, sizeof(r.type));
    g->mType = AliasGroupType(type);
    // A discarded group frees its bone list before it is destroyed; an appended one stays with the
    // owner.
    if (!ok || owner->mAliasGroups.AddElem(g) < 0)
    {
      g->mBones.Free();
      RendDestroy(g);
    }
  }
}

// Header and record sizes; false (reported) when the pack is not a sound one.
bool ReadYmaLumps(SYmaLumps& l, const char* path)
{
  // The header lump must be exactly one header record, and its version float must equal
  // YMA_VERSION.
  const SWorldLump header = PackLumpRead(YMA_LUMP_HEADER, "AnimLoadCompiled", "animation", path);
  if (header.mSize != (int)sizeof(SYmaHeaderFile) ||
      LEFloat(header.mpData + offsetof(SYmaHeaderFile, version)) != YMA_VERSION)
  {
    gpConsole->LevelPrintf(3, kIncorrectYma, path);
    return false;
  }
  // The first lump whose size is not a whole number of records stops the read and fails the pack.
  for (const SYmaSizeTest& t : kYmaLumps)
  {
    SWorldLump& lump = l.*t.mpLump;
    lump = PackLumpRead(t.mpName, "AnimLoadCompiled", "animation", path);
    if (!t.mpCount)
      continue;
    if (lump.mSize % t.mnRecord)
    {
      gpConsole->LevelPrintf(3, t.mpMessage, path);
      return false;
    }
    // E.g. a 96-byte lump of 32-byte records gives a count of 3.
    l.*t.mpCount = lump.mSize / t.mnRecord;
  }
  return true;
}

}  // namespace

int AnimLoadCompiled(CMAnimation* anim, const char* path)
{
  int result = 0;
  RGUARD("AnimLoadCompiled")
  {
    // A null controller or path returns 0 with no message.
    if (!anim || !path)
      return 0;
    CResFile* file = RendNewTagged<CResFile>("new", path);
    // A pack that does not open is destroyed and returns 0 without a report.
    if (!file || !file->Open(1))
    {
      RendDestroy(file);
      return 0;
    }
    // The model's own pack stays current around ours.
    CResFile* const outer = gCurResFile;
    gCurResFile = file;
    WorldLumpBegin();
    // Zeroed, so every count starts at 0 before its lump is read.
    SYmaLumps l = {};
    bool ok = ReadYmaLumps(l, path);

    // Actions, each with its parameters and tracks.
    for (int i = 0; ok && i < l.nActions; i++)
    {
      const SYmaActionFile r = Record<SYmaActionFile>(l.actions, i);
      // Copied whole, then the four range fields are replaced with their little-endian values.
      SYmaActionFile a = r;
      a.numTracks = LE16(&r.numTracks);
      a.firstTrack = LE16(&r.firstTrack);
      a.numParams = LE16(&r.numParams);
      a.firstParam = LE16(&r.firstParam);
      char name[MAX_ACTION_NAME];
      FieldText(name, r.name, sizeof(r.name));
      SAnimAction* action = AnimNewAction(anim, name);
      // The first failing action stops the loop, and ok turns false, which also skips aliases and
      // groups; actions appended before the failure stay in the controller.
      ok = action && ReadParams(action, l, a, path) && ReadTracks(anim, action, l, a, path);
    }

    // Aliases and groups go to the owner.
    if (ok)
    {
      ReadAliases(anim, l);
      ReadGroups(anim, l);
    }
    file->mfClose();
    RendDestroy(file);
    // The outer pack becomes current again whether or not the read succeeded.
    gCurResFile = outer;
    // 1 only when the header, every action, its parameters and its track ranges were read.
    result = ok ? 1 : 0;
  }
  RUNGUARD;
  return result;
}
