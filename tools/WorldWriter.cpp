#include "tools/WorldWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <filesystem>

#include "tools/FileOutput.h"
#include "tools/ImageWriter.h"
#include "tools/PackWriter.h"
#include "tools/TerrainWriter.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the writer stores records as they are");

template <class T>
static void Append(std::vector<uint8_t>& out, const std::vector<T>& records)
{
  size_t at = out.size();
  out.resize(at + records.size() * sizeof(T));
  if (!records.empty())
    memcpy(out.data() + at, records.data(), records.size() * sizeof(T));
}

// The texinfo flag of a surface that opens on the sky.
static const int kSkyFlag = 0x4;

static void AppendInt(std::vector<uint8_t>& out, int32_t v)
{
  uint8_t b[4];
  memcpy(b, &v, 4);
  out.insert(out.end(), b, b + 4);
}

int CWorldWriter::TexInfo(const std::string& name, int flags)
{
  for (size_t i = 0; i < mTexInfos.size(); i++)
    if (mTexInfos[i].name == name.substr(0, 63) && mTexInfos[i].flags == flags)
      return (int)i;
  STexInfoFile51 t{};
  // World-space texture axes: s along x and y, t along z, 64 units a repeat.
  t.vecs[0][0] = 1.0f;
  t.vecs[0][1] = 1.0f;
  t.vecs[1][2] = -1.0f;
  t.flags = flags;
  strncpy(t.name, name.c_str(), sizeof(t.name) - 1);
  mTexInfos.push_back(t);
  return (int)mTexInfos.size() - 1;
}

int CWorldWriter::Plane(float nx, float ny, float nz, float dist)
{
  SPlaneFile p{{nx, ny, nz}, dist, 3};
  for (int k = 0; k < 3; k++)
    if (p.normal[k] == 1.0f)
    {
      p.type = k;
      break;
    }
  mPlanes.push_back(p);
  return (int)mPlanes.size() - 1;
}

int CWorldWriter::Brush(const float mins[3], const float maxs[3], int contents, int texinfo)
{
  SBrushFile b{(int32_t)mSides.size(), 6, contents};
  for (int k = 0; k < 3; k++)
  {
    float n[3] = {0, 0, 0};
    n[k] = -1;
    mSides.push_back({Plane(n[0], n[1], n[2], -mins[k]), texinfo});
    n[k] = 1;
    mSides.push_back({Plane(n[0], n[1], n[2], maxs[k]), texinfo});
  }
  mBrushes.push_back(b);
  return (int)mBrushes.size() - 1;
}

int CWorldWriter::LightmapPage(const std::vector<uint8_t>& rgb)
{
  std::vector<uint8_t> page(rgb);
  page.resize(LIGHTMAP_FILE_BYTES);
  mLightmaps.insert(mLightmaps.end(), page.begin(), page.end());
  return NumLightmaps() - 1;
}

int CWorldWriter::LightStyle(int style, int w, int h, const std::vector<uint8_t>& rgb, int x,
                            int y)
{
  SLightStyleFile s{style, x, y, w, h, (int32_t)mStyleData.size()};
  std::vector<uint8_t> texels(rgb);
  texels.resize((size_t)w * h * 3);
  mStyleData.insert(mStyleData.end(), texels.begin(), texels.end());
  mStyles.push_back(s);
  return (int)mStyles.size() - 1;
}

int CWorldWriter::Fog(const std::string& effector, int brush)
{
  SFogFile f{};
  strncpy(f.effector, effector.c_str(), sizeof(f.effector) - 1);
  f.brush = brush;
  mFogs.push_back(f);
  return (int)mFogs.size() - 1;
}

int CWorldWriter::AddSurface(SSurfaceFile rec, const std::vector<SWorldVertex>& verts,
                             const std::vector<int>& indices)
{
  rec.firstVert = (int32_t)mVerts.size();
  rec.numVerts = (int32_t)verts.size();
  rec.firstIndex = (int32_t)mIndices.size();
  rec.numIndexes = (int32_t)indices.size();
  for (const SWorldVertex& v : verts)
  {
    SVertexFile f;
    memcpy(&f, &v, sizeof(f));
    mVerts.push_back(f);
  }
  mIndices.insert(mIndices.end(), indices.begin(), indices.end());
  mSurfaces.push_back(rec);
  return (int)mSurfaces.size() - 1;
}

int CWorldWriter::Face(int texinfo, const std::vector<SWorldVertex>& verts,
                       const std::vector<int>& indices, int plane, int lightmap, int fog,
                       int firstStyle, int numStyles)
{
  SSurfaceFile rec{};
  rec.texinfo = texinfo;
  rec.fog = fog;
  rec.type = SURF_FACE;
  rec.lightmap = lightmap;
  rec.plane = plane;
  rec.firstStyle = firstStyle;
  rec.numStyles = numStyles;
  if (plane >= 0 && plane < (int)mPlanes.size())
    memcpy(rec.normal, mPlanes[plane].normal, sizeof(rec.normal));
  return AddSurface(rec, verts, indices);
}

// The box around the vertices; zero for none.
static void BoundsOf(const std::vector<SWorldVertex>& verts, float mins[3], float maxs[3])
{
  for (int k = 0; k < 3; k++)
  {
    mins[k] = maxs[k] = verts.empty() ? 0 : verts[0].mPos[k];
    for (const SWorldVertex& v : verts)
    {
      mins[k] = std::min(mins[k], v.mPos[k]);
      maxs[k] = std::max(maxs[k], v.mPos[k]);
    }
  }
}

int CWorldWriter::Patch(int texinfo, int width, int height, const std::vector<SWorldVertex>& points,
                        int lightmap, int fog)
{
  SSurfaceFile rec{};
  rec.texinfo = texinfo;
  rec.fog = fog;
  rec.type = SURF_PATCH;
  rec.lightmap = lightmap;
  rec.plane = -1;
  rec.patchWidth = width;
  rec.patchHeight = height;
  BoundsOf(points, rec.vecB, rec.vecC);
  return AddSurface(rec, points, {});
}

int CWorldWriter::TriMesh(int texinfo, const std::vector<SWorldVertex>& verts,
                          const std::vector<int>& indices, int fog)
{
  SSurfaceFile rec{};
  rec.texinfo = texinfo;
  rec.fog = fog;
  rec.type = SURF_TRIMESH;
  rec.lightmap = -1;
  rec.plane = -1;
  BoundsOf(verts, rec.vecB, rec.vecC);
  float r2 = 0;
  for (int k = 0; k < 3; k++)
  {
    rec.vecA[k] = (rec.vecB[k] + rec.vecC[k]) / 2;
    r2 += (rec.vecC[k] - rec.vecA[k]) * (rec.vecC[k] - rec.vecA[k]);
  }
  rec.normal[0] = sqrtf(r2);  // the sphere radius
  return AddSurface(rec, verts, indices);
}

int CWorldWriter::WorldEffect(int texinfo, const float* origin)
{
  SSurfaceFile rec{};
  rec.texinfo = texinfo;
  for (int k = 0; origin && k < 3; k++)
    rec.vecA[k] = origin[k];
  rec.fog = -1;
  rec.type = SURF_WORLDEFFECT;
  rec.lightmap = -1;
  rec.plane = -1;
  return AddSurface(rec, {}, {});
}

int CWorldWriter::WorldEffectAt(int texinfo, const float* origin, const float* normal,
                                const float* color, int style, int previousStyle)
{
  SSurfaceFile rec{};
  rec.texinfo = texinfo;
  rec.fog = -1;
  rec.type = SURF_WORLDEFFECT;
  rec.lightmap = -1;
  rec.plane = -1;
  for (int k = 0; k < 3; k++)
  {
    rec.vecA[k] = origin[k];
    rec.vecB[k] = color[k];
    rec.normal[k] = normal[k];
  }
  rec.patchWidth = style;
  rec.patchHeight = previousStyle;
  return AddSurface(rec, {}, {});
}

