// A motion model's script list (".txt" beside the model) and the text scripts (".yms") it names:
// actions with their parameters and key frames, aliases and alias groups.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Platform/Win32/FileSystem.h"
#include "RenderDll/Common/Models/Animation.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "Shared/Parser.h"
#include "Shared/Paths.h"

namespace {

enum { LIST_ANIM = 1, LIST_ALIAS };
// Each table ends with a null entry, and ids start at 1 because every parse loop here skips ids of
// zero or below and stops at -2.
const SParseToken kListTokens[] = {{LIST_ANIM, "FileAnim"}, {LIST_ALIAS, "FileAlias"}, {0, nullptr}};

enum { TOP_START = 1, TOP_END, TOP_ACTION, TOP_VERSION, TOP_ALIASES };
const SParseToken kTopTokens[] = {{TOP_START, ".StartScript"}, {TOP_END, ".EndScript"},
                                  {TOP_ACTION, ".Action"},     {TOP_VERSION, "Version"},
                                  {TOP_ALIASES, "Aliases"},    {0, nullptr}};

enum { ACTION_INPUT = 1, ACTION_BONE };
const SParseToken kActionTokens[] = {{ACTION_INPUT, "Input"}, {ACTION_BONE, "Bone"}, {0, nullptr}};

const SParseToken kInputTokens[] = {{1, "Var"}, {0, nullptr}};
const SParseToken kBoneTokens[] = {{1, "KeyFrame"}, {0, nullptr}};

enum
{
  KEY_ROTX = 2, KEY_ROTY, KEY_ROTZ, KEY_ROT, KEY_TRANSX, KEY_TRANSY, KEY_TRANSZ, KEY_TRANS,
  KEY_SPLINE_ON, KEY_SMOOTH_ON, KEY_DISABLE, KEY_ENABLE, KEY_EFNUM, KEY_EFNAME
};
// Longer keywords ahead of the shorter ones they begin with.
const SParseToken kKeyTokens[] = {
  {KEY_ROTX, "RotX"},     {KEY_ROTY, "RotY"},       {KEY_ROTZ, "RotZ"},     {KEY_ROT, "Rot"},
  {KEY_TRANSX, "TransX"}, {KEY_TRANSY, "TransY"},   {KEY_TRANSZ, "TransZ"}, {KEY_TRANS, "Trans"},
  {KEY_SPLINE_ON, "Spline"}, {KEY_SMOOTH_ON, "Smooth"}, {KEY_DISABLE, "Disable"},
  {KEY_ENABLE, "Enable"}, {KEY_EFNUM, "EffectorNum"}, {KEY_EFNAME, "EffectorName"}, {0, nullptr}};

enum { ALIASES_ALIAS = 1, ALIASES_GROUP };
const SParseToken kAliasesTokens[] = {{ALIASES_ALIAS, "Alias"}, {ALIASES_GROUP, "Group"}, {0, nullptr}};

enum { GROUP_ALIAS = 1, GROUP_BONE, GROUP_DAMAGE, GROUP_TYPE };
const SParseToken kGroupTokens[] = {{GROUP_ALIAS, "Alias"},       {GROUP_BONE, "Bone"},
                                    {GROUP_DAMAGE, "TakeDamage"}, {GROUP_TYPE, "Type"},
                                    {0, nullptr}};

// Compared exactly, so a script stating 1.1 is rejected.
const float kScriptVersion = 1.0f;

const char* ModelName(const CMAnimation* anim)
{
  // Messages print an empty model name when the controller has no owner.
  return anim->mpOwner ? anim->mpOwner->mName : "";
}

SMotionBone* FindBone(CMAnimation* anim, const char* name)
{
  // A missing owner or name gives null, which callers report as an unknown bone.
  return anim->mpOwner && name ? anim->mpOwner->mfFindBone(name) : nullptr;
}

// The next blank-separated word of `text` into `out`, cut to fit; the cursor moves past it.
bool NextWord(const char*& text, char* out, size_t size)
{
  text += strspn(text, " \t\r\n");
  const size_t n = strcspn(text, " \t\r\n");
  if (!n)
    return false;
  // Passing n + 1 limits the copy to this word and not the text after it, and size caps a longer
  // word.
  AnimCopyName(out, text, n + 1 < size ? n + 1 : size);
  text += n;
  return true;
}

// A decimal or hexadecimal word as a 32-bit integer, held at the type's limits.
int32_t WordInt(const char* word, int base)
{
  errno = 0;
  const long long v = strtoll(word, nullptr, base);
  // strtoll already limits to the long long range, and the result is then held to 32 bits:
  // "0x1FFFFFFFF" in base 16 gives 8589934591, which becomes INT_MAX.
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int32_t)v;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The text compiler.

int CMAnimation::mfCompileScript(char* text)
{
  int result = 1;
  RGUARD("CMAnimation::mfCompileScript")
  {
    char* cursor = text;
    char* name;
    char* data;
    bool started = false;
    int id;
    // Everything before .StartScript is ignored, including Version. Reaching the end without
    // .EndScript still yields result 1.
    while ((id = ParseGetObject(&cursor, kTopTokens, &name, &data)) != -2)
    {
      if (id <= 0 || (!started && id != TOP_START))
        continue;
      if (id == TOP_START)
        started = true;
      else if (id == TOP_END)
        return 1;
      else if (id == TOP_VERSION)
      {
        // A Version with no value reads as 0 and fails. Actions compiled before a failing Version
        // are not removed here.
        const float v = data ? ParseGetFloat(data) : 0;
        if (v != kScriptVersion)
        {
          gpConsole->LevelPrintf(5, "Anim Script version (%f) must be %f\n", (double)v,
                                 (double)kScriptVersion);
          return 0;
        }
      }
      else if (id == TOP_ACTION)
      {
        SAnimAction* action = AnimNewAction(this, name ? name : "");
        char* body = data;
        char* boneName;
        char* boneData;
        int part;
        // The loop stops if AnimNewAction gave no action. Input and Bone entries without a body
        // are skipped.
        while (action && body && (part = ParseGetObject(&body, kActionTokens, &boneName, &boneData)) != -2)
        {
          if (part == ACTION_INPUT && boneData)
            mfCompileVars(action, boneData);
          else if (part == ACTION_BONE && boneData)
            mfCompileBone(action, boneName, boneData);
        }
      }
      else if (id == TOP_ALIASES && data)
        mfCompileAliases(data);
    }
  }
  RUNGUARD;
  return result;
}

void CMAnimation::mfCompileVars(SAnimAction* action, char* text)
{
  char* name;
  char* data;
  int id;
  while ((id = ParseGetObject(&text, kInputTokens, &name, &data)) != -2)
  {
    if (id != 1 || !data)
      continue;
    SAnimParam p = {};
    AnimCopyName(p.mName, name);
    char value[256];
    const char* words = data;
    // The first word is the default value, and an optional second word goes to mText. A quoted
    // default ends at the first blank, because words split there.
    if (!NextWord(words, value, sizeof(value)))
      continue;
    NextWord(words, p.mText, sizeof(p.mText));
    // The type is chosen from the word. "\"abc\"" gives text abc, "1.5" has a dot and gives a
    // float, "0x10" has an x and gives hex 16, and "42" gives decimal 42.
    if (value[0] == '"')
    {
      // The word without its quotes.
      const size_t n = strcspn(value + 1, "\"");
      // The text default owns this heap copy. It is freed below only when AddElem fails, and
      // otherwise the parameter list holds it.
      char* copy = (char*)RendAlloc(n + 1, "malloc");
      if (!copy)
        continue;
      memcpy(copy, value + 1, n);
      copy[n] = 0;
      p.mType = ANIM_PARAM_TEXT;
      p.mDefault.mpText = copy;
    }
    else if (strchr(value, '.'))
    {
      p.mType = ANIM_PARAM_FLOAT;
      p.mDefault.mFloat = strtof(value, nullptr);
    }
    else if (strchr(value, 'x'))
    {
      p.mType = ANIM_PARAM_INT;
      p.mDefault.mInt = WordInt(value, 16);
    }
    else
    {
      p.mType = ANIM_PARAM_INT;
      p.mDefault.mInt = WordInt(value, 10);
    }
    // The current value starts equal to the default.
    p.mValue = p.mDefault;
    if (action->mParams.AddElem(p) < 0 && p.mType == ANIM_PARAM_TEXT)
      RendDelete((void*)p.mDefault.mpText);
  }
}

void CMAnimation::mfCompileBone(SAnimAction* action, const char* boneName, char* text)
{
  SMotionBone* bone = FindBone(this, boneName);
  // An unknown bone skips its whole Bone block, after a level-5 message.
  if (!bone)
  {
    gpConsole->LevelPrintf(5, "Bone <%s> not found (Model: %s, Action: %s)\n", boneName ? boneName : "",
                           ModelName(this), action->mName);
    return;
  }
  // The track is keyed by the bone's number, not its name.
  SAnimTrack* track = AnimNewTrack(this, action, bone->mnNumber);
  if (!track)
    return;
  // Each key starts from the one before: what a key does not name stays.
  SAnimKey key = {};
  char* name;
  char* data;
  int id;
  while ((id = ParseGetObject(&text, kBoneTokens, &name, &data)) != -2)
  {
    if (id != 1)
      continue;
    // The frame comes from the entry's name word, or -1 when it has none.
    key.mnFrame = name ? ParseGetInt(name) : -1;
    if (data && !mfCompileKeyFrame(key, bone, data))
      continue;
    // Keys are stored under the script being read when one is set, else under the controller's
    // name.
    AnimStoreKey(this, track, key, bone->mName, 5, gParseScriptName ? gParseScriptName : mName);
  }
  // Runs once after all of the bone's keys are stored.
  AnimFinishTrack(this, track);
}

bool CMAnimation::mfCompileKeyFrame(SAnimKey& key, const SMotionBone* bone, char* text)
{
  // Translations are multiplied by the controller's scale, while rotations are not.
  const float s = mScale;
  char* name;
  char* data;
  int id;
  while ((id = ParseGetObject(&text, kKeyTokens, &name, &data)) != -2)
  {
    const char* v = data ? data : "";
    float x = 0, y = 0, z = 0;
    switch (id)
    {
      // Rotations keep their axes but negate X and Z. So Rot 10 20 30 gives angles (-10, 20, -30).
      case KEY_ROTX: key.mAngles[0] = -ParseGetFloat(v); break;
      case KEY_ROTY: key.mAngles[1] = ParseGetFloat(v); break;
      case KEY_ROTZ: key.mAngles[2] = -ParseGetFloat(v); break;
      case KEY_ROT:
        ParseGetVec3(v, &x, &y, &z);
        key.mAngles[0] = -x, key.mAngles[1] = y, key.mAngles[2] = -z;
        break;
      // Translations move axes: script (x, y, z) becomes (-z, -x, y) times the scale. Trans 1 2 3
      // at scale 2 gives (-6, -2, 4).
      case KEY_TRANSX: key.mTrans[1] = -ParseGetFloat(v) * s; break;
      case KEY_TRANSY: key.mTrans[2] = ParseGetFloat(v) * s; break;
      case KEY_TRANSZ: key.mTrans[0] = -ParseGetFloat(v) * s; break;
      case KEY_TRANS:
        ParseGetVec3(v, &x, &y, &z);
        key.mTrans[0] = -z * s, key.mTrans[1] = -x * s, key.mTrans[2] = y * s;
        break;
      case KEY_SPLINE_ON:
        // Spline, Smooth and Disable/Enable set or clear one flag. Because the key carries over,
        // the flag holds for later keys until changed.
        key.mFlags = ParseGetBool(v) ? key.mFlags | KEY_SPLINE : key.mFlags & ~KEY_SPLINE;
        break;
      case KEY_SMOOTH_ON:
        key.mFlags = ParseGetBool(v) ? key.mFlags | KEY_SMOOTH : key.mFlags & ~KEY_SMOOTH;
        break;
      case KEY_DISABLE: key.mFlags |= KEY_HIDDEN; break;
      case KEY_ENABLE: key.mFlags &= ~KEY_HIDDEN; break;
      case KEY_EFNUM:
        if (!data)
          gpConsole->LevelPrintf(3, "Missing EffectorNum argument for animation script\n");
        else
          key.mFlags |= ParseGetInt(data) & KEY_EFFECTOR_MASK;
        break;
      case KEY_EFNAME:
      {
        // The effector name comes from the value, else from the entry's name word.
        const char* ef = data ? data : name;
        const int n = ef ? bone->mfFindEffector(ef) : -1;
        if (!ef)
          gpConsole->LevelPrintf(3, "Missing EffectorName argument for bone '%s' in animation script\n",
                                 bone->mName);
        else if (n < 0)
          gpConsole->LevelPrintf(3, "Can't find Effector '%s' for bone '%s' in animation script\n", ef,
                                 bone->mName);
        else
          key.mFlags |= n & KEY_EFFECTOR_MASK;
        break;
      }
      default: break;
    }
  }
  return true;
}

int CMAnimation::mfCompileAliases(char* text)
{
  CRModelMotion* owner = mpOwner;
  char* name;
  char* data;
  int id;
  while ((id = ParseGetObject(&text, kAliasesTokens, &name, &data)) != -2)
  {
    if (id == ALIASES_ALIAS)
    {
      // An alias needs a name and a non-empty bone name. The first bad alias ends the block with
      // 0, and aliases already added stay on the owner.
      if (!name || !data || !data[0])
      {
        gpConsole->LevelPrintf(3, "Missing alias parameters in script for model <%s>\n", ModelName(this));
        return 0;
      }
      SMotionBone* bone = FindBone(this, data);
      if (!bone)
      {
        gpConsole->LevelPrintf(3, "Can't find bone '%s' for alias '%s' (Model: '%s')\n", data, name,
                               ModelName(this));
        return 0;
      }
      SMotionAlias alias = {};
      AnimCopyName(alias.mName, name);
      alias.mnBone = bone->mnNumber;
      // Aliases are stored on the owning model, not on this controller, so they outlive a
      // throwaway controller.
      owner->mAliases.AddElem(alias);
    }
    else if (id == ALIASES_GROUP)
    {
      if (!data)
      {
        gpConsole->LevelPrintf(3, "Missing Group parameters in script for model <%s>\n", ModelName(this));
        return 0;
      }
      mfCompileGroup(data);
    }
  }
  return 1;
}

void CMAnimation::mfCompileGroup(char* text)
{
  // Indexed by group token id from 1 to 4. Slot 0 is never used, since ids of zero or below are
  // skipped first.
  static const char* const kMissing[] = {
    nullptr, "Missing 'alias name' parameters in script for model <%s>\n",
    "Missing 'bone name' parameters in script for model <%s>\n",
    "Missing 'TakeDamage' parameters in script for model <%s>\n",
    "Missing 'Type' parameters in script for model <%s>\n"};
  if (!mpOwner)
    return;
  // The group is built apart from the owner and handed over only if every entry succeeds.
  SMotionAliasGroup* g = RendNewTagged<SMotionAliasGroup>("new SMotionAliasGroup");
  if (!g)
    return;
  bool ok = true;
  char* name;
  char* data;
  int id;
  while (ok && (id = ParseGetObject(&text, kGroupTokens, &name, &data)) != -2)
  {
    if (id <= 0)
      continue;
    // Every group entry needs a non-empty value, and the first missing one abandons the group.
    if (!data || !data[0])
    {
      gpConsole->LevelPrintf(3, kMissing[id], ModelName(this));
      ok = false;
      break;
    }
    if (id == GROUP_ALIAS)
      AnimCopyName(g->mName, data);
    else if (id == GROUP_BONE)
    {
      SMotionBone* bone = FindBone(this, data);
      if (!bone)
      {
        gpConsole->LevelPrintf(3, "Can't find bone '%s'(Model: '%s')\n", data, ModelName(this));
        ok = false;
      }
      else
        ok = g->mBones.AddElem(bone->mnNumber) >= 0;
    }
    else if (id == GROUP_DAMAGE)
      g->mTakeDamage = ParseGetFloat(data);
    else if (id == GROUP_TYPE)
      g->mType = AliasGroupType(data);
  }
  // On failure, or when the owner's list cannot take it, the group's bones and the group are
  // released. Otherwise the owner's list holds the pointer.
  if (!ok || mpOwner->mAliasGroups.AddElem(g) < 0)
  {
    g->mBones.Free();
    RendDestroy(g);
  }
}

// ---------------------------------------------------------------------------------------------
// The script list.

namespace {

// A whole text file in a host block (tag "malloc") ended with 0; null when it does not open.
// `reported` is set when it opened but could not be had.
char* ReadWholeText(const char* path, bool& reported)
{
  // reported separates "no such file" (null, false) from "opened but failed" (null, true).
  // ReadScript maps these to -1 and 0.
  reported = false;
  FILE* f = FileOpenUnbuffered(path);
  if (!f)
    return nullptr;
  const long size = FileLength(f);
  // A negative length, or one too large for size + 1, is treated as a failed allocation.
  char* text = size >= 0 && size < INT_MAX ? (char*)RendAlloc((size_t)size + 1, "malloc") : nullptr;
  if (!text)
  {
    gpConsole->LevelPrintf(3, "Can't allocate buffer for animation script file '%s'\n", path);
    fclose(f);
    reported = true;
    return nullptr;
  }
  // An empty file reads nothing and yields a block holding just the terminator.
  const size_t got = size ? fread(text, 1, (size_t)size, f) : 0;
  fclose(f);
  if (got != (size_t)size)
  {
    gpConsole->LevelPrintf(3, "Can't load animation script file '%s'\n", path);
    RendDelete(text);
    reported = true;
    return nullptr;
  }
  text[size] = 0;
  return text;
}

bool FileExists(const char* path)
{
  FILE* f = FileOpen(path, "rb");
  if (f)
    fclose(f);
  return f != nullptr;
}

// Reads a script into the controller: the pack when there is one, else the text compiled.
// 1 when one was read, 0 when the pack is corrupt, -1 when neither file opens.
int ReadScript(CMAnimation* anim, const char* path)
{
  // pack is the path given ".yma" as its default extension. text is the path with its extension
  // replaced by ".yms".
  char pack[HOST_MAX_PATH];
  AnimCopyName(pack, path);
  char text[HOST_MAX_PATH];
  PathStripExt(path, text);
  const size_t n = strlen(text);
  // There must be room for ".yms" and the terminator. A stem within four bytes of the buffer's
  // size gets no text name.
  const bool hasText = n + 5 <= sizeof(text);
  if (hasText)
    memcpy(text + n, ".yms", 5);
  if (PathAddDefaultExt(pack, ".yma") && FileExists(pack))
  {
    // A pack that is not valid does not hide the script beside it: what the pack left goes,
    // and the text is read in its place.
    const int read = AnimLoadCompiled(anim, pack);
    // A pack that reads, or a failed pack with no text beside it, returns the pack's result
    // unchanged.
    if (read || !hasText || !FileExists(text))
      return read;
    gpConsole->LevelPrintf(3, "Reading <%s> in place of <%s>\n", text, pack);
    anim->mfFreeActions();
  }
  if (!hasText)
    return -1;
  bool reported;
  char* script = ReadWholeText(text, reported);
  if (!script)
    return reported ? 0 : -1;
  // The previous name is restored, so the global only names this file while it compiles.
  const char* const outer = gParseScriptName;
  gParseScriptName = text;
  anim->mfCompileScript(script);
  gParseScriptName = outer;
  RendDelete(script);
  // Returns 1 once the text was read, whatever mfCompileScript returned.
  return 1;
}

// Whether the directory of an entry lies in the data; a directory that does not exist names no
// file, so the entry only goes missing.
bool EntryInsideData(const char* path)
{
  // Takes the directory part: "a/b.yms" gives "a", a name with no slash gives ".", and "/x" gives
  // an empty part, which stands for "/".
  char dir[HOST_MAX_PATH];
  AnimCopyName(dir, path);
  char* slash = strrchr(dir, '/');
  if (slash)
    *slash = 0;
  else
    AnimCopyName(dir, ".");
  const char* const d = dir[0] ? dir : "/";
  char real[4096], root[4096];
  if (!realpath(FileResolvePath(d).c_str(), real))
    return true;
  // Checked on the unresolved directory before the models directory fallback.
  if (InsideDataRoots(d))
    return true;
  // A host without a models directory reads models from the working directory.
  const char* models = gModelsPath && *gModelsPath ? gModelsPath : ".";
  if (!realpath(FileResolvePath(models).c_str(), root))
    return false;
  const size_t n = strlen(root);
  // The prefix must end on a path boundary. With root "/data/models", "/data/models/x" passes and
  // "/data/models2" fails, while a root of "/" passes everything.
  return !strncmp(real, root, n) && (real[n] == 0 || real[n] == '/' || root[n - 1] == '/');
}

}  // namespace

void CRModelMotion::mfLoadAliases(const char* path)
{
  RGUARD("CRModelMotion::mfLoadAliases")
  {
    // A controller of its own, outside the registry: only its aliases and groups stay.
    CMAnimation* anim = new CMAnimation;
    if (!anim)
      return;
    anim->mpOwner = this;
    anim->mScale = mScale;
    AnimCopyName(anim->mName, path);
    // The result is ignored, and actions compiled into this controller are dropped with it.
    ReadScript(anim, path);
    delete anim;
  }
  RUNGUARD;
}

void CRModelMotion::mfLoadScript()
{
  RGUARD("CRModelMotion::mfLoadScript")
  {
    // Cleared first, so a missing or empty list leaves the model with no controller.
    mpAnimation = nullptr;

    // The list: the model's path with ".txt".
    char model[HOST_MAX_PATH];
    model[0] = 0;
    gpFileSystem->MakePath(mName, gModelsPath, model);
    char list[HOST_MAX_PATH];
    PathStripExt(model, list);
    // An empty model path, or a list name that cannot take ".txt", ends the load.
    if (!model[0] || !PathAddDefaultExt(list, ".txt"))
      return;
    bool reported;
    char* text = ReadWholeText(list, reported);
    if (!text)
      return;

    // Entries name paths relative to the list's directory.
    const size_t dirLength = (size_t)(PathFileName(list) - list);
    char* cursor = text;
    char* name;
    char* data;
    int id;
    CMAnimation* last = nullptr;
    while ((id = ParseGetObject(&cursor, kListTokens, &name, &data)) != -2)
    {
      if (id <= 0 || !data)
        continue;
      char path[HOST_MAX_PATH];
      const size_t n = strlen(data);
      // The +1 keeps room for the terminator copied with the entry.
      if (dirLength + n + 1 > sizeof(path))
      {
        gpConsole->LevelPrintf(3, "Script path too long in '%s'\n", list);
        continue;
      }
      memcpy(path, list, dirLength);
      memcpy(path + dirLength, data, n + 1);
      // Backslashes become slashes before the check, which splits the directory at '/'.
      for (char* c = path; *c; c++)
        if (*c == '\\')
          *c = '/';
      if (!EntryInsideData(path))
      {
        gpConsole->LevelPrintf(3, "Script '%s' of '%s' lies outside the data: refused\n", data, list);
        continue;
      }

      if (id == LIST_ANIM)
      {
        // Controllers are shared by path, and mbLoaded keeps a script already read by another
        // model from being read again.
        CMAnimation* c = CMAnimation::mfForName(path);
        // The model keeps the controller of its last FileAnim entry.
        mpAnimation = c;
        if (c && !c->mbLoaded)
        {
          c->mpOwner = this;
          c->mScale = mScale;
          AnimCopyName(c->mName, path);
          if (ReadScript(c, path) <= 0)
          {
            // A missing or corrupt script leaves no controller behind.
            CMAnimation::mfRemove(c);
            mpAnimation = c = nullptr;
          }
        }
        last = c;
      }
      else
        mfLoadAliases(path);
      // last holds the latest FileAnim controller, or null when its script failed. It is marked
      // loaded only after its own ReadScript.
      if (last)
        last->mbLoaded = 1;
    }
    RendDelete(text);
  }
  RUNGUARD;
}
