// Parvane's texture table, which the host reads through the address written back at creation.
#pragma once

const int MAX_TEXPICS = 4096;

struct STexPic;

// Indexed by texture number; entries are null until a texture takes the number.
extern STexPic* gTexPics[MAX_TEXPICS];
// The highest number in use plus one.
extern int gnTexPics;
