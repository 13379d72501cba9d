// yeffect: indexes and compiles every effector under an effector directory tree as the renderer
// would (the common category, then the hardware one of each plug-in for a hardware level), and
// prints each effector's compiled fields, one block an effector in file order, and each hardware
// shader as its plug-in compiles it; then the console's messages, its warnings and errors on
// stderr.
//
//   yeffect [--hw GF2|GF3] [--textures DIR] EFFECTORDIR [HARDWAREDIR]
//
// HARDWAREDIR holds a folder of hardware scripts for each plug-in and level (OpenGL/GF3/,
// Direct3D/GF2/, ...), and goes with --hw. Without --textures every texture name counts as found
// (its size unknown), so that the scripts can be checked without their images. Exit status 1 when
// a script drew a warning or an error, or when a folder holds nothing to check.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Host/Host.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Effectors/HWShaders.h"
#include "RenderDll/Common/Effectors/LightMaterial.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include "RenderDll/Common/TexPic.h"
#include "Shared/Basic/Names.h"
#include "Shared/Parser.h"
#include "RenderDll/Common/RendElements/ProcTree/TreeTables.h"
#include "frontends/HWShaderCheck.h"
#include "tools/NullBackEnd/NullRender.h"
#include "tools/NullBackEnd/NullTextures.h"
#include "tools/ToolMain.h"

extern "C" CRender3D* PackageRenderConstructor(int a, int b, SHostServices* services);

static int AnyTexture(const char*, const char*, const char*, int* width, int* height)
{
  *width = *height = 0;
  return 1;
}

// The host's material records, one per name. Unlike the host stand-in's, every name makes one
// (a "Materials" body asks without creating): the tool checks the bodies of any material.
static std::vector<SHostMaterial*> sMaterials;

static void* MaterialForName(const char* name, int)
{
  for (SHostMaterial* m : sMaterials)
    if (!strcmp(m->mName, name))
      return m;
  SHostMaterial* m = new SHostMaterial{};
  snprintf(m->mName, sizeof(m->mName), "%s", name);
  sMaterials.push_back(m);
  return m;
}

static void* SoundForName(const char*, int)
{
  return nullptr;
}

// The effector being compiled, for the colour warning: the renderer's parser reads a name the
// colour table lacks as white without a word, which hides a misspelt or unknown colour.
static std::string sCompiling;
static std::vector<std::string> sWarnings;

static void UnknownColor(const char* text)
{
  sWarnings.push_back("colour '" + std::string(text) + "' is not in the colour table (read as white) in Effector '" +
                      sCompiling + "'");
}

// What the run tells besides the warnings, without failing it.
static std::vector<std::string> sNotes;

// The renderer's listing of a file's effectors stops at MAX_EF_FILES names; the registry's index
// of the scripts has every one. The names past the listing's, in file order, go after `names`,
// so that every effector of the file is checked, and a note says so.
static void TakeUnlisted(int category, int file, std::vector<std::string>& names)
{
  std::vector<std::pair<int, const char*>> indexed;  // offset in the file, name
  const TMap<int, SEfScriptEntry*>* map = gEf.mScriptMaps[category];
  const auto* pairs = map ? (const TMap<int, SEfScriptEntry*>::Pair*)map->Pairs.Data : nullptr;
  for (int p = 0; pairs && p < map->Pairs.ArrayNum; p++)
    for (const SEfScriptEntry* e = pairs[p].Value; e; e = e->mpNext)
      if (e->mnFile == file && e->mNameId > 0 && e->mNameId < CName::mNames.Num() &&
          CName::mNames[e->mNameId])
        indexed.push_back({e->mnOffset, CName::mNames[e->mNameId]->mName});
  std::sort(indexed.begin(), indexed.end());
  const size_t listed = names.size();
  std::set<std::string> seen(names.begin(), names.end());
  for (const auto& e : indexed)
    if (seen.insert(e.second).second)
      names.push_back(e.second);
  if (names.size() > listed)
    sNotes.push_back(std::string(gEf.mScriptFileNames[category][file]) + " holds " +
                     std::to_string(names.size()) + " effectors, more than the renderer's listing of " +
                     std::to_string(MAX_EF_FILES) + " gives: every one is checked");
}

