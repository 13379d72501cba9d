// Image sizes for the null back-end's texture loads without reading the disk: a name that holds a
// 'z' is a missing image, every other name a 64 x 64 one. A lookup through the file system lists
// a folder for every name, which cost an input more than the code it fuzzes.
#pragma once

#include <cstring>

inline int FuzzImages(const char* name, const char*, const char*, int* w, int* h)
{
  *w = *h = 64;
  return strchr(name, 'z') == nullptr;
}
