// The tables and the random numbers of the procedural trees: the tenth-degree sine table, built
// once per process, and the trees' own generator.
#pragma once

// sin(i tenths of a degree), i = 0 .. 900; null until built.
extern double* sincos_table;

// A one-byte object whose construction builds the tables on the first construction in the
// process; later constructions find them built and report it.
class CTreeTables
{
public:
  CTreeTables() { TreeInitTables(); }
  static void TreeInitTables();

  unsigned char mDummy;
};

// The tables' object the plug-in entry made; replaced by a later entry, freed with the renderer.
extern CTreeTables* gpTreeTables;

// The state of the trees' Park-Miller generator, in double precision: 1.0 at load, shared by
// every tree of the process, so a tree's shape depends on the trees built before it.
extern double gTreeRandomState;
// Sets the generator's state (1.0 is the state at load).
void TreeRandomSeed(double state);
// The next value of the minimal standard generator, in (0, 1).
double TreeRandom();

// Sine and cosine of an angle in tenths of a degree, any value, from the table.
void SinCosTenthDegree(int angle, double* sine, double* cosine);
// Sine and cosine of an angle in degrees, interpolated between the table's tenths.
void TreeSinCos(double degrees, double* sine, double* cosine);
