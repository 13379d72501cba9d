// The steps of a plug-in's entry that both back-ends share: PackageRenderConstructor of each
// plug-in names its renderer and light object and calls RenderPackageConstruct.
#pragma once

#include <cstddef>

class CLight;
class CRender3D;
struct SHostServices;

// What a back-end gives the common entry.
struct SBackEndEntry
{
  int mnBackEndKind;                 // gnBackEndKind: 4 OpenGL, 3 Direct3D
  int mbSwapRB;                      // gbSwapRB: 0 OpenGL, 1 Direct3D
  const char* mpRendererTag;         // host allocation tag of the renderer, "new CRender3D..."
  size_t mnRendererBytes;            // size of the back-end's renderer object
  // Constructs the renderer in a cleared host block of mnRendererBytes with the entry's two
  // integers.
  CRender3D* (*mpfnConstruct)(void* block, int a, int b);
  // A new light operations object (host-allocated), null when out of memory; and its release.
  CLight* (*mpfnNewLight)();
  void (*mpfnDeleteLight)(CLight* light);
};

// In order: copies the host's services, fills the square-root table, builds the tree tables,
// clears the model registry, sets the data root, makes the renderer (null when the host has no
// block for it; the rest is done all the same), sets the back-end kind, makes the light object,
// empties the texture table, writes the tables back into the host's record, sets the colour byte
// order and seeds the random generator with the time. A second call replaces the tree tables and
// the light object of the first rather than losing them.
CRender3D* RenderPackageConstruct(int a, int b, SHostServices* services, const SBackEndEntry& be);

// Frees the light object and the tree tables the entry made, unless someone else's light object
// has taken gpLight's place: the renderer's destruction calls it.
void RenderReleaseEntryObjects();

// Copies `name` over the host's selection text and returns its length + 1; a text longer than the
// host's buffer is refused whole (0) with a message that `who` begins, rather than cut into
// another selection.
int RenderSetDriverName(const char* name, const char* who);
