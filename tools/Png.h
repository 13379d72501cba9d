// PNG files of RGBA images, top row first: the demo's saved frames and the generated fonts.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Writes the file whole or not at all; false after a failure, which FileOutputError names. `fast`
// takes zlib's quickest level, for a large picture whose time matters more than its bytes (the
// comparer's mask: a quarter of the time of the default level, a tenth more bytes).
bool WritePNG(const std::string& path, int width, int height, const unsigned char* rgba, bool fast = false);
// Writes the PNG into an open stream (for WriteFileWholeAt); false when libpng fails.
bool WritePNG(FILE* f, int width, int height, const unsigned char* rgba, bool fast = false);
// Reads any PNG as RGBA; false when the file is missing or not a PNG.
bool ReadPNG(const std::string& path, int& width, int& height, std::vector<unsigned char>& rgba);
