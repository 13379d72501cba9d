// World surfaces become render elements while the world loads; once all lumps are in, the
// surfaces are grouped by effector name and given their effectors.
#include <cstring>

#include "Platform/Win32/CRuntime.h"
#include "RenderDll/Common/CVars.h"
#include "RenderDll/Common/Effectors/Effector.h"
#include "RenderDll/Common/Models/Curve.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/Models/WorldLumps.h"
#include "RenderDll/Common/RendElements/WorldElements.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/View/RenderView.h"

SEffector* gpLightningEffector;

// The closing figures of the surface pass.
static struct
{
  int mnFaces, mnCurves, mnMeshes, mnEffects;
  int mnEffectorsBefore;   // ordinary effector ids in use when the surfaces began
  bool mbSkyEffectorMade;  // the sky's effector was made for this world, not an earlier one
} sLoad;

// Groups past this many are reported; the table grows anyway so that every surface gets its
// effector.
static const int MAX_MAP_EFFECTORS = 1024;

// Texture size that world coordinates are scaled by when an effector names no texture.
static const int DEFAULT_TEXTURE_SIZE = 64;

// Texinfo flag of the sky's surfaces.
static const int TI_SKY = 4;

static int SurfaceLightmap(const CModelBsp* world, const SSurface* s)
{
  return (!world->mnLightmaps || r_FullBright.mIntValue) ? -2 : s->mnLightmap;
}

template <class T>
static T* AllocArray(int count, const char* tag)
{
  return count > 0 ? (T*)RendAlloc(RendArrayBytes((size_t)count, sizeof(T)), tag) : nullptr;
}

// Copies one geometry range: indices as they are (the loader checked them), vertices with their
// coordinates and colour bytes. False when out of memory.
static bool CopyGeometry(const SSurfaceGeometry& g, int firstVert, int numVerts, int firstIndex,
                         int numIndices, SWorldElementVertex** verts, int** indices, float** normals)
{
  *verts = AllocArray<SWorldElementVertex>(numVerts, "CModelBsp::mfLoadSurfaces");
  *indices = AllocArray<int>(numIndices, "CModelBsp::mfLoadSurfaces");
  if (normals)
    *normals = AllocArray<float>(numVerts * 3, "CModelBsp::mfLoadSurfaces");
  if ((numVerts && !*verts) || (numIndices && !*indices) || (normals && numVerts && !*normals))
    return false;
  for (int i = 0; i < numIndices; i++)
    (*indices)[i] = LE32(g.mpIndices + ((size_t)firstIndex + i) * 4);
  for (int i = 0; i < numVerts; i++)
  {
    const SVertexFile& in = g.mpVerts[firstVert + i];
    SWorldElementVertex& out = (*verts)[i];
    for (int k = 0; k < 3; k++)
      out.mPos[k] = LEFloat(&in.pos[k]);
    for (int k = 0; k < 2; k++)
    {
      out.mSt[k] = LEFloat(&in.st[k]);
      out.mLmSt[k] = normals ? 0.0f : LEFloat(&in.lightmap[k]);
    }
    memcpy(out.mColor, in.color, 4);
    if (normals)
      for (int k = 0; k < 3; k++)
        (*normals)[i * 3 + k] = LEFloat(&in.normal[k]);
  }
  return true;
}