static const char* TexName(const STexPic* t)
{
  return t ? t->mFullName : "-";
}

static void PrintWave(const char* what, const SWaveForm& w)
{
  printf(" %s(type %d level %g amp %g phase %g freq %g%s)", what, w.mType, w.mLevel, w.mAmp, w.mPhase,
         w.mFreq, w.mbClamp ? " clamp" : "");
}

static void PrintLayer(const char* what, int i, const SEfLayer& l)
{
  printf("  %s %d: state 0x%x portal 0x%x rgbGen %d alphaGen %d color %d %d %d %d", what, i, l.mState,
         l.mPortalState, l.mnRgbGen, l.mnAlphaGen, l.mColor[0], l.mColor[1], l.mColor[2], l.mColor[3]);
  if (l.mpRgbWave)
    PrintWave("rgbWave", *l.mpRgbWave);
  if (l.mpAlphaWave)
    PrintWave("alphaWave", *l.mpAlphaWave);
  if (l.mnAlphaGen == 14 || l.mnAlphaGen == 15)
    printf(" decay %d %d %d", l.mDecayStart, l.mDecayEnd, l.mnDecay);
  printf("\n");
  for (int t = 0; t < l.mTexLayers.Num(); t++)
  {
    const STexLayer* tl = l.mTexLayers[t];
    printf("    stage %d: texture '%s' texGen %d colorOp %d texType %d%s%s", t, TexName(tl->mpTexture),
           tl->mnTexGen, tl->mnColorOp, tl->mnTexType, tl->mbLightmap ? " lightmap" : "",
           tl->mbForceOpaque ? " forceOpaque" : "");
    if (tl->mTexMods.Num())
    {
      printf(" mods");
      for (int m = 0; m < tl->mTexMods.Num(); m++)
        printf(" %d", tl->mTexMods[m]->mnKind);
    }
    if (const STexSequence* s = tl->mpSequence)
      printf(" sequence '%s' frames %d time %g random %d%s", s->mMaps.Text(), s->mnFrames, s->mTime, s->mnRandom,
             s->mbLoop ? " loop" : "");
    printf("\n");
  }
}

// `category`: "common", or "hardware" and the plug-in's kind and level.
static void PrintEffector(const SEffector* ef, const char* file, const std::string& category)
{
  printf("Effector '%s' (%s, %s)\n", ef->mName, file, category.c_str());
  printf("  id %d type %d sort %d sortKey 0x%08x flags 0x%08x flags2 0x%x cull %d vertexFormat %d lightmap %d\n",
         ef->mId, ef->mType, ef->mSort, ef->mSortKey, ef->mFlags, ef->mFlags2, ef->mCull, ef->mVertexFormat,
         ef->mnLightmap);
  if (ef->mNormalKind || ef->mBumpEvalKind || ef->mSndEnvironment || ef->mpDetail)
    printf("  normal %d bumpEval %d bumpScale %g sndEnvironment %d detail '%s'\n", ef->mNormalKind,
           ef->mBumpEvalKind, ef->mBumpScale, ef->mSndEnvironment, TexName(ef->mpDetail));
  if (ef->mFlags & EF_FOGONLY)
    printf("  fog color %g %g %g density %g axis %d\n", ef->mFogColor.r, ef->mFogColor.g, ef->mFogColor.b,
           ef->mFogDensity, ef->mFogAxis);
  if (ef->mhMaterial)
    printf("  material '%s'\n", ((SHostMaterial*)ef->mhMaterial)->mName);
  if (ef->mpLightMaterial)
    printf("  lightMaterial '%s'\n", ef->mpLightMaterial->mName);
  for (int d = 0; d < ef->mDeforms.Num(); d++)
  {
    printf("  deform %d: type %d invDiv %g", d, ef->mDeforms[d].mType, ef->mDeforms[d].mInvDiv);
    PrintWave("wave", ef->mDeforms[d].mWave);
    printf("\n");
  }
  for (int l = 0; l < ef->mLayers.Num(); l++)
    PrintLayer("layer", l, ef->mLayers[l]);
  if (ef->mpClientEffect)
    printf("  clientEffect type %d\n", ef->mpClientEffect->mType);
  for (int h = 0; h < ef->mHW.Num(); h++)
  {
    const SEfHW* hw = ef->mHW[h];
    printf("  hw %d: vertexProgram '%s'\n", h, hw->mpVProgram ? hw->mpVProgram->mName : "-");
    for (int s = 0; s < hw->mShadeLayers.Num(); s++)
    {
      PrintLayer("shadeLayer", s, hw->mShadeLayers[s]);
      const CPShader* ps = hw->mShadeLayers[s].mpPShader;
      printf("    pixelShader '%s'\n", ps ? ps->mName : "-");
    }
  }
}