void CWorldWriter::LeafFace(int room, int surface)
{
  mLeafs[room].mFaces.push_back(surface);
}

void CWorldWriter::Bounds(float mins[3], float maxs[3]) const
{
  for (int k = 0; k < 3; k++)
  {
    mins[k] = mRooms.empty() ? 0 : mRooms[0].mMins[k];
    maxs[k] = mRooms.empty() ? 0 : mRooms[0].mMaxs[k];
    for (const SRoom& r : mRooms)
    {
      mins[k] = std::min(mins[k], r.mMins[k]);
      maxs[k] = std::max(maxs[k], r.mMaxs[k]);
    }
  }
}

// A room's lightmap page: a warm gradient, brighter towards the ceiling, tinted per room.
int CWorldWriter::RoomLightmap(int room, const SRoom& desc)
{
  std::vector<uint8_t> rgb(LIGHTMAP_FILE_BYTES);
  for (int y = 0; y < LIGHTMAP_SIZE; y++)
    for (int x = 0; x < LIGHTMAP_SIZE; x++)
    {
      uint8_t* t = &rgb[(size_t)(y * LIGHTMAP_SIZE + x) * 3];
      // Flat light: side i has the 32 x 32 region i (see Quad) in its own colour.
      const int region = (y / 32) * 4 + x / 32;
      if (desc.mbFlatLight)
      {
        if (region < 6)
          memcpy(t, desc.mSideLight[region], 3);
        else if (region == 15)  // the curved wall's
          memcpy(t, desc.mPatchLight, 3);
        continue;
      }
      t[0] = (uint8_t)(60 + y / 2 + (room % 3 == 0 ? 30 : 0));
      t[1] = (uint8_t)(50 + y / 2 + (room % 3 == 1 ? 30 : 0));
      t[2] = (uint8_t)(40 + x / 4 + (room % 3 == 2 ? 30 : 0));
    }
  return LightmapPage(rgb);
}