// A planar face. Null when the face is dropped (a fog-only effector's face with fog off) or out
// of memory.
static CRendElement* MakeFace(CModelBsp* world, SSurface* s, const SSurfaceGeometry& g)
{
  const SSurfaceFile& rec = *g.mpRecord;
  CREFace* face = RendNewTagged<CREFace>("new CREFace");
  if (!face)
    return nullptr;
  face->mpSurface = s;
  for (int k = 0; k < 3; k++)
    face->mPlane.mNormal[k] = LEFloat(&rec.normal[k]);

  // The second geometry is tessellated for fog; it is chosen unless the fog is drawn untessellated.
  int range[4] = {LE32(&rec.firstVert), LE32(&rec.numVerts), LE32(&rec.firstIndex),
                  LE32(&rec.numIndexes)};
  if (LE32(&rec.numIndexes2))
  {
    s->mpEffector = gpRender ? gpRender->mfEfForName(s->mpTexInfo->mName, SurfaceLightmap(world, s),
                                                     1, s->mpTexInfo->mFlags)
                             : nullptr;
    const bool fogVolume = LE32(&rec.fog) != -1;
    const SEffector* ef = s->mpEffector;
    if (!fogVolume || (s->mFogIndex && !r_NoFog.mIntValue))
    {
      const bool untessellated =
        r_FogNoTess.mIntValue && fogVolume && !(ef && (ef->mFlags2 & EF2_TESSSIZE));
      if (!untessellated)
      {
        range[0] = LE32(&rec.firstVert2);
        range[1] = LE32(&rec.numVerts2);
        range[2] = LE32(&rec.firstIndex2);
        range[3] = LE32(&rec.numIndexes2);
      }
    }
    else if (r_NoFog.mIntValue && fogVolume && ef && (ef->mFlags & EF_FOGONLY))
    {
      RendElementDelete(face);
      return nullptr;
    }
  }
  if (!CopyGeometry(g, range[0], range[1], range[2], range[3], &face->mpVerts, &face->mpIndices,
                    nullptr))
  {
    RendElementDelete(face);
    return nullptr;
  }
  face->mnVerts = range[1];
  face->mnIndices = range[3];
  face->mPlane.mDist = face->mnVerts ? VecDot(face->mPlane.mNormal, face->mpVerts[0].mPos) : 0.0f;
  face->mPlane.mType = (unsigned char)PlaneAxialType(face->mPlane.mNormal);
  PlaneSignMask(&face->mPlane);
  face->mFaceValue = LE32(&rec.patchWidth);
  sLoad.mnFaces++;
  return face;
}

static CRendElement* MakeTriMesh(const SSurfaceGeometry& g)
{
  const SSurfaceFile& rec = *g.mpRecord;
  CRETriMesh* mesh = RendNewTagged<CRETriMesh>("new CRETriMesh");
  if (!mesh)
    return nullptr;
  mesh->mRadius = LEFloat(&rec.normal[0]);
  for (int k = 0; k < 3; k++)
  {
    mesh->mCentre[k] = LEFloat(&rec.vecA[k]);
    mesh->mMins[k] = LEFloat(&rec.vecB[k]);
    mesh->mMaxs[k] = LEFloat(&rec.vecC[k]);
  }
  const int numVerts = LE32(&rec.numVerts), numIndices = LE32(&rec.numIndexes);
  if (!CopyGeometry(g, LE32(&rec.firstVert), numVerts, LE32(&rec.firstIndex), numIndices,
                    &mesh->mpVerts, &mesh->mpIndices, &mesh->mpNormals))
  {
    RendElementDelete(mesh);
    return nullptr;
  }
  mesh->mnVerts = numVerts;
  mesh->mnIndices = numIndices;
  sLoad.mnMeshes++;
  return mesh;
}

// A world effect: the object its effector's client effect makes for the surface.
static CRendElement* MakeWorldEffect(SSurface* s, const SSurfaceGeometry& g)
{
  SEffector* ef = gpRender ? gpRender->mfEfForName(s->mpTexInfo->mName, -1, 2, 0) : nullptr;
  if (!ef || !ef->mpClientEffect)
  {
    gpConsole->LevelPrintf(3, "World effect '%s' hasn't ClientEffect stage (ignoring)\n",
                           s->mpTexInfo->mName);
    return nullptr;
  }
  s->mpEffector = ef;
  sLoad.mnEffects++;
  return ef->mpClientEffect->mfCreateObject(ef, s, (void*)g.mpRecord);
}

