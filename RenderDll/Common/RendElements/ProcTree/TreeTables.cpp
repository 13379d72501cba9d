#include "RenderDll/Common/RendElements/ProcTree/TreeTables.h"

#include <cmath>

#include "Shared/RendMemory.h"

double* sincos_table;
static double sSinTable[901];

void CTreeTables::TreeInitTables()
{
  RASSERT_AT(sincos_table==0, "Util", 50);
  if (sincos_table)
    return;
  for (int i = 0; i <= 900; i++)
    sSinTable[i] = std::sin(i * M_PI / 1800.0);
  sincos_table = sSinTable;
}
