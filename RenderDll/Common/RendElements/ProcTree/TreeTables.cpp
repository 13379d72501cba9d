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

// ---------------------------------------------------------------------------------------------
// The generator.

double gTreeRandomState = 1.0;

void TreeRandomSeed(double state)
{
  gTreeRandomState = state;
}

double TreeRandom()
{
  const double kModulus = 2147483647.0, kMultiplier = 16807.0;
  const double product = gTreeRandomState * kMultiplier;
  gTreeRandomState = product - std::floor(product / kModulus) * kModulus;
  return gTreeRandomState / kModulus;
}

// ---------------------------------------------------------------------------------------------
// Angles from the table.

void SinCosTenthDegree(int angle, double* sine, double* cosine)
{
  // A generator used before any renderer was made still finds its table.
  if (!sincos_table)
    CTreeTables::TreeInitTables();
  const double* t = sincos_table;
  int a = angle % 3600;
  if (a < 0)
    a += 3600;
  const int d = a % 900;
  switch (a / 900)
  {
    case 0: *sine = t[d], *cosine = t[900 - d]; break;
    case 1: *sine = t[900 - d], *cosine = -t[d]; break;
    case 2: *sine = -t[d], *cosine = -t[900 - d]; break;
    default: *sine = -t[900 - d], *cosine = t[d]; break;
  }
}

void TreeSinCos(double degrees, double* sine, double* cosine)
{
  // Whole turns go first, so that a twist summed over many branches (or a value that is no
  // number at all) still gives a tenth that fits an int.
  degrees = std::isfinite(degrees) ? std::fmod(degrees, 360.0) : 0.0;
  const double x = degrees * 10.0;
  const double k = std::floor(x);
  const double f = x - k;
  double s0, c0, s1, c1;
  SinCosTenthDegree((int)k, &s0, &c0);
  SinCosTenthDegree((int)k + 1, &s1, &c1);
  *sine = (1.0 - f) * s0 + f * s1;
  *cosine = (1.0 - f) * c0 + f * c1;
}
