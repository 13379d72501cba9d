// The heap policy of the host's process. The C library's allocator is the process's, so the
// process that owns it (the engine, here the host stand-in) chooses how it keeps freed memory;
// a renderer plug-in it loads changes nothing of it.
#pragma once

// Keeps up to 64 MB of freed heap in the process and serves blocks below 32 MB from the heap.
// Mesa's software rasteriser bins every frame into 64 KB blocks that it frees when the frame is
// drawn: with the C library's own limits the freed top of the heap goes back to the system at
// each frame and is faulted in again at the next, page by page (about a third of Quillax's frame),
// and the frame read-backs of a few megabytes are mapped and unmapped each time. A limit the user
// set (MALLOC_MMAP_THRESHOLD_, MALLOC_TRIM_THRESHOLD_ or GLIBC_TUNABLES) is left as it is. The
// first call chooses; later calls do nothing.
void HostKeepFreedHeap();