void CModelBsp::mfBeginSurfaceElements()
{
  sLoad = {};
  sLoad.mnEffectorsBefore = gEf.mnEffectors;
  gEf.gpCurSkyZone = nullptr;
}

void CModelBsp::mfCreateSurfaceElement(SSurface* surface, const SSurfaceGeometry& geometry)
{
  switch (geometry.mType)
  {
    case SURF_FACE: surface->mpRE = MakeFace(this, surface, geometry); break;
    case SURF_PATCH:
    {
      const SSurfaceFile& rec = *geometry.mpRecord;
      if ((int64_t)LE32(&rec.patchWidth) * LE32(&rec.patchHeight) != LE32(&rec.numVerts))
        gpConsole->ErrorPrintf("Bad Curve patch definition");
      surface->mpRE = CurvePatchCreate(surface, geometry);
      if (surface->mpRE)
        sLoad.mnCurves++;
      break;
    }
    case SURF_TRIMESH: surface->mpRE = MakeTriMesh(geometry); break;
    case SURF_WORLDEFFECT: surface->mpRE = MakeWorldEffect(surface, geometry); break;
    default: gpConsole->ErrorPrintf("Unknown DrawElement type %d\n", geometry.mType); break;
  }
  // Every surface has an element: the empty one stands for no geometry.
  if (!surface->mpRE)
    surface->mpRE = RendNewTagged<CRendElement>("new CRendElement");
}

void CModelBsp::mfEndSurfaceElements()
{
  gpConsole->LevelPrintf(5, "\n  %d Faces loaded\n", sLoad.mnFaces);
  gpConsole->LevelPrintf(5, "  %d Curve patches loaded\n", sLoad.mnCurves);
  gpConsole->LevelPrintf(5, "  %d World models loaded\n", sLoad.mnMeshes);
  gpConsole->LevelPrintf(5, "  %d World effects loaded\n", sLoad.mnEffects);
}