// The registry's text of the effector `name` of the file `file` of `category` (its body, as the
// compiler reads it); "" when the index lacks it.
static std::string EffectorText(int category, int file, const std::string& name)
{
  const TMap<int, SEfScriptEntry*>* map = gEf.mScriptMaps[category];
  const auto* pairs = map ? (const TMap<int, SEfScriptEntry*>::Pair*)map->Pairs.Data : nullptr;
  const char* text = gEf.mScriptTexts[category][file];
  for (int p = 0; pairs && text && p < map->Pairs.ArrayNum; p++)
    for (const SEfScriptEntry* e = pairs[p].Value; e; e = e->mpNext)
      if (e->mnFile == file && e->mNameId > 0 && e->mNameId < CName::mNames.Num() && CName::mNames[e->mNameId] &&
          !strcasecmp(CName::mNames[e->mNameId]->mName, name.c_str()) && e->mnOffset >= 0 && e->mnLength >= 0 &&
          (size_t)e->mnOffset + e->mnLength <= strlen(text))
        return std::string(text + e->mnOffset, (size_t)e->mnLength);
  return "";
}

// The Maps value of every Sequence block in an effector's text, in order (the keywords in any
// case, the value assigned or quoted, as the renderer reads them).
static std::vector<std::string> SequenceMaps(const std::string& text)
{
  std::string lower = text;
  for (char& c : lower)
    c = (char)tolower((unsigned char)c);
  const auto isName = [](char c) { return isalnum((unsigned char)c) || c == '_'; };
  const auto word = [&](const char* w, size_t from, size_t to) {
    for (size_t at = lower.find(w, from); at != std::string::npos && at < to; at = lower.find(w, at + 1))
      if ((at == 0 || !isName(lower[at - 1])) && !isName(lower[at + strlen(w)]))
        return at + strlen(w);
    return std::string::npos;
  };
  std::vector<std::string> maps;
  for (size_t at = 0; (at = word("sequence", at, lower.size())) != std::string::npos;)
  {
    at = lower.find_first_not_of(" \t\r\n", at);
    if (at == std::string::npos || lower[at] != '{')
      continue;
    size_t end = at;
    for (int depth = 0; end < lower.size() && (depth += lower[end] == '{' ? 1 : lower[end] == '}' ? -1 : 0) > 0;)
      end++;
    // "Maps = NAME", or "Maps 'NAME'".
    size_t value = word("maps", at, end);
    if (value != std::string::npos)
      value = lower.find_first_not_of(" \t", value);
    const bool quoted = value < end && lower[value] == '\'';
    if (value < end && (quoted || lower[value] == '='))
    {
      value = quoted ? value + 1 : lower.find_first_not_of(" \t", value + 1);
      const size_t stop = std::min(end, lower.find_first_of(quoted ? "'" : " \t\r\n}", value));
      if (value < stop)
        maps.push_back(text.substr(value, stop - value));
    }
    at = end;
  }
  return maps;
}

// The frame names the renderer makes of an animated map, as many as a sequence holds; a name
// without '#' is the one map. None for a name the renderer makes no frames of (a folder's "*.*",
// too many '#', no range).
static std::vector<std::string> SequenceFrames(const std::string& pattern)
{
  if (pattern.find("*.*") != std::string::npos)
    return {};
  if (pattern.find('#') == std::string::npos)
    return {pattern};
  SSequencePattern seq;
  if (SequenceReadPattern(pattern.c_str(), seq) != SEQ_FRAMES)
    return {};
  std::vector<std::string> frames;
  for (long n = seq.mFirst; n <= seq.mLast && frames.size() < (size_t)MAX_SEQUENCE_FRAMES; n++)
  {
    char name[192];
    SequenceFrameName(seq, n, name, sizeof(name));
    frames.push_back(name);
  }
  return frames;
}

