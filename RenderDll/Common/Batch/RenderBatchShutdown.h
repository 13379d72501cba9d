// The end of the render batch's process-wide records, declared apart from the batch record so
// that code compiled without a batch index width can call it.
#pragma once

// Frees the fog layers the last batch appended, and empties the batch record and the rows of the
// animated blends' textures: what a process (or a test) does last, after the back-end has freed
// the batch's arrays.
void RBShutdown();