// A quad face between corners a, b, c, d (counter-clockwise seen from the side it faces). Its
// triangles are wound the other way round, clockwise from the front, as the renderer's culling
// takes world faces.
static std::vector<SWorldVertex> Quad(const float a[3], const float b[3], const float c[3],
                                      const float d[3], const float normal[3], int region)
{
  const float* corners[4] = {a, b, c, d};
  const float lm[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  std::vector<SWorldVertex> v(4);
  for (int i = 0; i < 4; i++)
  {
    SWorldVertex& out = v[i];
    memcpy(out.mPos, corners[i], sizeof(out.mPos));
    // Texture coordinates in texels; the world's effectors scale them to their texture.
    out.mSt[0] = (corners[i][0] + corners[i][1]);
    out.mSt[1] = -corners[i][2];
    // Each face of a room takes one 32 x 32 region of the room's lightmap page.
    out.mLightmap[0] = ((region % 4) * 32 + 1 + lm[i][0] * 30) / 128.0f;
    out.mLightmap[1] = ((region / 4) * 32 + 1 + lm[i][1] * 30) / 128.0f;
    memcpy(out.mNormal, normal, sizeof(out.mNormal));
    out.mColor[0] = out.mColor[1] = out.mColor[2] = out.mColor[3] = 255;
  }
  return v;
}

int CWorldWriter::Room(const SRoom& room)
{
  const int index = (int)mRooms.size();
  // A doorway from the room before when that room opens on this one.
  const bool doorwayBehind = !mRooms.empty() && mRooms.back().mbOpenEnd;
  mRooms.push_back(room);
  mLeafs.push_back({index, {}, {}});
  SLeafOut& leaf = mLeafs.back();
  const float* lo = room.mMins;
  const float* hi = room.mMaxs;
  const int lightmap = mbLightmaps ? RoomLightmap(index, room) : -1;
  const int walls = TexInfo(room.mWalls), floor = TexInfo(room.mFloor);
  const int ceiling = TexInfo(room.mCeiling);
  const float thick = 8;

  int fog = -1;
  if (room.mbFog)
  {
    int brush = Brush(lo, hi, 0x40, TexInfo(room.mFogEffector));
    fog = Fog(room.mFogEffector, brush);
  }
  int firstStyle = 0, numStyles = 0;
  if (room.mbStyle)
  {
    std::vector<uint8_t> rgb(32 * 32 * 3);
    for (size_t i = 0; i < rgb.size(); i += 3)
      memcpy(&rgb[i], room.mStyleLight, 3);
    // Over the side's own light region when the sides have flat light (see RoomLightmap).
    const int region = room.mbFlatLight ? room.mStyleSide : 0;
    firstStyle = LightStyle(1, 32, 32, rgb, region % 4 * 32, region / 4 * 32);
    numStyles = 1;
  }

  // The six sides, as (axis, sign): the inside face looks into the room.
  for (int axis = 0; axis < 3; axis++)
    for (int side = 0; side < 2; side++)
    {
      // Doorways: the x walls between rooms that open on each other are left out.
      if (axis == 0 && ((side == 0 && doorwayBehind) || (side == 1 && room.mbOpenEnd)))
        continue;
      float n[3] = {0, 0, 0};
      n[axis] = side == 0 ? 1.0f : -1.0f;  // looks inward
      float at = side == 0 ? lo[axis] : hi[axis];
      int plane = Plane(n[0], n[1], n[2], n[axis] * at);
      // The wall rectangle lies at `at` on `axis` and spans the other two axes.
      int u = (axis + 1) % 3, v = (axis + 2) % 3;
      int texinfo = axis == 2 ? (side == 0 ? floor : ceiling) : walls;
      if (!room.mSides[axis * 2 + side].empty())
        texinfo = TexInfo(room.mSides[axis * 2 + side]);
      bool styled = axis * 2 + side == room.mStyleSide && numStyles;
      // The wall as tiles x tiles faces, each a part of the rectangle.
      const int tiles = room.mnTiles > 1 ? room.mnTiles : 1;
      for (int tv = 0; tv < tiles; tv++)
        for (int tu = 0; tu < tiles; tu++)
        {
          float t[4][3];
          for (int i = 0; i < 4; i++)
          {
            const float fu = (tu + (i == 1 || i == 2 ? 1.0f : 0.0f)) / tiles;
            const float fv = (tv + (i >= 2 ? 1.0f : 0.0f)) / tiles;
            t[i][axis] = at;
            t[i][u] = lo[u] + (hi[u] - lo[u]) * fu;
            t[i][v] = lo[v] + (hi[v] - lo[v]) * fv;
          }
          std::vector<SWorldVertex> verts = side == 0 ? Quad(t[0], t[1], t[2], t[3], n, axis * 2 + side)
                                                      : Quad(t[0], t[3], t[2], t[1], n, axis * 2 + side);
          int surface = Face(texinfo, verts, {0, 2, 1, 0, 3, 2}, plane, lightmap, fog,
                             styled ? firstStyle : 0, styled ? numStyles : 0);
          leaf.mFaces.push_back(surface);
        }
      // The solid slab behind the face, its sides the face's surface, so that a trace that stops on
      // it meets what the face shows; where the side opens on the sky, the sky's flagged surface.
      const int slab = axis * 2 + side == room.mSkySide
                           ? TexInfo(room.mSides[room.mSkySide], kSkyFlag)
                           : texinfo;
      float bmins[3] = {lo[0], lo[1], lo[2]}, bmaxs[3] = {hi[0], hi[1], hi[2]};
      if (side == 0)
      {
        bmaxs[axis] = lo[axis];
        bmins[axis] = lo[axis] - thick;
      }
      else
      {
        bmins[axis] = hi[axis];
        bmaxs[axis] = hi[axis] + thick;
      }
      leaf.mBrushes.push_back(Brush(bmins, bmaxs, 1, slab));
    }

  float cx = (lo[0] + hi[0]) / 2, cy = (lo[1] + hi[1]) / 2, fz = lo[2];
  if (room.mbPatch)
  {
    // A 3 x 3 biquadratic patch: a curved wall standing on the floor across the room's -y half,
    // bowed toward -x. Its columns run toward -y so that its front looks toward -x.
    std::vector<SWorldVertex> pts(9);
    for (int j = 0; j < 3; j++)
      for (int i = 0; i < 3; i++)
      {
        SWorldVertex& p = pts[j * 3 + i];
        p = {};
        p.mPos[0] = cx + 64 - (i == 1 ? 96.0f : 0.0f);
        p.mPos[1] = cy - 32 - 64 * i;
        p.mPos[2] = fz + 64 * j;
        p.mSt[0] = 64.0f * i;
        p.mSt[1] = 64.0f * (2 - j);
        p.mLightmap[0] = (96 + 1 + i * 15) / 128.0f;
        p.mLightmap[1] = (96 + 1 + j * 15) / 128.0f;
        p.mNormal[0] = -1;
        p.mColor[0] = p.mColor[1] = p.mColor[2] = p.mColor[3] = 255;
      }
    leaf.mFaces.push_back(Patch(TexInfo(room.mPatch), 3, 3, pts, lightmap, fog));
  }
  if (room.mbTriMesh)
  {
    // A pyramid of four sides standing in the room.
    float base = 32, top = 64;
    float p[5][3] = {{cx - base, cy - base, fz}, {cx + base, cy - base, fz},
                     {cx + base, cy + base, fz}, {cx - base, cy + base, fz},
                     {cx, cy, fz + top}};
    std::vector<SWorldVertex> verts(5);
    for (int i = 0; i < 5; i++)
    {
      verts[i] = {};
      memcpy(verts[i].mPos, p[i], sizeof(p[i]));
      // Texture coordinates in texels, as the faces' (the world's effectors scale them).
      verts[i].mSt[0] = p[i][0] + p[i][1];
      verts[i].mSt[1] = -p[i][2];
      verts[i].mNormal[2] = 1;
      verts[i].mColor[0] = 255, verts[i].mColor[1] = 200, verts[i].mColor[2] = 150;
      verts[i].mColor[3] = 255;
    }
    // Its triangles clockwise seen from outside, as the world's faces are.
    leaf.mFaces.push_back(TriMesh(TexInfo("Models/Pyramid"), verts,
                                  {0, 4, 1, 1, 4, 2, 2, 4, 3, 3, 4, 0}, fog));
  }
  return index;
}

int SkyMarkerFace(CWorldWriter& writer, const std::string& effector)
{
  const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {1, 1, 0}, d[3] = {0, 1, 0};
  const float n[3] = {0, 0, 1};
  return writer.Face(writer.TexInfo(effector, kSkyFlag), Quad(a, b, c, d, n, 0), {0, 2, 1, 0, 3, 2},
                     writer.Plane(0, 0, 1, 0));
}

std::vector<uint8_t> CompressVisRow(const std::vector<uint8_t>& row)
{
  std::vector<uint8_t> out;
  for (size_t i = 0; i < row.size();)
  {
    if (row[i])
    {
      out.push_back(row[i++]);
      continue;
    }
    size_t run = 0;
    while (i + run < row.size() && !row[i + run] && run < 255)
      run++;
    out.push_back(0);
    out.push_back((uint8_t)run);
    i += run;
  }
  return out;
}

std::vector<SWorldLumpOut> CWorldWriter::Lumps() const
{
  std::vector<SWorldLumpOut> lumps;
  auto lump = [&](const char* name) -> std::vector<uint8_t>& {
    lumps.push_back({name, {}});
    return lumps.back().mBytes;
  };

  SBspHeaderFile header;
  memcpy(header.id, BSP_IDENT, 4);
  header.version = mVersion;
  Append(lump(LUMP_HEADER), std::vector<SBspHeaderFile>{header});

  if (mVersion == BSP_VERSION_50)
  {
    std::vector<STexInfoFile50> old(mTexInfos.size());
    for (size_t i = 0; i < old.size(); i++)
    {
      memcpy(old[i].vecs, mTexInfos[i].vecs, sizeof(old[i].vecs));
      old[i].flags = mTexInfos[i].flags;
      old[i].unused = 0;
      memcpy(old[i].name, mTexInfos[i].name, sizeof(old[i].name));
      old[i].name[sizeof(old[i].name) - 1] = 0;
    }
    Append(lump(LUMP_TEXINFO), old);
  }
  else
    Append(lump(LUMP_TEXINFO), mTexInfos);

  lump(LUMP_LIGHTING) = mLightmaps;
  Append(lump(LUMP_LSTYLES), mStyles);
  lump(LUMP_LSTYLEDATA) = mStyleData;

  // The tree: node i splits at the start of room i along x; its back is the leaf before (leaf 0
  // is the solid outside), its front the next node or the last room's leaf.
  std::vector<SPlaneFile> planes = mPlanes;
  std::vector<SNodeFile> nodes;
  float mins[3], maxs[3];
  Bounds(mins, maxs);
  const int rooms = (int)mRooms.size();
  for (int i = 0; i < rooms; i++)
  {
    SNodeFile n{};
    planes.push_back({{1, 0, 0}, mRooms[i].mMins[0], 0});
    n.plane = (int32_t)planes.size() - 1;
    n.children[1] = -1 - i;  // leaf i: the outside for node 0, else room i - 1
    n.children[0] = i + 1 < rooms ? i + 1 : -1 - (i + 1);
    for (int k = 0; k < 3; k++)
    {
      n.mins[k] = (int32_t)floorf(mins[k]);
      n.maxs[k] = (int32_t)ceilf(maxs[k]);
    }
    nodes.push_back(n);
  }
  Append(lump(LUMP_PLANES), planes);
  Append(lump(LUMP_BRUSHSIDES), mSides);
  Append(lump(LUMP_BRUSHES), mBrushes);
  Append(lump(LUMP_FOG), mFogs);
  Append(lump(LUMP_SURFACES), mSurfaces);
  Append(lump(LUMP_INDEXES), mIndices);
  Append(lump(LUMP_VERTEXES), mVerts);

  std::vector<int32_t> leafFaces, leafBrushes;
  std::vector<SLeafFile> leafs;
  SLeafFile outside{};
  outside.cluster = -1;
  outside.contents = 1;
  leafs.push_back(outside);
  for (const SLeafOut& l : mLeafs)
  {
    SLeafFile f{};
    f.cluster = l.mRoom;
    f.area = mRooms[l.mRoom].mArea;
    const SRoom& r = mRooms[l.mRoom];
    for (int k = 0; k < 3; k++)
    {
      f.mins[k] = (int32_t)floorf(r.mMins[k]);
      f.maxs[k] = (int32_t)ceilf(r.mMaxs[k]);
    }
    f.firstLeafFace = (int32_t)leafFaces.size();
    f.numLeafFaces = (int32_t)l.mFaces.size();
    leafFaces.insert(leafFaces.end(), l.mFaces.begin(), l.mFaces.end());
    f.values[0] = (int16_t)leafBrushes.size();
    f.values[1] = (int16_t)l.mBrushes.size();
    leafBrushes.insert(leafBrushes.end(), l.mBrushes.begin(), l.mBrushes.end());
    leafs.push_back(f);
  }
  Append(lump(LUMP_LEAFFACES), leafFaces);

  SModelFile world{};
  for (int k = 0; k < 3; k++)
  {
    world.mins[k] = mins[k];
    world.maxs[k] = maxs[k];
  }
  world.values[0] = 0;
  world.values[1] = (int32_t)mSurfaces.size();
  Append(lump(LUMP_MODELS), std::vector<SModelFile>{world});
  Append(lump(LUMP_LEAFBRUSHES), leafBrushes);
  Append(lump(LUMP_LEAFS), leafs);
  Append(lump(LUMP_NODES), nodes);

  std::vector<uint8_t>& vis = lump(LUMP_VISIBILITY);
  if (mbVisibility && rooms)
  {
    const int rowBytes = (rooms + 7) / 8;
    std::vector<std::vector<uint8_t>> rows;
    for (int c = 0; c < rooms; c++)
    {
      std::vector<uint8_t> row(rowBytes);
      for (int o = c - mnVisRange; o <= c + mnVisRange; o++)
        if (o >= 0 && o < rooms)
          row[o >> 3] |= (uint8_t)(1 << (o & 7));
      rows.push_back(CompressVisRow(row));
    }
    AppendInt(vis, rooms);
    int offset = 4 + rooms * 8;
    for (int c = 0; c < rooms; c++)
    {
      // The hearing set is the seeing set here: both offsets name one row.
      AppendInt(vis, offset);
      AppendInt(vis, offset);
      offset += (int)rows[c].size();
    }
    for (const std::vector<uint8_t>& row : rows)
      vis.insert(vis.end(), row.begin(), row.end());
  }

  std::vector<uint8_t>& grid = lump(LUMP_GRIDPOINTS);
  if (mbGrid && rooms)
  {
    // The loader spans the grid over sub-model 0 widened by one unit.
    const float size[3] = {64, 64, 128};
    int bounds[3];
    for (int k = 0; k < 3; k++)
    {
      double origin = size[k] * ceil((mins[k] - 1) / size[k]);
      double top = size[k] * floor((maxs[k] + 1) / size[k]);
      bounds[k] = (int)((top - origin) / size[k] + 1);
    }
    for (int z = 0; z < bounds[2]; z++)
      for (int y = 0; y < bounds[1]; y++)
        for (int x = 0; x < bounds[0]; x++)
        {
          SGridPointFile p{{(uint8_t)(40 + x * 8 % 64), 40, 40}, {120, 110, 90}, {mGridDir[0], mGridDir[1]}};
          (void)z;
          (void)y;
          Append(grid, std::vector<SGridPointFile>{p});
        }
  }
  lump(LUMP_OBJECTS) = mObjects;
  return lumps;
}

// A quad of one effector standing just inside a room: on `axis` at `at`, facing the room along
// `normal` (+1 or -1), over [lo, hi] of the two other axes, a texel a unit. The procedure surfaces
// of the sample world stand a little before the room's own walls and floor, which stay whole.
static void InsideQuad(CWorldWriter& w, int room, const std::string& effector, int axis, float at,
                       float normal, const float lo[2], const float hi[2])
{
  const int u = (axis + 1) % 3, v = (axis + 2) % 3;
  float n[3] = {0, 0, 0};
  n[axis] = normal;
  float t[4][3];
  for (int i = 0; i < 4; i++)
  {
    t[i][axis] = at;
    t[i][u] = i == 1 || i == 2 ? hi[0] : lo[0];
    t[i][v] = i >= 2 ? hi[1] : lo[1];
  }
  std::vector<SWorldVertex> verts = normal > 0 ? Quad(t[0], t[1], t[2], t[3], n, 0)
                                               : Quad(t[0], t[3], t[2], t[1], n, 0);
  for (SWorldVertex& vert : verts)
  {
    vert.mSt[0] = vert.mPos[u] - lo[0];
    vert.mSt[1] = hi[1] - vert.mPos[v];
  }
  const int plane = w.Plane(n[0], n[1], n[2], normal * at);
  w.LeafFace(room, w.Face(w.TexInfo(effector), verts, {0, 2, 1, 0, 3, 2}, plane));
}

// The same rectangle as InsideQuad as `strips` faces of one plane, strips across its second axis
// from lo[1] up, each cut along its first axis into `cuts` quads (2 x (cuts + 1) vertices, bottom
// and top by turns).
static void InsideStrips(CWorldWriter& w, int room, const std::string& effector, int axis, float at,
                         float normal, const float lo[2], const float hi[2], int strips, int cuts)
{
  const int u = (axis + 1) % 3, v = (axis + 2) % 3;
  float n[3] = {0, 0, 0};
  n[axis] = normal;
  const int plane = w.Plane(n[0], n[1], n[2], normal * at);
  const int texinfo = w.TexInfo(effector);
  for (int s = 0; s < strips; s++)
  {
    std::vector<SWorldVertex> verts;
    std::vector<int> indices;
    for (int i = 0; i <= cuts; i++)
      for (int top = 0; top < 2; top++)
      {
        SWorldVertex vert{};
        vert.mPos[axis] = at;
        vert.mPos[u] = lo[0] + (hi[0] - lo[0]) * (float)i / (float)cuts;
        vert.mPos[v] = lo[1] + (hi[1] - lo[1]) * (float)(s + top) / (float)strips;
        vert.mSt[0] = vert.mPos[u] - lo[0];
        vert.mSt[1] = hi[1] - vert.mPos[v];
        memcpy(vert.mNormal, n, sizeof(vert.mNormal));
        memset(vert.mColor, 255, sizeof(vert.mColor));
        verts.push_back(vert);
      }
    // Each quad turned as InsideQuad turns its one.
    for (int i = 0; i < cuts; i++)
    {
      const int a = 2 * i, b = 2 * i + 2, c = 2 * i + 3, d = 2 * i + 1;
      const std::vector<int> tris =
        normal > 0 ? std::vector<int>{a, c, b, a, d, c} : std::vector<int>{a, c, d, a, b, c};
      indices.insert(indices.end(), tris.begin(), tris.end());
    }
    w.LeafFace(room, w.Face(texinfo, verts, indices, plane));
  }
}

// The procedure surfaces, in the last room, where the camera path starts and which it looks into
// at its end: a pool on the floor, sparks before the end wall, a glass pane on the -y wall.
static void SampleProcSurfaces(CWorldWriter& w, int room, const float mins[3], const float maxs[3])
{
  const float poolLo[2] = {mins[0] + 32, mins[1] + 64}, poolHi[2] = {maxs[0] - 32, maxs[1] - 64};
  InsideQuad(w, room, "Liquids/Pool", 2, mins[2] + 2, 1, poolLo, poolHi);
  const float sparksLo[2] = {-64, mins[2] + 48}, sparksHi[2] = {64, mins[2] + 144};
  InsideQuad(w, room, "Effects/EmberWall", 0, maxs[0] - 4, -1, sparksLo, sparksHi);
  const float paneLo[2] = {mins[2] + 32, mins[0] + 64}, paneHi[2] = {mins[2] + 160, maxs[0] - 64};
  InsideQuad(w, room, "Glass/Pane", 1, mins[1] + 4, 1, paneLo, paneHi);
}

// The lamp of the hall: a flare hanging over the doorway to the next room, warm white, seen from
// every side; low enough that the camera path's last frames, standing in the hall and looking
// down the rooms, have it on screen while its corona fades in.
static void SampleLampFlare(CWorldWriter& w, int room, const float* maxs)
{
  const float origin[3] = {maxs[0] - 16, 0, maxs[2] - 72}, down[3] = {0, 0, -1}, color[3] = {1, 0.9f, 0.7f};
  w.LeafFace(room, w.WorldEffectAt(w.TexInfo("Effects/LampFlare"), origin, down, color, 0, 0));
}

// A mirror on the gallery's +y wall, which the camera path sees at its left as it comes through
// the misty room.
static void SampleMirror(CWorldWriter& w, int room, const float mins[3], const float maxs[3])
{
  const float lo[2] = {mins[2] + 32, mins[0] + 40}, hi[2] = {mins[2] + 160, maxs[0] - 40};
  InsideQuad(w, room, "Effects/Mirror", 1, maxs[1] - 4, -1, lo, hi);
}

// The camera portal's square: 64 units wide in the plane x = 0, facing -x, in no leaf, for an
// entity of the host to place; the last surface of the sample world.
static void SampleCameraPortal(CWorldWriter& w)
{
  const float a[3] = {0, 32, -32}, b[3] = {0, -32, -32}, c[3] = {0, -32, 32}, d[3] = {0, 32, 32};
  const float n[3] = {-1, 0, 0};
  w.Face(w.TexInfo("Effects/CameraPortal"), Quad(a, b, c, d, n, 0), {0, 2, 1, 0, 3, 2},
         w.Plane(-1, 0, 0, 0));
}

// Two kinds of tree along the last room's +y wall, clear of the pool.
const SSampleTree kSampleGrove[4] = {{{296, 150, 0}, "Trees/Oak"},
                                     {{352, 162, 0}, "Trees/Birch"},
                                     {{416, 148, 0}, "Trees/Oak"},
                                     {{476, 160, 0}, "Trees/Birch"}};

static void SampleGrove(CWorldWriter& w, int room)
{
  for (const SSampleTree& t : kSampleGrove)
    w.LeafFace(room, w.WorldEffect(w.TexInfo(t.mEffector), t.mOrigin));
}

const float kSampleYardMins[3] = {512, -192, 0}, kSampleYardMaxs[3] = {896, 192, 192};
const float kSampleYardTerrain[3] = {512, -192, 1};

// The land of the yard: 64 cells a side at 6 units a cell, filling the yard's floor, a hill
// toward its far +y corner and a hollow toward the gallery, nowhere higher than 80 units.
static STerrainDesc SampleYardDesc()
{
  STerrainDesc d;
  d.mnSize = 64;
  d.mBase = 8;
  d.mHillRow = 38, d.mHillColumn = 40, d.mHillHeight = 70, d.mHillRadius = 8;
  d.mValleyRow = 16, d.mValleyColumn = 18, d.mValleyDepth = 6, d.mValleyRadius = 6;
  return d;
}

float SampleYardHeight(float x, float y)
{
  const float cell = 6;
  return kSampleYardTerrain[2] + TerrainDescHeight(SampleYardDesc(), (x - kSampleYardTerrain[0]) / cell,
                                                   (y - kSampleYardTerrain[1]) / cell);
}

bool WriteSampleYardTerrain(const std::string& terrainsDir)
{
  return WriteSampleTerrain(terrainsDir, "yard", SampleYardDesc(), true);
}

// The yard beyond the gallery: open to the sky, its floor covered by the terrain's world effect.
static void SampleYard(CWorldWriter& w)
{
  CWorldWriter::SRoom yard;
  memcpy(yard.mMins, kSampleYardMins, sizeof(yard.mMins));
  memcpy(yard.mMaxs, kSampleYardMaxs, sizeof(yard.mMaxs));
  yard.mWalls = "Walls/Stone";
  yard.mSides[5] = "Sky/Day";
  yard.mSkySide = 5;
  const int room = w.Room(yard);
  w.LeafFace(room, w.WorldEffect(w.TexInfo("Terrain/Yard"), kSampleYardTerrain));
}

void BuildSampleWorld(CWorldWriter& writer)
{
  // The rooms stand in a row, and each sees the others through the doorways.
  writer.mnVisRange = 3;
  // The models' light comes from high on the +x side (34 degrees from the zenith), so that
  // their shadows fall on the floor beside them; a level light would throw them along it.
  writer.mGridDir[0] = 24;
  writer.mGridDir[1] = 0;
  CWorldWriter::SRoom hall;
  hall.mMins[0] = -256, hall.mMins[1] = -192, hall.mMins[2] = 0;
  hall.mMaxs[0] = 0, hall.mMaxs[1] = 192, hall.mMaxs[2] = 192;
  hall.mbPatch = true;
  hall.mbStyle = true;
  hall.mbOpenEnd = true;
  SampleLampFlare(writer, writer.Room(hall), hall.mMaxs);

  CWorldWriter::SRoom misty = hall;
  misty.mMins[0] = 0, misty.mMaxs[0] = 256;
  misty.mbPatch = false;
  misty.mbStyle = false;
  misty.mbFog = true;
  misty.mWalls = "Walls/Stone";
  writer.Room(misty);

  CWorldWriter::SRoom gallery = hall;
  gallery.mMins[0] = 256, gallery.mMaxs[0] = 512;
  gallery.mbPatch = false;
  gallery.mbStyle = true;
  gallery.mbTriMesh = true;
  gallery.mbOpenEnd = true;   // on the yard
  gallery.mWalls = "Walls/Panel";
  // Open to the sky, where the sun and its flares show.
  gallery.mSides[5] = "Sky/Day";
  gallery.mSkySide = 5;
  const int galleryRoom = writer.Room(gallery);
  SampleProcSurfaces(writer, galleryRoom, gallery.mMins, gallery.mMaxs);
  SampleMirror(writer, galleryRoom, gallery.mMins, gallery.mMaxs);
  SkyMarkerFace(writer, "Sky/Day");
  SampleGrove(writer, galleryRoom);
  SampleYard(writer);
  SampleCameraPortal(writer);

  writer.Objects(std::vector<uint8_t>{'{', '}', 0});
}

const float kSecondPoolMins[3] = {-256, -128, 0}, kSecondPoolMaxs[3] = {-128, 128, 48};
const float kSecondSkyZone[3] = {128, 0, 96};

namespace
{
bool WriteBytes(const std::filesystem::path& path, const TBytes& bytes);

// The side of the pool room that is bump-mapped: the wall at its far +y end.
const int kSecondBumpSide = 3;

// The second world's textures: flat walls and floor, the sky room's magenta, the water's blue;
// for the bump-mapped wall a grey base, a height map of broad ridges and the picture its bumped
// coordinates look up, a smooth gradient from red to green.
bool WriteSecondTextures(const std::filesystem::path& dir)
{
  struct SFlat
  {
    const char* mName;
    uint8_t mRgb[3];
  };
  const SFlat kFlat[] = {{"wall", {150, 150, 140}}, {"floor", {110, 105, 100}},
                         {"far", {230, 40, 210}},   {"water", {40, 90, 200}}};
  for (const SFlat& f : kFlat)
    if (!WriteFlatTexture(dir.string(), std::string("Second/") + f.mName, f.mRgb))
      return false;
  const int side = 64;
  SToolImage img;
  img.mWidth = img.mHeight = side;

  // The base: the wall's coordinates are scaled by its size, so at 64 texels the bump map over
  // it repeats every 64 units, not every 8 as over a small flat texture.
  img.mPixels.assign((size_t)side * side, ToolRGBA(110, 110, 110));
  if (!WriteBytes(dir / "Second/bumpbase.png", WritePng(img, false)))
    return false;

  // The heights: one ridge across the map, upright on the wall, of full height: four broad
  // ridges along the wall. Their offsets, the fall from left to right neighbour, move the lookup
  // by up to 0.2 of the picture and change little from texel to texel, so that nothing on the
  // wall is finer than its pixels, even far off where the map has no mip levels.
  for (int y = 0; y < side; y++)
    for (int x = 0; x < side; x++)
    {
      const unsigned h = (unsigned)lroundf(127.5f + 127.0f * sinf((float)x * 6.2831853f / side));
      img.mPixels[(size_t)(y * side + x)] = ToolRGBA(h, h, h);
    }
  if (!WriteBytes(dir / "Second/bumpmap.png", WritePng(img, false)))
    return false;

  // The picture, looked up through the wall's light-map coordinates (the effector asks for
  // them: its side's region of the page, u from 0.76 to 0.99 along the wall) moved by the
  // offsets: red and green alike at the middle of that region, red where the ridges move the
  // lookup left, green where they move it right. A sine along u, so that its edges meet where
  // it wraps; 120 at most, so that added to the grey base it does not saturate.
  const float middle = ((kSecondBumpSide % 4) * 32 + 16) / 128.0f;
  for (int y = 0; y < side; y++)
    for (int x = 0; x < side; x++)
    {
      const float s = sinf(6.2831853f * ((x + 0.5f) / side - middle));
      img.mPixels[(size_t)(y * side + x)] =
          ToolRGBA((unsigned)lroundf(60.0f - 60.0f * s), (unsigned)lroundf(60.0f + 60.0f * s), 0);
    }
  return WriteBytes(dir / "Second/bumpenv.png", WritePng(img, false));
}

const char kSecondEffectors[] = R"(.StartScript
Version = 1.0

.Effector 'Second/Wall'
{
  Layer { Map = $Lightmap }
  Layer { Map = Second/wall Blend (DST_COLOR ZERO) }
}

.Effector 'Second/Floor'
{
  Layer { Map = $Lightmap }
  Layer { Map = Second/floor Blend (DST_COLOR ZERO) }
}

.Effector 'Second/Far'
{
  Params { Cull = None }
  Layer { Map = Second/far }
}

.Effector 'Second/Sky'
{
  Params { SkyBox = Second/none Sort = Sky }
}

.Effector 'Second/SkyZone'
{
  ClientEffect 'SkyZone' { Zone = Far }
}

.Effector 'Second/Water'
{
  Params { Cull = None }
  Layer { Map = Second/water Blend (DST_COLOR ZERO) }
}

.Effector 'Second/Bumped'
{
  Params { Cull = None }
  Layer { Map = Second/bumpbase TexType = Base }
  Layer { Map = Second/bumpmap TexType = Bump }
  Layer { Map = Second/bumpenv TexType = Env TexGen = Lightmap TexColorOp = Add }
}

.EndScript
)";
}  // namespace