// Warns about every frame of the effector's animated maps that the textures lack: the renderer
// plays the frames before the first missing one without a word, and where the first is missing
// drops the layer, naming no texture.
static void CheckSequences(int category, int file, const std::string& name)
{
  for (const std::string& map : SequenceMaps(EffectorText(category, file, name)))
  {
    const std::vector<std::string> frames = SequenceFrames(map);
    std::vector<std::string> missing;
    for (const std::string& frame : frames)
      if (!TexStandInFound(frame.c_str()))
        missing.push_back("'" + frame + "'");
    if (missing.empty())
      continue;
    std::string list;
    for (const std::string& m : missing)
      list += (list.empty() ? "" : ", ") + m;
    const bool firstMissing = missing[0] == "'" + frames[0] + "'";
    const std::string drops = firstMissing ? " (the renderer drops the layer)"
                                           : " (the renderer plays the frames before the first of them)";
    if (map.find('#') == std::string::npos)
      sWarnings.push_back("sequence map " + list + " in Effector '" + name + "' not found" + drops);
    else
      sWarnings.push_back("animated map '" + map + "' in Effector '" + name + "': " + std::to_string(missing.size()) +
                          " of its " + std::to_string(frames.size()) + " frames not found: " + list + drops);
  }
}

// Compiles every effector of every file of the categories from `first` on, in file order, as a
// general effector, and prints each; with the textures, checks the frames of its animated maps.
static void CompileCategories(CRender3D* renderer, int first, const std::string& hardware, bool textures)
{
  for (int c = first; c < 2; c++)
    for (int f = 0; f < gEf.mnScriptFiles[c]; f++)
    {
      std::vector<std::string> names;
      if (char** list = renderer->mfListEfInFile(gEf.mScriptFileNames[c][f], c))
        for (int i = 0; list[i]; i++)
          names.push_back(list[i]);
      if ((int)names.size() >= MAX_EF_FILES)
        TakeUnlisted(c, f, names);
      for (const std::string& name : names)
      {
        sCompiling = name;
        SEffector* ef = gEf.mfForName(name.c_str(), -1, 0, 0);
        if (ef)
          PrintEffector(ef, gEf.mScriptFileNames[c][f], c ? hardware : "common");
        if (textures)
          CheckSequences(c, f, name);
      }
    }
}

// The script files under `dir` (a folder name ending in '/') as the registry looks for them: every
// ".yes" name that is not a folder, in sorted order, in the folder and the folders under it (each
// entered once, links followed), names that begin with '.' left out. A folder that cannot be
// listed goes into `faults`, and so does a folder named as a script: the registry takes it for a
// folder and reads the scripts in it, which is seldom what its name meant.
static void FindScripts(const std::string& dir, std::set<std::pair<dev_t, ino_t>>& entered,
                        std::vector<std::string>& files, std::vector<std::string>& faults)
{
  DIR* d = opendir(dir.c_str());
  if (!d)
  {
    faults.push_back(dir + ": cannot list the folder (" + strerror(errno) + ")");
    return;
  }
  std::vector<std::string> names;
  while (const dirent* e = readdir(d))
    if (e->d_name[0] != '.')
      names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names)
  {
    const std::string path = dir + name;
    struct stat st;
    const bool script = name.size() > 4 && !strcasecmp(name.c_str() + name.size() - 4, ".yes");
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    {
      if (script)
        faults.push_back(path + ": a folder, not a regular file (the scripts in it are checked)");
      if (entered.insert({st.st_dev, st.st_ino}).second)
        FindScripts(path + "/", entered, files, faults);
    }
    else if (script)
      files.push_back(path);
  }
}

