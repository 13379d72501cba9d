// The process-wide constant tables: vertex normals, CRC-32 and the fast square root.
#pragma once

#include <array>
#include <cstdint>

#include "Shared/FastSqrt.h"

// 162 unit vectors; plane records keep an index into it as their nearest normal, so the order
// is part of the data.
extern const float gVertexNormals[162][3];

// The standard CRC-32 table, reflected polynomial 0xEDB88320.
extern const std::array<uint32_t, 256> gCrc32Table;
