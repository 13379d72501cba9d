/*
 * Writes RGBA images as 8-bit PNG through libpng's write calls and reads any PNG back as RGBA
 * through libpng's simplified image API. A libpng error in writing jumps back into WritePNG, which
 * frees its structures and returns false. The path form hands the stream writer to WriteFileWhole.
 */
#include "tools/Png.h"

#include <cstdio>

#include <png.h>
#include <zlib.h>

#include "tools/FileOutput.h"

namespace
{
// libpng would print its complaint; the file's failure says it, with the system's reason.
void PngWriteError(png_structp png, png_const_charp)
{
  // Returns to the setjmp in WritePNG; the message is dropped.
  png_longjmp(png, 1);
}

void PngWriteWarning(png_structp, png_const_charp) {}
}  // namespace

bool WritePNG(FILE* f, int width, int height, const unsigned char* rgba, bool fast)
{
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngWriteError, PngWriteWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // setjmp answers nonzero only when a later libpng call fails and jumps back here.
  if (!png || !info || setjmp(png_jmpbuf(png)))
  {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  if (fast)
    png_set_compression_level(png, Z_BEST_SPEED);
  png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; y++)
    png_write_row(png, (png_bytep)(rgba + (size_t)y * width * 4));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool WritePNG(const std::string& path, int width, int height, const unsigned char* rgba, bool fast)
{
  return WriteFileWhole(path, [&](FILE* f) { return WritePNG(f, width, height, rgba, fast); });
}

bool ReadPNG(const std::string& path, int& width, int& height, std::vector<unsigned char>& rgba)
{
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    return false;
  image.format = PNG_FORMAT_RGBA;
  // PNG_IMAGE_SIZE depends on the format, so the format is set first.
  rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
  {
    png_image_free(&image);
    return false;
  }
  // The sizes are set only after a successful read.
  width = (int)image.width;
  height = (int)image.height;
  return true;
}
