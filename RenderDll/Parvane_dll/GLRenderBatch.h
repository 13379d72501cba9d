// Parvane's render-batch block: the common block layout, with the vertex array in system memory
// and the vertex arrays of the fast-memory ring.
#pragma once

#include "RenderDll/Common/Batch/RenderBatchBlock.h"
