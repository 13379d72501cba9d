// The tables of the procedural trees, built once per process.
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