bool WriteSecondWorld(const std::string& root)
{
  const std::filesystem::path dir(root);
  CWorldWriter w;
  w.mbGrid = false;
  w.mnVisRange = 0;  // neither room sees the other: the sky room is seen only as the sky zone
  CWorldWriter::SRoom pool;
  pool.mMins[0] = -256, pool.mMins[1] = -128, pool.mMins[2] = 0;
  pool.mMaxs[0] = 0, pool.mMaxs[1] = 128, pool.mMaxs[2] = 192;
  pool.mWalls = "Second/Wall";
  pool.mFloor = "Second/Floor";
  pool.mSides[kSecondBumpSide] = "Second/Bumped";
  pool.mSides[5] = "Second/Sky";
  pool.mSkySide = 5;
  pool.mbFlatLight = true;
  for (int i = 0; i < 6; i++)
    pool.mSideLight[i][0] = pool.mSideLight[i][1] = pool.mSideLight[i][2] = 255;
  const int poolRoom = w.Room(pool);
  // The water: a liquid brush and its surface, seen from above and from below.
  const int water = w.TexInfo("Second/Water");
  w.Brush(kSecondPoolMins, kSecondPoolMaxs, kSecondLiquidContents, water);
  const float lo[2] = {kSecondPoolMins[0], kSecondPoolMins[1]};
  const float hi[2] = {kSecondPoolMaxs[0], kSecondPoolMaxs[1]};
  InsideQuad(w, poolRoom, "Second/Water", 2, kSecondPoolMaxs[2], 1, lo, hi);

  CWorldWriter::SRoom far;
  far.mMins[0] = 0, far.mMins[1] = -128, far.mMins[2] = 0;
  far.mMaxs[0] = 256, far.mMaxs[1] = 128, far.mMaxs[2] = 192;
  far.mWalls = far.mFloor = far.mCeiling = "Second/Far";
  const int farRoom = w.Room(far);
  w.LeafFace(farRoom, w.WorldEffect(w.TexInfo("Second/SkyZone"), kSecondSkyZone));
  w.Objects(std::vector<uint8_t>{'{', '}', 0});

  const std::string script(kSecondEffectors);
  return WriteSecondTextures(dir / "Textures") &&
         WriteBytes(dir / "Effectors" / "Second.yes", TBytes(script.begin(), script.end())) &&
         MakeOutputFolder((dir / "Worlds").string()) &&
         WriteWorldPack((dir / "Worlds" / "second.ylv").string().c_str(), w.Lumps());
}

