#include "Shared/ResFile.h"

#include <cstdio>

static char sMainArchive[128];

int ResFileFindInArchive(const char*)
{
  return 0;
}

void ResFileInitRoot(const char* dataRoot)
{
  snprintf(sMainArchive, sizeof(sMainArchive), "%s/Yelvar.ypk", dataRoot ? dataRoot : "");
  ResFileFindInArchive(sMainArchive);
}