// Why a script is not what its author wrote, or "" when it is whole: the renderer reads nothing
// before ".StartScript", and takes an effector whose braces are never closed (a file cut off) with
// the rest of the file for its body, so that the effector compiles from what is left of it.
static std::string ScriptCut(const char* script)
{
  std::string text = script;
  char* start = strcasestr(&text[0], ".StartScript");
  if (!start)
    return "holds no .StartScript: the renderer reads none of it";
  char* cur = start + strlen(".StartScript");
  std::string effector;
  for (;;)
  {
    ParseSkipChars(&cur, " ");
    ParseSkipComments(&cur);
    if (!*cur || !strncasecmp(cur, ".EndScript", 10))
      return "";
    if (!strncasecmp(cur, ".Effector", 9))
    {
      cur += 9;
      ParseSkipChars(&cur, " ");
      char* close = *cur == '\'' ? strchr(cur + 1, '\'') : nullptr;
      effector = close ? std::string(cur + 1, close) : "";
      if (close)
        cur = close + 1;
      continue;
    }
    if (*cur != '{')
    {
      cur++;
      continue;
    }
    // Braces counted as the renderer's bracket reader counts them, comments and all.
    const char* open = cur;
    for (int depth = 0; *cur && (depth += *cur == '{' ? 1 : *cur == '}' ? -1 : 0) > 0;)
      cur++;
    if (!*cur)
      return "cut off: the braces opened at line " + std::to_string(1 + std::count(text.c_str(), open, '\n')) +
             (effector.empty() ? "" : " for effector '" + effector + "'") + " are never closed";
    cur++;
  }
}

// Why the registry passed over the script `file`. Its kind is asked first: opening a FIFO to read
// it waits for a writer that never comes.
static std::string WhyNotRead(const std::string& file)
{
  struct stat st;
  if (stat(file.c_str(), &st) != 0)
    return strerror(errno);
  if (!S_ISREG(st.st_mode))
    return std::string(ToolFileKind(st.st_mode)) + ", not a regular file";
  const std::string fault = ToolReadFault(file.c_str());
  if (!fault.empty())
    return fault;
  if (st.st_size == 0)
    return "empty";
  if (file.size() + 1 >= (size_t)HOST_MAX_PATH)
    return "its path passes the renderer's " + std::to_string(HOST_MAX_PATH - 1) + " characters";
  return "past the " + std::to_string(MAX_EF_FILES) + " script files the renderer reads";
}

// The scripts of `category` that the registry did not read, or read only in part, each named with
// the reason into `faults`: the registry passes over, without a word, a script it cannot open, an
// empty one, one that is no regular file, and those past its count of files.
static void CheckScriptsRead(int category, std::vector<std::string>& faults)
{
  const std::string dir = gEf.mEfDirs[category];
  std::set<std::string> read;
  for (int f = 0; f < gEf.mnScriptFiles[category]; f++)
  {
    read.insert(gEf.mScriptFileNames[category][f]);
    const std::string cut = ScriptCut(gEf.mScriptTexts[category][f]);
    if (!cut.empty())
      faults.push_back(dir + gEf.mScriptFileNames[category][f] + ": " + cut);
  }
  std::set<std::pair<dev_t, ino_t>> entered;
  std::vector<std::string> files;
  FindScripts(dir, entered, files, faults);
  for (const std::string& file : files)
  {
    if (read.count(file.substr(dir.size())))
      continue;
    faults.push_back(file + ": not checked (" + WhyNotRead(file) + ")");
  }
}

// A plug-in whose hardware scripts are checked: its back-end kind and its folder's name.
struct SPlugInKind
{
  int mnBackEndKind;
  const char* mName;
};