void BuildLargeWorld(CWorldWriter& writer, int megabytes)
{
  CWorldWriter::SRoom room;
  room.mMins[0] = 0, room.mMins[1] = 0, room.mMins[2] = 0;
  room.mMaxs[0] = 4096, room.mMaxs[1] = 4096, room.mMaxs[2] = 512;
  const int r = writer.Room(room);
  // Terrain-like grids of 64 x 64 vertices: 44 bytes a vertex and 6 indices (24 bytes) a cell.
  const int side = 64;
  const size_t gridBytes = (size_t)side * side * 44 + (size_t)(side - 1) * (side - 1) * 24;
  const int grids = (int)((size_t)megabytes * 1024 * 1024 / gridBytes);
  std::vector<int> indices;
  for (int y = 0; y < side - 1; y++)
    for (int x = 0; x < side - 1; x++)
    {
      int a = y * side + x;
      indices.insert(indices.end(), {a, a + 1, a + side, a + 1, a + side + 1, a + side});
    }
  const int texinfo = writer.TexInfo("Floors/Grass");
  std::vector<SWorldVertex> verts((size_t)side * side);
  for (int g = 0; g < grids; g++)
  {
    for (int y = 0; y < side; y++)
      for (int x = 0; x < side; x++)
      {
        SWorldVertex& v = verts[(size_t)y * side + x];
        v = {};
        v.mPos[0] = (float)(g % 8 * 512 + x * 8);
        v.mPos[1] = (float)(g / 8 % 8 * 512 + y * 8);
        v.mPos[2] = (float)((x * y + g) % 16);
        v.mSt[0] = x / 8.0f;
        v.mSt[1] = y / 8.0f;
        v.mNormal[2] = 1;
        v.mColor[0] = v.mColor[1] = v.mColor[2] = v.mColor[3] = 255;
      }
    writer.LeafFace(r, writer.TriMesh(texinfo, verts, indices));
  }
}

