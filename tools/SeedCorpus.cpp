// ycorpus DIR: writes the seed corpora of the pack, image, texture-pack and patch fuzz targets under
// DIR/<target>/, small files made by our writers.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "tools/AnimWriter.h"
#include "tools/FileOutput.h"
#include "tools/ImageWriter.h"
#include "tools/ModelWriter.h"
#include "tools/PackWriter.h"
#include "tools/TexPackWriter.h"
#include "tools/ToolMain.h"

static const char kUsage[] = "usage: ycorpus DIR\n";

// Whether a file or folder failed already: the run then writes nothing more, and fails naming it.
static bool sFailed;

static void Put(const std::string& dir, const std::string& name, const TBytes& data)
{
  const std::string path = dir + "/" + name;
  if (sFailed)
    return;
  if (!ToolMakeFolder("ycorpus", dir))
    sFailed = true;
  else if (!WriteFileBytes(path.c_str(), data))
  {
    fprintf(stderr, "ycorpus: %s\n", FileOutputError().c_str());
    sFailed = true;
  }
}

int main(int argc, char** argv)
{
  ToolStart();
  if (ToolAsksHelp(argc, argv))
    return ToolHelp("ycorpus", kUsage);
  if (int wrong = ToolCheckOneArgument("ycorpus", kUsage, "DIR", argc, argv))
    return wrong;
  std::string root = argv[1];
  // The corpora are one output: a failure leaves none of the files, nor the folders made.
  COutputSet output;
  if (!ToolMakeFolder("ycorpus", root))
    return 1;
  const SToolImage rgb = MakeTestImage(8, 6, false), rgba = MakeTestImage(8, 6, true);
  const SToolPaletted pal = MakeTestPaletted(8, 6, 12);

  TBytes text;
  for (int i = 0; i < 600; i++)
    text.push_back("effector { map x }\n"[i % 19]);
  CPackWriter stored, packed;
  stored.mfAdd("SHeader", TBytes(rgb.mPixels.size(), 7), false);
  stored.mfAdd("Script", text, false);
  packed.mfAdd("Script", text, true);
  packed.mfAdd("Pixels", TBytes((const uint8_t*)rgba.mPixels.data(), (const uint8_t*)rgba.mPixels.data() + 64), true);
  Put(root + "/pack", "stored.ypk", stored.mfBuild());
  Put(root + "/pack", "lzss.ypk", packed.mfBuild());

  Put(root + "/image_png", "rgb.png", WritePng(rgb, false));
  Put(root + "/image_png", "rgba.png", WritePng(rgba, true));
  Put(root + "/image_gif", "plain.gif", WriteGif(pal, false));
  Put(root + "/image_gif", "interlaced.gif", WriteGif(pal, true, 3, true));
  Put(root + "/image_dds", "dxt1.dds", WriteDdsDxt(rgb, 1, 2));
  Put(root + "/image_dds", "dxt5.dds", WriteDdsDxt(rgba, 5, 1));
  Put(root + "/image_dds", "argb.dds", WriteDdsArgb(rgba));
  Put(root + "/image_bmp", "rle8.bmp", WriteBmp8(pal, true));
  Put(root + "/image_bmp", "24.bmp", WriteBmp(rgb, 24));
  Put(root + "/image_bmp", "32.bmp", WriteBmp(rgba, 32, true));
  Put(root + "/image_pcx", "plain.pcx", WritePcx(pal, 10, 2, 1));
  Put(root + "/image_jpeg", "rgb.jpg", WriteJpeg(rgb, 80));
  Put(root + "/image_jpeg", "grey.jpg", WriteJpeg(rgb, 80, true));
  Put(root + "/image_tga", "rle32.tga", WriteTga(rgba, 10, 32, true));
  Put(root + "/image_tga", "16.tga", WriteTga(rgb, 2, 16, false, 1));
  Put(root + "/image_tga", "mapped.tga", WriteTgaMapped(pal, 9, 3, 24, false));
  Put(root + "/image_tiff", "rgb.tif", WriteTiff(rgb));

  // Texture lumps behind the texture-pack targets' choice bytes (see the targets for every bit).
  // Both read bit 0 a shared palette, bit 1 alpha asked for, bit 5 the indices kept with their
  // palette; Parvane's first byte: bit 2 a height copy, bits 3-4 the texture type (1 and 3 normal
  // maps), bits 6-7 the bind kind (3: a layer's bump map); its second byte: square textures, mip
  // chains, procedures' mips over a world, the recording driver, an update at the lump's size, as
  // indices. Quillax's byte: bit 2 the bump kind, bit 3 square textures, bit 4 mip chains, bit 6 the
  // hardware palette, bit 7 a layer's bind (with bit 2 the layer's bump map).
  auto texels = [](const SToolImage& img, int step) {
    TBytes out;
    for (uint32_t t : img.mPixels)
      for (int c = 0; c < step; c++)
        out.push_back((uint8_t)(t >> (8 * c)));
    return out;
  };
  TBytes palette;
  for (int i = 0; i < 256; i++)
    palette.insert(palette.end(), {pal.mPalette[i * 3], pal.mPalette[i * 3 + 1],
                                   pal.mPalette[i * 3 + 2], (uint8_t)(i == 5 ? 128 : 255)});
  // The blocks of a DDS file, without its 128-byte header.
  auto blocks = [](const TBytes& dds) { return TBytes(dds.begin() + 128, dds.end()); };
  auto lump = [](std::initializer_list<uint8_t> choices, const TBytes& body) {
    TBytes out(choices);
    out.insert(out.end(), body.begin(), body.end());
    return out;
  };
  const TBytes rgbLump = TexPackLump(8, 6, 2, texels(rgb, 3)), rgbaLump = TexPackLump(8, 6, 3, texels(rgba, 4));
  const TBytes palKept = TexPackLump(8, 6, 0, pal.mIndices, &palette), palShared = TexPackLump(8, 6, 0, pal.mIndices);
  const TBytes dxt1 = TexPackLump(8, 6, 8, blocks(WriteDdsDxt(rgb, 1, 2)));
  const TBytes dxt5 = TexPackLump(8, 6, 10, blocks(WriteDdsDxt(rgba, 5, 1)));
  const TBytes dxt5More = TexPackLump(64, 64, 10, blocks(WriteDdsDxt(rgba, 5, 1)));
  const std::string tex = root + "/texpack";
  Put(tex, "rgb_heights_normalmap", lump({0x0C, 0}, rgbLump));
  Put(tex, "rgba_alpha", lump({0x02, 0}, rgbaLump));
  Put(tex, "pal_kept_heights", lump({0x24, 0}, palKept));
  Put(tex, "pal_shared_normalmap", lump({0x29, 0}, palShared));
  Put(tex, "dxt1_heights_normalmap", lump({0x1C, 0}, dxt1));
  Put(tex, "dxt5_heights", lump({0x04, 0}, dxt5));
  Put(tex, "dxt5_claims_more", lump({0x0C, 0}, dxt5More));
  Put(tex, "rgb_layer_bump_device_square_mips", lump({0xC0, 0x0B}, rgbLump));
  Put(tex, "rgba_layer_update_at_lump_size", lump({0x82, 0x19}, rgbaLump));
  Put(tex, "pal_kept_bump_world_mips_indices", lump({0x60, 0x2E}, palKept));
  Put(tex, "dxt1_layer_bump_device", lump({0xDC, 0x0A}, dxt1));
  const std::string d3d = root + "/d3d_texpack";
  Put(d3d, "rgb_heights_normalmap", lump({0x0C}, rgbLump));
  Put(d3d, "rgba_alpha", lump({0x02}, rgbaLump));
  Put(d3d, "pal_kept_heights", lump({0x24}, palKept));
  Put(d3d, "pal_shared_normalmap", lump({0x29}, palShared));
  Put(d3d, "dxt1_heights_normalmap", lump({0x1C}, dxt1));
  Put(d3d, "dxt5_heights", lump({0x04}, dxt5));
  Put(d3d, "dxt5_claims_more", lump({0x0C}, dxt5More));
  Put(d3d, "rgb_layer_bump_square_mips", lump({0x9C}, rgbLump));
  Put(d3d, "pal_kept_layer_bump_hwpalette", lump({0xE5}, palKept));
  Put(d3d, "dxt5_layer_bump", lump({0x84}, dxt5));
  Put(d3d, "rgba_layer_square", lump({0x8A}, rgbaLump));
  // Mesh and motion models: the samples, a strip mesh, and figures of the two long-info layouts
  // with bone effectors and a render-command bone.
  auto modelPack = [](const std::vector<SWorldLumpOut>& lumps) {
    CPackWriter pack;
    for (const SWorldLumpOut& l : lumps)
      pack.mfAdd(l.mName, l.mBytes, false);
    return pack.mfBuild();
  };
  CMeshWriter mesh, lod, strip;
  BuildSampleMesh(mesh);
  BuildSampleMeshLod(lod);
  BuildStripMesh(strip, 12, 2);
  Put(root + "/mesh", "sample.ymm", modelPack(mesh.Lumps()));
  Put(root + "/mesh", "lod.ymm", modelPack(lod.Lumps()));
  Put(root + "/mesh", "strip.ymm", modelPack(strip.Lumps()));
  CMotionWriter figure;
  BuildSampleMotion(figure);
  Put(root + "/motion", "figure.ymd", modelPack(figure.Lumps()));
  for (int layout = 1; layout < YMD_NUM_BONE_LAYOUTS; layout++)
  {
    CMotionWriter chain;
    BuildChainFigure(chain, 3, 24);
    chain.mnBoneLayout = layout;
    chain.mBones[1].mEffectors = {"Skin/A", "Skin/B"};
    chain.mBones[2].mRendCmds = {3, 0, 0, 1, 1, 2, 2, -3, 0, 3, 1, 4, 2, 5, 0};
    chain.mDepends.push_back(SYmdDependFile{2, {1, 2, 0, 0}, {1, 2, 0, 0}});
    Put(root + "/motion", "layout" + std::to_string(layout) + ".ymd", modelPack(chain.Lumps()));
  }
  // Animations: the sample figure's actions and aliases as packs and as scripts, and script lists.
  CAnimWriter anim, aliases;
  BuildSampleAnimation(anim);
  BuildSampleAliases(aliases);
  Put(root + "/yma", "sample_anim.yma", modelPack(anim.Lumps()));
  Put(root + "/yma", "sample_alias.yma", modelPack(aliases.Lumps()));
  auto asBytes = [](const std::string& s) { return TBytes(s.begin(), s.end()); };
  Put(root + "/yms", "sample_anim.yms", asBytes(anim.Script()));
  Put(root + "/yms", "sample_alias.yms", asBytes(aliases.Script()));
  Put(root + "/scriptlist", "both.txt", asBytes("FileAnim = fuzz_anim\nFileAlias = fuzz_alias\n"));
  Put(root + "/scriptlist", "paths.txt", asBytes("FileAnim = ../fuzz_anim\nFileAlias = sub/../fuzz_alias\n"
                                               "FileAnim = fuzz_anim.yms\n"));
  // Patch grids for the patch target: width, height, the subdivision allowance in quarter units,
  // the origin (three floats), then ten 16-bit values a control point in 1024ths of a unit
  // (position from the origin, texture, lightmap, normal).
  auto patch = [](int width, int height, int allowance, float spacing, float rise, float x, float y, float z) {
    TBytes out = {(uint8_t)width, (uint8_t)height, (uint8_t)allowance};
    const float origin[3] = {x, y, z};
    const uint8_t* o = (const uint8_t*)origin;
    out.insert(out.end(), o, o + sizeof(origin));
    for (int j = 0; j < height; j++)
      for (int i = 0; i < width; i++)
      {
        const float v[10] = {spacing * (i - (width - 1) / 2), spacing * (j - (height - 1) / 2),
                             (i % 2 ? rise : 0) + (j % 2 ? rise / 2 : 0), (float)i, (float)j, 0, 0, 0, 0, 0};
        for (float f : v)
        {
          const int code = std::max(-32767, std::min(32764, (int)lroundf(f * 1024)));
          out.push_back((uint8_t)(code & 0xFF));
          out.push_back((uint8_t)((code >> 8) & 0xFF));
        }
      }
    return out;
  };
  Put(root + "/patch", "mound.bin", patch(3, 3, 16, 16, 12, 0, 0, 0));
  Put(root + "/patch", "arch.bin", patch(5, 3, 4, 12, 24, 1024, -512, 64));
  Put(root + "/patch", "rolling.bin", patch(9, 9, 8, 6, 16, 20000, 20000, -300));
  Put(root + "/patch", "even.bin", patch(4, 3, 16, 8, 12, 0, 0, 0));

  if (!sFailed && !output.mfKeep())
  {
    fprintf(stderr, "ycorpus: %s\n", FileOutputError().c_str());
    sFailed = true;
  }
  return sFailed ? 1 : 0;
}
