// Records of the compiled animation pack (".yma"): a pack whose named lumps hold these records,
// all little-endian. The loader and our writer both use them.
#pragma once

#include <cstdint>

#define YMA_LUMP_HEADER "MAHeader"
#define YMA_LUMP_ACTIONS "MAActions"
#define YMA_LUMP_BONES "MABones"
#define YMA_LUMP_KEYFRAMES "MAKeyFrames"
#define YMA_LUMP_BONENAMES "MABoneNames"
#define YMA_LUMP_PARAMS "MAParams"
#define YMA_LUMP_PARAMDATA "MAParamData"
#define YMA_LUMP_ALIASES "MAAliases"
#define YMA_LUMP_ALIASGROUPS "MAAliasGroups"

const float YMA_VERSION = 1.0f;
const int YMA_GROUP_BONES = 32;  // bone-name numbers a group record holds

#pragma pack(push, 1)

struct SYmaHeaderFile
{
  uint8_t reserved[16];    // not read
  float version;           // YMA_VERSION
};
static_assert(sizeof(SYmaHeaderFile) == 20, "file layout");

struct SYmaActionFile
{
  char name[32];           // zero-ended
  int16_t numTracks;       // "MABones" records from firstTrack
  int16_t firstTrack;
  int16_t numParams;       // "MAParams" records from firstParam
  int16_t firstParam;
};
static_assert(sizeof(SYmaActionFile) == 40, "file layout");

struct SYmaBoneFile
{
  int16_t boneName;        // "MABoneNames" record
  int16_t numKeys;         // "MAKeyFrames" records from firstKey
  int16_t firstKey;
};
static_assert(sizeof(SYmaBoneFile) == 6, "file layout");

struct SYmaKeyFile
{
  int16_t frame;
  int16_t reserved;        // not read
  int32_t flags;           // the key's flags as the text compiler makes them
  float angles[3];         // file axes, degrees
  float trans[3];          // file axes, unscaled
};
static_assert(sizeof(SYmaKeyFile) == 32, "file layout");

struct SYmaBoneNameFile
{
  char name[32];           // zero-ended
};
static_assert(sizeof(SYmaBoneNameFile) == 32, "file layout");

struct SYmaParamFile
{
  char name[32];           // zero-ended
  uint8_t type;            // 0 or 1: 32-bit value, 2: text
  uint8_t reserved[3];
  int32_t offset;          // into "MAParamData": the value, or the zero-ended text
  char text[32];           // second word, zero-ended
};
static_assert(sizeof(SYmaParamFile) == 72, "file layout");

struct SYmaAliasFile
{
  int16_t boneName;        // "MABoneNames" record
  char name[32];           // zero-ended
};
static_assert(sizeof(SYmaAliasFile) == 34, "file layout");

struct SYmaAliasGroupFile
{
  char name[64];           // zero-ended
  int16_t boneNames[YMA_GROUP_BONES];  // "MABoneNames" records, ended by a negative one
  float takeDamage;
  char type[64];           // zero-ended
};
static_assert(sizeof(SYmaAliasGroupFile) == 196, "file layout");

#pragma pack(pop)