bool WriteWorldPack(const char* path, std::vector<SWorldLumpOut> lumps, bool lzss)
{
  CPackWriter pack;
  for (SWorldLumpOut& l : lumps)
  {
    const bool packed = lzss && !l.mBytes.empty();
    pack.mfAdd(l.mName, std::move(l.mBytes), packed);
  }
  return pack.mfWrite(path);
}

namespace
{
// A file whole, in its folder made if need be.
bool WriteBytes(const std::filesystem::path& path, const TBytes& bytes)
{
  const std::filesystem::path folder = path.parent_path();
  return (folder.empty() || MakeOutputFolder(folder.string())) &&
         WriteFileWhole(path.string(), bytes.data(), bytes.size());
}

// A 64 x 64 texture of a base colour with a pattern: mortar courses (bricks), a checker (tiles)
// or grain (boards), each texel's colour varied a little so that the surface reads as textured.
enum EPattern { PAT_BRICKS, PAT_TILES, PAT_BOARDS, PAT_PLAIN };
SToolImage PatternTexture(EPattern pattern, unsigned r, unsigned g, unsigned b)
{
  SToolImage img;
  img.mWidth = img.mHeight = 64;
  img.mPixels.resize(64 * 64);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++)
    {
      float k = 0.9f + 0.1f * (float)((x * 7 + y * 13) % 5) / 4.0f;
      if (pattern == PAT_BRICKS && (y % 16 == 0 || (x + (y / 16 % 2) * 16) % 32 == 0))
        k = 0.45f;
      else if (pattern == PAT_TILES && ((x / 32) ^ (y / 32)) & 1)
        k *= 0.75f;
      else if (pattern == PAT_BOARDS)
        k *= (x % 16 == 0) ? 0.5f : 0.85f + 0.15f * (float)((y / 3 + x) % 4) / 3.0f;
      img.mPixels[(size_t)(y * 64 + x)] = ToolRGBA((unsigned)(r * k), (unsigned)(g * k),
                                                   (unsigned)(b * k));
    }
  return img;
}

