// Resource packs: named lumps in "YPCK" files.
#pragma once

// Offers the main archive "<root>/Yelvar.ypk" to the archive lookup. This system keeps no main
// archive, so nothing changes; packs are read by their own file names.
void ResFileInitRoot(const char* dataRoot);

// Whether a path lies in the main archive: never, here.
int ResFileFindInArchive(const char* path);