int main(int argc, char** argv)
{
  ToolStart();
  const char* hwLevel = nullptr;
  const char* textures = nullptr;
  std::vector<const char*> dirs;
  static const char kUsage[] =
      "usage: yeffect [--hw GF2|GF3] [--textures DIR] EFFECTORDIR [HARDWAREDIR]\n"
      "  --hw         the hardware level, a GeForce 2 or 3 (-hw too): HARDWAREDIR's scripts of\n"
      "               that level are checked, for each plug-in (OpenGL/LEVEL/, Direct3D/LEVEL/)\n"
      "  --textures   the images of the scripts' textures, whose sizes are then checked\n"
      "               (-textures too); without it every texture counts as found\n"
      "  HARDWAREDIR  the hardware effector scripts (as data/EffectorsHW): a folder for each\n"
      "               plug-in, OpenGL/ and Direct3D/, each with a folder for each level\n";
  static const char kTool[] = "yeffect";
  if (ToolAsksHelp(argc, argv))
    return ToolHelp(kTool, kUsage);
  // Each option with one dash or two, as the other tools take theirs.
  auto is = [](const char* arg, const char* name) {
    return !strcmp(arg, name) || (arg[0] == '-' && !strcmp(arg + 1, name));
  };
  for (int i = 1; i < argc; i++)
  {
    const bool valued = is(argv[i], "-hw") || is(argv[i], "-textures");
    if (valued && (i + 1 >= argc || ToolIsOption(argv[i + 1])))
      return ToolWrongArgument(kTool, kUsage,
                               std::string(argv[i]) + (is(argv[i], "-hw") ? ": wants GF2 or GF3" : ": wants a folder"));
    if (is(argv[i], "-hw"))
      hwLevel = argv[++i];
    else if (is(argv[i], "-textures"))
    {
      textures = argv[++i];
      if (int wrong = ToolCheckPath(kTool, kUsage, argv[i - 1], textures))
        return wrong;
    }
    else if (ToolIsOption(argv[i]) || dirs.size() == 2)
      return ToolWrongArgument(kTool, kUsage, ToolUnexpected(argv[i]));
    else if (int wrong = ToolCheckPath(kTool, kUsage, dirs.empty() ? "EFFECTORDIR" : "HARDWAREDIR", argv[i]))
      return wrong;
    else
      dirs.push_back(argv[i]);
  }
  if (hwLevel && strcmp(hwLevel, "GF2") && strcmp(hwLevel, "GF3"))
    return ToolWrongArgument(kTool, kUsage, std::string("unknown hardware profile '") + hwLevel + "'");
  if (dirs.empty())
    return ToolWrongArgument(kTool, kUsage, "no EFFECTORDIR given");
  // A level without scripts, or scripts without a level, would check nothing of the hardware.
  if (hwLevel && dirs.size() < 2)
    return ToolWrongArgument(kTool, kUsage, std::string("--hw ") + hwLevel + ": wants a HARDWAREDIR to check");
  if (!hwLevel && dirs.size() == 2)
    return ToolWrongArgument(kTool, kUsage, std::string("'") + dirs[1] + "': a HARDWAREDIR wants --hw GF2 or GF3");

  // A directory that is not there is a failed run, not an empty one.
  for (const char* d : dirs)
  {
    const std::string why = ToolFolderFault(d);
    if (!why.empty())
    {
      fprintf(stderr, "yeffect: no directory '%s' (%s)\n", d, why.c_str());
      return 1;
    }
  }
  const std::string texturesFault = textures ? ToolFolderFault(textures) : "";
  if (!texturesFault.empty())
  {
    fprintf(stderr, "yeffect: no texture directory '%s' (%s)\n", textures, texturesFault.c_str());
    return 1;
  }

  SHostDirectories hostDirs;
  hostDirs.mEffectors = dirs[0];
  hostDirs.mEffectorsHW = dirs.size() > 1 ? dirs[1] : "";
  hostDirs.mTextures = textures ? textures : "";
  CHostStandIn host(hostDirs);
  host.mServices.pfnMaterialForName = MaterialForName;
  host.mServices.pfnSoundForName = SoundForName;
  CRender3D* renderer = PackageRenderConstructor(0, 0, &host.mServices);
  if (!renderer)
    return 1;
  delete renderer;
  renderer = TexStandInRenderer();
  if (!renderer)
    return 1;
  if (!textures)
    gpfnTexImageSize = AnyTexture;
  TexStandInLoadDefaults();
  if (hwLevel)
  {
    renderer->mFeatures |= !strcmp(hwLevel, "GF2") ? RFT_HW_GF2 : RFT_HW_GF3;
    r_UseHWEffectors.mIntValue = 1;
  }
  gpfnUnknownColorName = UnknownColor;

  // One registry for each plug-in whose hardware scripts are checked: the common scripts and
  // their messages come with the first; the next ones add their hardware scripts and the messages
  // the first did not give.
  const std::vector<SPlugInKind> kinds =
      hwLevel ? std::vector<SPlugInKind>{{4, "OpenGL"}, {3, "Direct3D"}} : std::vector<SPlugInKind>{{4, nullptr}};
  std::vector<std::string> firstMessages, unchecked;
  int failures = 0, hardwareFiles = 0;
  for (size_t k = 0; k < kinds.size(); k++)
  {
    const SPlugInKind& kind = kinds[k];
    const std::string label = kind.mName ? std::string("hardware, ") + kind.mName + " " + hwLevel : "hardware";
    gnBackEndKind = kind.mnBackEndKind;
    SShaderCheck shaders;
    shaders.mnBackEndKind = kind.mnBackEndKind;
    shaders.mbTextureShaders = hwLevel && !strcmp(hwLevel, "GF3");
    HWShaderCheckBegin(&shaders);
    const size_t from = host.mConsole.Count();
    gEf.mfInit();
    if (k == 0 && !gEf.mnScriptFiles[0])
    {
      fprintf(stderr, "yeffect: no effector scripts in '%s'\n", dirs[0]);
      failures++;
    }
    if (kind.mName && !gEf.mnScriptFiles[1])
      sNotes.push_back(std::string("no ") + kind.mName + " hardware scripts in '" + gEf.mEfDirs[1] + "'");
    // What the registry did not read is not checked: each such script fails the run.
    if (k == 0)
      CheckScriptsRead(0, unchecked);
    std::error_code ec;
    if (kind.mName && std::filesystem::exists(gEf.mEfDirs[1], ec))
      CheckScriptsRead(1, unchecked);
    hardwareFiles += gEf.mnScriptFiles[1];
    CompileCategories(renderer, k == 0 ? 0 : 1, label, textures != nullptr);
    HWShaderCheckEnd();

    if (kind.mName && !shaders.mReport.empty())
    {
      printf("Shaders (%s %s, as the plug-in compiles them):\n", kind.mName, hwLevel);
      for (const std::string& line : shaders.mReport)
        printf("  %s\n", line.c_str());
    }
    for (const std::string& p : shaders.mProblems)
      sWarnings.push_back(std::string(kind.mName) + " " + hwLevel + ": " + p);

    // The messages, level 4's progress left out; each one the first registry gave is given once.
    std::vector<std::string> repeats = firstMessages;
    for (const SConsoleMessage& m : host.mConsole.MessagesSince(from))
    {
      if (m.mKind == SConsoleMessage::Level && m.mLevel == 4)
        continue;
      failures += m.IsWarning() || m.IsError();
      if (k == 0)
        firstMessages.push_back(m.mText);
      else
      {
        auto repeat = std::find(repeats.begin(), repeats.end(), m.mText);
        if (repeat != repeats.end())
        {
          repeats.erase(repeat);
          continue;
        }
      }
      m.Print(stdout, stderr);
    }
    EffectorShutdown();
  }

  // Our own warnings (after what went before on stdout) and notes. A common effector that every
  // registry compiles again draws its warning again: each is given once.
  if (!sWarnings.empty())
    fflush(stdout);
  std::set<std::string> warned;
  for (const std::string& w : sWarnings)
    if (warned.insert(w).second)
      fprintf(stderr, "warning: %s\n", w.c_str());
  gpfnUnknownColorName = nullptr;
  for (const std::string& n : sNotes)
    printf("note: %s\n", n.c_str());
  // A warning or an error of the compiler, or one of ours, fails the run; so does a folder
  // without scripts, which checks nothing.
  failures += (int)warned.size();
  for (const std::string& u : unchecked)
    fprintf(stderr, "yeffect: %s\n", u.c_str());
  failures += (int)unchecked.size();
  if (hwLevel && !hardwareFiles)
  {
    fprintf(stderr, "yeffect: no hardware effector scripts of level %s in '%s' (OpenGL/%s/ or Direct3D/%s/)\n",
            hwLevel, dirs[1], hwLevel, hwLevel);
    failures++;
  }

  TexStandInFreeAll();
  delete renderer;
  gpRender = nullptr;
  for (SHostMaterial* m : sMaterials)
    delete m;
  return ToolFinish(kTool, failures ? 1 : 0);
}