const char* const kSideNames[6] = {"side0", "side1", "side2", "side3", "side4", "side5"};

// A square picture made texel by texel and saved as a loose image file of a textures folder.
class CPicture
{
public:
  CPicture(const std::string& texturesDir, int side) : mDir(texturesDir)
  {
    mImage.mWidth = mImage.mHeight = side;
    mImage.mPixels.resize((size_t)side * side);
  }
  // Each texel from texel(u, v), u and v from 0 at the first texel to 1 at the last.
  template <class F>
  void Fill(F texel)
  {
    const int n = mImage.mWidth;
    for (int y = 0; y < n; y++)
      for (int x = 0; x < n; x++)
        mImage.mPixels[(size_t)(y * n + x)] = texel((float)x / (n - 1), (float)y / (n - 1));
  }
  // As `name`.png under the folder; false when it cannot be written.
  bool Save(const std::string& name, bool alpha) const
  {
    return WriteBytes(mDir / (name + ".png"), WritePng(mImage, alpha));
  }

private:
  std::filesystem::path mDir;
  SToolImage mImage;
};

// The sample sky: the box's four sides a blue that pales toward the horizon (the lower rows),
// its top a deep blue and its bottom a hazy grey; two cloud layers (soft white puffs, the second
// with alpha); and the lens flares of the sun, round glows that fade to black at their edge.
// The sides are drawn over the cloud layers with an alpha test: above the line where the higher
// layer's square meets them (its height, 8192 sky units, shrunk to 512 of the sides' 1024 from
// 256 below the eye to 768 above, lies at texture row 16.4) they are clear, so that the clouds
// show ahead; the clear rows end a row above the line, so that no gap opens between the clouds
// and the sides, and the script tints the clouds' edge toward the sides' colour there.
bool WriteSampleSkyTextures(const std::string& texturesDir)
{
  const int n = 64;
  CPicture picture(texturesDir, n);
  // A smooth pseudo-random field in [0, 1] of a few sine waves: tiles at the texture's edges.
  auto puffs = [](float u, float v, float phase) {
    const float k = 6.2831853f;
    const float f = sinf(k * u + phase) * sinf(k * 2 * v) + 0.5f * sinf(k * 3 * u + k * v + phase) +
                    0.35f * sinf(k * 5 * v - k * 2 * u);
    return std::min(1.0f, std::max(0.0f, 0.5f + 0.4f * f));
  };
  const int kClearRows = 15;
  picture.Fill([&](float, float v) {
    const unsigned alpha = v * (n - 1) < kClearRows - 0.5f ? 0 : 255;
    return ToolRGBA((unsigned)(90 + 110 * v), (unsigned)(140 + 80 * v), 235, alpha);
  });
  for (const char* side : {"rt", "bk", "lf", "ft"})
    if (!picture.Save(std::string("Sky/day_") + side, true))
      return false;
  picture.Fill([](float, float) { return ToolRGBA(70, 115, 220); });
  if (!picture.Save("Sky/day_up", false))
    return false;
  picture.Fill([](float, float) { return ToolRGBA(150, 150, 140); });
  if (!picture.Save("Sky/day_dn", false))
    return false;
  picture.Fill([&](float u, float v) {
    const float c = puffs(u, v, 0.0f);
    const unsigned b = (unsigned)(120 + 135 * c);
    return ToolRGBA(b - (unsigned)(40 * (1 - c)), b - (unsigned)(25 * (1 - c)), 235);
  });
  if (!picture.Save("Sky/clouds", false))
    return false;
  picture.Fill([&](float u, float v) {
    const float c = puffs(v, u, 1.7f);
    return ToolRGBA(250, 250, 250, (unsigned)(255 * c * c));
  });
  if (!picture.Save("Sky/clouds2", true))
    return false;
  for (int i = 1; i <= 3; i++)
  {
    const float edge = i == 3 ? 0.6f : 1.0f;   // the third flare is a ring
    picture.Fill([&](float u, float v) {
      const float r = 2 * sqrtf((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f));
      float g = std::max(0.0f, 1.0f - r);
      if (i == 3)
        g = std::max(0.0f, 1.0f - fabsf(r - edge) * 5);
      const unsigned c = (unsigned)(255 * g * g);
      return ToolRGBA(c, c, c);
    });
    if (!picture.Save("Lens/flare" + std::to_string(i), false))
      return false;
  }
  return true;
}

// The grove's textures: bark of a brown with furrows along it, and leaves of two greens in round
// clusters whose corners are clear, for the alpha test.
bool WriteGroveTextures(const std::string& texturesDir)
{
  SToolImage bark = PatternTexture(PAT_PLAIN, 110, 78, 50);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x += 8)
      bark.mPixels[(size_t)(y * 64 + x)] = ToolRGBA(70, 50, 32);
  SToolImage leaves;
  leaves.mWidth = leaves.mHeight = 64;
  leaves.mPixels.resize(64 * 64);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++)
    {
      const int dx = x - 32, dy = y - 32;
      const bool inside = dx * dx + dy * dy < 31 * 31;
      const bool light = ((x / 6) ^ (y / 5)) & 1;
      leaves.mPixels[(size_t)(y * 64 + x)] =
          ToolRGBA(light ? 70 : 40, light ? 150 : 110, light ? 50 : 30, inside ? 255 : 0);
    }
  const std::filesystem::path dir(texturesDir);
  return WriteBytes(dir / "Trees/bark.png", WritePng(bark, false)) &&
         WriteBytes(dir / "Trees/leaves.png", WritePng(leaves, true));
}

// The pictures of the demo scripts' effectors that the sample world does not place (water, a
// torch's eight frames, smoke, a window, the hardware scripts' metal), so that every texture the
// scripts name is there: ripples of blue; flames of orange on black, for an additive blend, rising
// a little from frame to frame; a grey puff that fades to clear; a pale sky for the window to
// reflect, faint in its alpha; grey metal brushed along its rows.
bool WriteScriptTextures(const std::string& texturesDir)
{
  CPicture picture(texturesDir, 32);
  const float k = 6.2831853f;
  picture.Fill([&](float u, float v) {
    const float w = 0.5f + 0.25f * sinf(k * (u + 0.5f * v)) + 0.25f * sinf(k * 2 * (v - 0.3f * u));
    return ToolRGBA((unsigned)(30 + 40 * w), (unsigned)(80 + 60 * w), (unsigned)(150 + 80 * w));
  });
  if (!picture.Save("Liquids/water", false))
    return false;
  for (int frame = 1; frame <= 8; frame++)
  {
    const float rise = 0.04f * (float)(frame % 4), sway = 0.06f * sinf(k * frame / 8.0f);
    picture.Fill([&](float u, float v) {
      // A teardrop standing on the bottom row, narrowing upward.
      const float up = 1.0f - v + rise, across = (u - 0.5f - sway * up) / (0.35f * (1.05f - up));
      const float f = std::max(0.0f, 1.0f - across * across) * std::max(0.0f, 1.0f - up);
      return ToolRGBA((unsigned)(255 * std::min(1.0f, 2 * f)), (unsigned)(200 * f * f), (unsigned)(40 * f * f));
    });
    char name[32];
    snprintf(name, sizeof(name), "Effects/torch%02d", frame);
    if (!picture.Save(name, false))
      return false;
  }
  picture.Fill([&](float u, float v) {
    const float r = 2 * sqrtf((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f));
    const float a = std::max(0.0f, 1.0f - r);
    return ToolRGBA(170, 170, 165, (unsigned)(255 * a * a));
  });
  if (!picture.Save("Effects/smoke", true))
    return false;
  picture.Fill([&](float, float v) { return ToolRGBA((unsigned)(60 + 50 * v), (unsigned)(70 + 50 * v), 90, 60); });
  if (!picture.Save("Glass/window", true))
    return false;
  picture.Fill([&](float u, float v) {
    const unsigned grain = (unsigned)(12 * (0.5f + 0.5f * sinf(k * (9 * v + 0.7f * sinf(k * 3 * u)))));
    return ToolRGBA(140 + grain, 145 + grain, 150 + grain);
  });
  return picture.Save("Walls/metal", false);
}
}  // namespace