void CModelBsp::mfFreeSurfaceElements()
{
  // A world effect's element belongs to its effector (flag 4); the surface owns only its object.
  for (int i = 0; i < mnSurfaces && i < mSurfaces.Num(); i++)
  {
    SSurface& s = mSurfaces[i];
    // A shared element belongs to its effector, which outlives the world.
    if (s.mpRE && !(s.mpRE->mFlags & RE_FLAG_SHARED))
      RendElementDelete(s.mpRE);
    s.mpRE = nullptr;
    RendDelete(s.mpObject);
    s.mpObject = nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// World effectors.

// Surfaces grouped by texinfo name without case: each group lists its surfaces from the last.
struct SSurfaceGroup
{
  const char* mName;
  SSurface* mpHead;
  int mnNextInBucket;    // next group of the same name bucket, -1 none
};

static const int GROUP_BUCKETS = 8192;   // the range of EfNameBucket

// The sky's surfaces: the first one's effector becomes the sky effector when it sets a sky box;
// then all of them draw nothing of their own. Returns false when the surface takes no further
// part.
static bool TakeSkySurface(SSurface* s)
{
  if (!(s->mpTexInfo->mFlags & TI_SKY))
    return true;
  if (!gpSkyEffector && gpRender)
  {
    const char* name = s->mpTexInfo->mName;
    // One loaded already, by an earlier world, is the one the look-up returns.
    const bool earlier = gEf.mfFind(name, -1, 1) != nullptr;
    gpSkyEffector = gpRender->mfEfForName(name, -1, 1, 0);
    sLoad.mbSkyEffectorMade = !earlier;
    // An earlier world's sky effector set the sky up for that world: compiled again, it sets it
    // up for this one.
    if (earlier && gpSkyEffector && !gEf.mSkyBox[0])
      gEf.mfRecompile(gpSkyEffector);
  }
  if (gEf.mSkyBox[0])
  {
    s->mpTexInfo->mpEffector = gpSkyEffector;
    s->mpEffector = nullptr;
    RendElementDelete(s->mpRE);
    s->mpRE = nullptr;
    return false;
  }
  // An effector without a sky box makes an ordinary surface of it. One made for this world goes
  // again; an earlier world's surfaces may draw with one made for them.
  s->mpTexInfo->mFlags &= ~TI_SKY;
  if (gpSkyEffector && gpRender && sLoad.mbSkyEffectorMade)
    gpRender->mfFreeEf(gpSkyEffector);
  gpSkyEffector = nullptr;
  return true;
}

// The group of the surface's name, opened when new; -1 when out of memory.
static int GroupFor(TArray<SSurfaceGroup>& groups, TArray<int>& buckets, const char* name,
                    bool* reported)
{
  const int bucket = EfNameBucket(name) & (GROUP_BUCKETS - 1);
  for (int g = buckets[bucket]; g >= 0; g = groups[g].mnNextInBucket)
    if (!_stricmp(groups[g].mName, name))
      return g;
  if (groups.Num() >= MAX_MAP_EFFECTORS && !*reported)
  {
    gpConsole->ErrorPrintf("MAX_MAP_EFFECTORS");
    *reported = true;
  }
  const int g = groups.Num();
  if (!groups.Grow(1))
    return -1;
  groups[g] = {name, nullptr, buckets[bucket]};
  buckets[bucket] = g;
  return g;
}

// Divides the texture coordinates of a face's vertices, or of a curve's grid, by the size of its
// effector's texture.
static void ScaleTexCoords(SSurface* s)
{
  if ((s->mFlags & 1) || !s->mpRE || (s->mpRE->mType != RE_FACE && s->mpRE->mType != RE_CURVE))
    return;
  int width = DEFAULT_TEXTURE_SIZE, height = DEFAULT_TEXTURE_SIZE;
  EffectorFontTextureSize(s->mpEffector, &width, &height);
  if (width <= 0 || height <= 0)
    width = height = DEFAULT_TEXTURE_SIZE;
  auto scale = [&](float* st) {
    st[0] /= (float)width;
    st[1] /= (float)height;
  };
  if (s->mpRE->mType == RE_CURVE)
  {
    CRECurve* curve = (CRECurve*)s->mpRE;
    for (int i = 0; i < curve->mnWidth * curve->mnHeight; i++)
      scale(curve->mpVerts[i].mSt);
    return;
  }
  CREFace* face = (CREFace*)s->mpRE;
  for (int i = 0; i < face->mnVerts; i++)
    scale(face->mpVerts[i].mSt);
}

// Gives the group's surfaces their effector and what depends on it.
static void PrepareGroup(SSurface* head)
{
  for (SSurface* s = head; s; s = s->mpNextInGroup)
  {
    if (!s->mpEffector && gpRender)
      s->mpEffector = gpRender->mfEfForName(s->mpTexInfo->mName, s->mnLightmap, 1,
                                            s->mpTexInfo->mFlags);
    s->mpTexInfo->mpEffector = s->mpEffector;
    SEffector* ef = s->mpEffector;
    if (!ef)
      continue;
    // The sun its effector names, also when an earlier world, a model or the host's ask compiled
    // it (or the face's load did, before the world's sky and sun were cleared).
    EfTakeCurFlare(ef);
    // The sky is drawn by the back-end's sky pass, not surface by surface.
    if (ef->mFlags & EF_SKY)
    {
      s->mpEffector = nullptr;
      continue;
    }
    if (!(ef->mFlags & EF_USESLIGHTMAP))
    {
      s->mnLightStyles = 0;
      s->mpLightStyles = nullptr;
    }
    ScaleTexCoords(s);
  }
}

// Each leaf lists the elements of its surfaces that ask for it (flag 2).
static void ListMarkedElements(CModelBsp* world)
{
  for (int l = 0; l < world->mnLeafs; l++)
  {
    SBspLeaf& leaf = world->mLeafs[l];
    RendDelete(leaf.mpMarked);
    leaf.mpMarked = nullptr;
    leaf.mnMarked = 0;
    int count = 0;
    for (int i = 0; i < leaf.mnLeafFaces; i++)
    {
      SSurface* s = leaf.mpFirstLeafFace[i];
      if (s && s->mpRE && (s->mpRE->mFlags & 2))
        count++;
    }
    if (!count || !(leaf.mpMarked = AllocArray<CRendElement*>(count, "CModelBsp::mfPrepareWorld")))
      continue;
    for (int i = 0; i < leaf.mnLeafFaces; i++)
    {
      SSurface* s = leaf.mpFirstLeafFace[i];
      if (!s || !s->mpRE || !(s->mpRE->mFlags & 2))
        continue;
      s->mpRE->mDLightMask = -1;
      s->mpRE->mDLightFrame = -1;
      leaf.mpMarked[leaf.mnMarked++] = s->mpRE;
    }
  }
}

// The leaves' world effects: the surfaces whose elements made them an object to stand at.
static void ListWorldEffectLeaves(CModelBsp* world)
{
  world->mWorldEffectLeaves.Free();
  for (int l = 0; l < world->mnLeafs; l++)
  {
    SBspLeaf& leaf = world->mLeafs[l];
    for (int i = 0; i < leaf.mnLeafFaces; i++)
    {
      SSurface* s = leaf.mpFirstLeafFace[i];
      if (s && s->mpObject && s->mpRE)
        world->mWorldEffectLeaves.AddElem({&leaf, s});
    }
  }
}

// Liquid brushes take the sound environment of their first side's effector.
static void BrushSoundEnvironments(CModelBsp* world)
{
  for (int b = 0; b < world->mnBrushes; b++)
  {
    SBspBrush& brush = world->mBrushes[b];
    if (!(brush.mContents & 0x40000) || brush.mnSides < 1)
      continue;
    SBspTexInfo* ti = world->mBrushSides[brush.mnFirstSide].mpTexInfo;
    brush.mSndEnvironment = 0;
    if (!ti)
      continue;
    if (ti->mpEffector)
    {
      brush.mSndEnvironment = ti->mpEffector->mSndEnvironment;
      continue;
    }
    // An effector loaded already (the world's surfaces of that name under another texinfo, a
    // model's, the host's) stays for whoever holds it: only one made here for the brush goes.
    SEffector* held = gEf.mfFind(ti->mName, -1, 1);
    SEffector* ef = held ? held : gpRender ? gpRender->mfEfForName(ti->mName, -1, 1, 0) : nullptr;
    if (!ef)
      continue;
    brush.mSndEnvironment = ef->mSndEnvironment;
    if (ef != held && ef != gpDefaultEffector && !(ef->mFlags & EF_AUTOMATIC))
      gpRender->mfFreeEf(ef);
  }
}

void ClearWorldSky()
{
  // The blocks are the world's from here: no earlier writer's going puts them back.
  EfGlobalBlocksSettled();
  gEf.mSkyBox[0] = nullptr;
  gpSkyEffector = nullptr;
  gEf.mSkyBorderColor = SColorF(1, 1, 1, 1);
  gEf.mLightning.mMap[0] = 0;
  gpLightningEffector = nullptr;
  // The sun too: a world takes the one its own effectors name (its sky, a surface's), not one
  // that an effector compiled before it (a sky of another world the host asked for) left standing.
  gCurFlare = nullptr;
}

void CModelBsp::mfPrepareWorld()
{
  RGUARD("CModelBsp::mfPrepareWorld")
  {
    gpConsole->LevelPrintf(5, "\n  Creating World Effectors (%i elements)...\n", mnSurfaces);
    ClearWorldSky();

    // Sky surfaces, lightmap numbers and the groups by name.
    TArray<SSurfaceGroup> groups;
    TArray<int> buckets;
    if (!buckets.Grow(GROUP_BUCKETS))
      return;
    for (int b = 0; b < GROUP_BUCKETS; b++)
      buckets[b] = -1;
    bool reported = false;
    for (int i = 0; i < mnSurfaces; i++)
    {
      SSurface* s = &mSurfaces[i];
      s->mpNextInGroup = nullptr;
      if (!TakeSkySurface(s))
        continue;
      s->mnLightmap = SurfaceLightmap(this, s);
      const int g = GroupFor(groups, buckets, s->mpTexInfo->mName, &reported);
      if (g < 0)
        continue;
      s->mpNextInGroup = groups[g].mpHead;
      groups[g].mpHead = s;
    }

    // Effectors, styles and texture scales group by group.
    for (int g = 0; g < groups.Num(); g++)
      PrepareGroup(groups[g].mpHead);
    groups.Free();
    buckets.Free();

    // The lightning strikes only a world that has a sky.
    if (gEf.mSkyBox[0] && gEf.mLightning.mMap[0] && gpRender)
    {
      gpLightningEffector = gpRender->mfEfForName(gEf.mLightning.mMap, -1, 1, 0);
      EfTakeCurFlare(gpLightningEffector);
    }

    ListMarkedElements(this);
    ListWorldEffectLeaves(this);
    BrushSoundEnvironments(this);
    gpConsole->LevelPrintf(5, "  Created %d Effectors!\n\n", gEf.mnEffectors - sLoad.mnEffectorsBefore);

    mpSkyEffector = gpSkyEffector;
    mpLightningEffector = gpLightningEffector;
    mpSkyZone = gEf.gpCurSkyZone;
    mpCurFlare = gCurFlare;

    // What the world draws through stays for it, whatever the host frees.
    for (int i = 0; i < mnTexInfos && i < mTexInfos.Num(); i++)
      mEffectorHolds.Take(mTexInfos[i].mpEffector);
    for (int i = 0; i < mnSurfaces; i++)
      mEffectorHolds.Take(mSurfaces[i].mpEffector);
    mEffectorHolds.Take(mpSkyEffector);
    mEffectorHolds.Take(mpLightningEffector);
  }
  RUNGUARD;
}

void CModelBsp::mfMakeCurrent()
{
  RGUARD("CModelBsp::mfMakeCurrent")
  {
    if (gpWorld == this)
      return;
    WorldBecomesCurrent(this);
    mfSetUpSkyAndSun();
    gEf.gpCurSkyZone = mpSkyZone;
    // The lightmap pages hold the last loaded world's light.
    if (!gbNoGraphics)
      mfUploadLight();
  }
  RUNGUARD;
}

void CModelBsp::mfSetUpSkyAndSun()
{
  // The sky's effector compiled again sets the registry's sky up as it did at the load.
  ClearWorldSky();
  if (mpSkyEffector)
    gEf.mfRecompile(mpSkyEffector);
  gpSkyEffector = mpSkyEffector;
  gpLightningEffector = mpLightningEffector;
  gCurFlare = mpCurFlare;
}

void CModelBsp::mfMakeVertBuffers()
{
  if (gbNoGraphics)
    return;
  for (int i = 0; i < mnSurfaces; i++)
  {
    SSurface& s = mSurfaces[i];
    if (!s.mpRE || s.mpRE->mType != RE_FACE || !s.mpEffector)
      continue;
    if (!s.mpEffector->mDeforms.Num() || !(s.mpEffector->mFlags & EF_NODEFORMEDGES))
      continue;
    CREFace* face = (CREFace*)s.mpRE;
    if (face->mpVertBuffer || face->mbShared)
      continue;
    face->mpVertBuffer = AllocArray<uint32_t>(face->mnVerts, "CModelBsp::mfPostLoad");
    if (face->mpVertBuffer)
      memset(face->mpVertBuffer, 0, sizeof(uint32_t) * (size_t)face->mnVerts);
  }
}
