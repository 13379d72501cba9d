// PNG files of RGBA images, top row first: the demo's saved frames and the generated fonts.
#pragma once

#include <string>
#include <vector>

// Writes the file whole or not at all; false after a failure, which FileOutputError names.
bool WritePNG(const std::string& path, int width, int height, const unsigned char* rgba);
// Reads any PNG as RGBA; false when the file is missing or not a PNG.
bool ReadPNG(const std::string& path, int& width, int& height, std::vector<unsigned char>& rgba);