bool WriteSampleTextures(const std::string& texturesDir)
{
  struct STextureOut
  {
    const char* mName;
    EPattern mPattern;
    unsigned r, g, b;
  };
  const STextureOut kTextures[] = {
    {"Walls/brick", PAT_BRICKS, 178, 84, 60},  {"Walls/Stone", PAT_TILES, 150, 150, 140},
    {"Walls/Panel", PAT_BOARDS, 160, 110, 60}, {"Floors/Stone", PAT_TILES, 110, 105, 100},
    {"Ceilings/Plaster", PAT_PLAIN, 220, 214, 196},
    // The skins of the sample models that stand in the sample world.
    {"Models/SampleMesh", PAT_PLAIN, 60, 200, 180}, {"Models/SampleFigure", PAT_PLAIN, 230, 180, 50},
    // The triangle mesh of the world's pyramid: tiles, so that its texture coordinates show.
    {"Models/Pyramid", PAT_TILES, 200, 160, 100},
  };
  for (const STextureOut& t : kTextures)
  {
    const SToolImage img = PatternTexture(t.mPattern, t.r, t.g, t.b);
    if (!WriteBytes(std::filesystem::path(texturesDir) / (std::string(t.mName) + ".png"),
                    WritePng(img, false)))
      return false;
  }
  return WriteSampleSkyTextures(texturesDir) && WriteGroveTextures(texturesDir) &&
         WriteScriptTextures(texturesDir);
}

bool WriteFlatTexture(const std::string& texturesDir, const std::string& name, const uint8_t rgb[3],
                      const uint8_t* rightRgb)
{
  SToolImage img;
  img.mWidth = img.mHeight = rightRgb ? 64 : 8;
  img.mPixels.assign((size_t)img.mWidth * img.mHeight, ToolRGBA(rgb[0], rgb[1], rgb[2]));
  for (int y = 0; rightRgb && y < img.mHeight; y++)
    for (int x = img.mWidth / 2; x < img.mWidth; x++)
      img.mPixels[(size_t)(y * img.mWidth + x)] = ToolRGBA(rightRgb[0], rightRgb[1], rightRgb[2]);
  return WriteBytes(std::filesystem::path(texturesDir) / (name + ".png"), WritePng(img, false));
}

bool WriteBoxRoom(const std::string& root, const std::string& name, const SBoxRoom& box)
{
  const std::filesystem::path dir(root);
  CWorldWriter writer;
  writer.mbGrid = false;
  CWorldWriter::SRoom room;
  memcpy(room.mMins, box.mMins, sizeof(room.mMins));
  memcpy(room.mMaxs, box.mMaxs, sizeof(room.mMaxs));
  room.mbFlatLight = true;
  memcpy(room.mSideLight, box.mLights, sizeof(room.mSideLight));
  room.mbFog = box.mbFog;
  room.mFogEffector = name + "/fog";
  room.mbStyle = box.mStyleSide >= 0 && box.mStyleSide < 6;
  room.mStyleSide = box.mStyleSide;
  memcpy(room.mStyleLight, box.mStyleLight, sizeof(room.mStyleLight));

  // Each side: its texture and its effector, the lightmap times the texture.
  std::string script = ".StartScript\nVersion = 1.0\n\n";
  for (int i = 0; i < 6; i++)
  {
    const std::string effector = name + "/" + kSideNames[i];
    room.mSides[i] = effector;
    if (!WriteFlatTexture((dir / "Textures").string(), effector, box.mColors[i],
                          box.mbStripes[i] ? box.mColors2[i] : nullptr))
      return false;
    script += ".Effector '" + effector + "'\n{\n  Params { Cull = None " + box.mParams[i] +
              " }\n  Layer { Map = $Lightmap }\n  Layer { Map = " + effector +
              " Blend (DST_COLOR ZERO) " + box.mTexLayer[i] + " }\n" + box.mLayers[i] + "}\n\n";
  }
  if (box.mbFog)
    script += ".Effector '" + room.mFogEffector + "'\n{\n  Params { FogOnly " + box.mFogParams +
              " }\n}\n\n";
  if (box.mbPatch)
  {
    room.mbPatch = true;
    room.mPatch = name + "/patch";
    memcpy(room.mPatchLight, box.mPatchLight, sizeof(room.mPatchLight));
    if (!WriteFlatTexture((dir / "Textures").string(), room.mPatch, box.mPatchColor))
      return false;
    script += ".Effector '" + room.mPatch + "'\n{\n  Params { Cull = None }\n  Layer { Map = "
              "$Lightmap }\n  Layer { Map = " + room.mPatch + " Blend (DST_COLOR ZERO) }\n}\n\n";
  }
  const bool sky = box.mSkySide >= 0 && box.mSkySide < 6;
  if (sky)
  {
    room.mSides[box.mSkySide] = name + "/sky";
    room.mSkySide = box.mSkySide;
    script += ".Effector '" + room.mSides[box.mSkySide] + "'\n{\n" + box.mSkyBody + "\n}\n\n";
  }
  const bool mirror = box.mMirrorSide >= 0 && box.mMirrorSide < 6;
  if (mirror)
    script += ".Effector '" + name + "/mirror'\n{\n  Params { Portal Cull = None }\n"
              "  Layer { Map = $Whiteimage Blend (DST_COLOR ZERO) }\n}\n\n";
  script += ".EndScript\n";
  const int leaf = writer.Room(room);

  // The entity's square, in no leaf.
  if (box.mbEntityQuad)
  {
    const std::string effector = name + "/entity";
    if (!WriteFlatTexture((dir / "Textures").string(), effector, box.mEntityColor))
      return false;
    if (!box.mEntityEffector.empty())
      script.insert(script.rfind(".EndScript"),
                    ".Effector '" + effector + "'\n{\n" + box.mEntityEffector + "\n}\n\n");
    const float h = box.mEntityHalf;
    const float a[3] = {0, h, -h}, b[3] = {0, -h, -h}, c[3] = {0, -h, h}, d[3] = {0, h, h};
    const float n[3] = {-1, 0, 0};
    writer.Face(writer.TexInfo(effector), Quad(a, b, c, d, n, 0), {0, 2, 1, 0, 3, 2},
                writer.Plane(-1, 0, 0, 0));
  }
  // After the entity's square, which stays surface 6 (7 after the curved wall).
  if (sky)
    SkyMarkerFace(writer, room.mSides[box.mSkySide]);
  if (mirror)
  {
    const int axis = box.mMirrorSide / 2;
    const bool plus = box.mMirrorSide & 1;
    const float at = plus ? box.mMaxs[axis] - box.mMirrorGap : box.mMins[axis] + box.mMirrorGap;
    if (box.mMirrorStrips > 1)
      InsideStrips(writer, leaf, name + "/mirror", axis, at, plus ? -1.0f : 1.0f, box.mMirrorLo,
                   box.mMirrorHi, box.mMirrorStrips, box.mMirrorStripCuts);
    else
      InsideQuad(writer, leaf, name + "/mirror", axis, at, plus ? -1.0f : 1.0f, box.mMirrorLo,
                 box.mMirrorHi);
  }

  const TBytes text(script.begin(), script.end());
  if (!WriteBytes(dir / "Effectors" / (name + ".yes"), text) || !MakeOutputFolder((dir / "Worlds").string()))
    return false;
  return WriteWorldPack((dir / "Worlds" / (name + ".ylv")).string().c_str(), writer.Lumps());
}
