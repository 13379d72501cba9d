// Helpers shared by the parts of the effector compiler.
#pragma once

#include <cstring>

#include "RenderDll/Common/Effectors/Effector.h"
#include "Shared/Parser.h"

class CCObject;
struct STexSequence;

// Bounded copy and append: the result always ends with a NUL and never passes `size`.
inline void StrCopy(char* dst, size_t size, const char* src)
{
  if (!size)
    return;
  size_t n = strlen(src);
  if (n >= size)
    n = size - 1;
  memcpy(dst, src, n);
  dst[n] = 0;
}

inline void StrAppend(char* dst, size_t size, const char* src)
{
  size_t have = strnlen(dst, size);
  if (have < size)
    StrCopy(dst + have, size - have, src);
}

// Whether a name stored in a field of `field` bytes is `name` as that field keeps it (cut to
// field - 1 characters), compared without case.
bool EfFieldNameIs(const char* stored, size_t field, const char* name);

// A keyword's value: its quoted name when one is given, else its data (may be null).
inline char* EfValue(char* name, char* data)
{
  return name ? name : data;
}

inline bool EfEmpty(const char* v)
{
  return !v || !*v;
}

// Three floats into v (unread ones unchanged).
inline int EfVec3(const char* text, float* v)
{
  return ParseGetVec3(text, &v[0], &v[1], &v[2]);
}

// A colour from a value whose brackets may hold blanks around it; red and blue exchanged when
// `swap` is set and the back-end keeps colours that way.
void EfColor(const char* text, SColorF& out, bool swap = false);

// For keywords whose value is required but that have no message of their own: true (and the
// message printed) when the value is missing or empty.
bool EfMissing(const char* value, const char* keyword, const SEffector* ef);


// Frames a sequence has advanced for the object at `time` (modulo the count when it loops); a
// negative count restarts the object's sequence at `time`.
int SequenceFrameCount(CCObject* obj, float time, const STexSequence* seq);

// Frees what an editor record's snapshots own.
void EditorRecordRelease(SEfEditorRecord* rec);
// Copies the effector's layers into its editor record (map-editor mode).
void EditorRecordSnapshot(SEffector* ef);
SEfEditorRecord* EditorRecordOf(const SEffector* ef);

// Called before a keyword of `ef` writes the sky, lightning or current-flare blocks: the first
// write of an effector that did not write them last keeps what they held (EfGlobalBlocksWriterGone
// puts it back).
void EfGlobalBlocksWrittenBy(SEffector* ef);
// Sky colour of a layer keyword into entry `layer` of `table` (and the editor record's `slot`).
void EfSkyLayerColor(SEffector* ef, int layer, int slot, const char* keyword, const char* value);
// Sky keywords of the parameter block (ids of gEfKwParams 9 to 14).
void EfSkyParam(SEffector* ef, int id, char* value);

// Hardware items: destroy (shade layers as layers) and deep copy.
void HWItemDelete(SEfHW* hw);
SEfHW* HWItemCopy(const SEfHW* src);
