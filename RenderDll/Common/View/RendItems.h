// Render items: what a frame draws, as pairs of a sort key and the element that fills the render
// batch. Producers add them during the view's walk; the draw loops sort them by key and start a
// new batch whenever the effector changes.
#pragma once

#include <cstdint>

class CRendElement;
struct SEffector;

// Sort key, most significant first: sort value (bits 28-31), entity (18-27), effector id (7-17),
// fog volume (1-6), element has dynamic lights (bit 0). The effector keeps the upper part ready
// made in its mSortKey; producers OR in the rest.
const int REND_KEY_ENTITY_SHIFT = 18;
const int REND_KEY_FOG_SHIFT = 1;
const uint32_t REND_KEY_LIT = 1;
const int MAX_REND_ENTITY = 0x3FF;   // the entity field's largest value
const int MAX_REND_FOG = 0x3F;       // the fog field's largest value
const int REND_KEY_EFFECTOR_SHIFT = 7;
const int MAX_REND_EFFECTOR = 0x7FF; // the effector field's largest value

struct SRendItem
{
  uint32_t mSortKey;
  CRendElement* mpRE;      // owned elsewhere (surfaces, models, effectors, polygon pools)
};

// The frame's items. The array never grows: adds beyond it are dropped, so an overfull frame
// loses its last items instead of overwriting its first ones.
const int MAX_REND_ITEMS = 65536;
extern SRendItem gRendItems[MAX_REND_ITEMS];
extern int gnRendItems;  // items added since the last reset, at most MAX_REND_ITEMS

// The effector of a key's id, null when the table has none there; and the key's entity number
// (0: the world's).
SEffector* RendItemEffector(uint32_t key);
int RendItemEntity(uint32_t key);

// Appends {key, element}; false when the frame's array is full.
bool RendItemAdd(uint32_t key, CRendElement* re);

// Appends the element with its effector's key, entity and fog volume; never sets the lit bit.
// Entities and fog volumes that don't fit their key fields add nothing, rather than spill into
// the neighbouring fields.
void RenderListAdd(CRendElement* re, int entity, SEffector* ef, int fog);

// Sorts the first `count` items by key, compared as unsigned 32-bit numbers; items of equal keys
// keep their order.
void SortRendItems(SRendItem* items, int count);
