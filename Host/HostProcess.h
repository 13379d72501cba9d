// Settings of the host's process. The C library's allocator and the environment are the
// process's, so the process that owns them (the engine, here the host stand-in) chooses them; a
// renderer plug-in it loads changes nothing of them.
#pragma once

// Keeps up to 64 MB of freed heap in the process and serves blocks below 32 MB from the heap.
// Mesa's software rasteriser bins every frame into 64 KB blocks that it frees when the frame is
// drawn: with the C library's own limits the freed top of the heap goes back to the system at
// each frame and is faulted in again at the next, page by page (about a third of Quillax's frame),
// and the frame read-backs of a few megabytes are mapped and unmapped each time. A limit the user
// set (MALLOC_MMAP_THRESHOLD_, MALLOC_TRIM_THRESHOLD_ or GLIBC_TUNABLES) is left as it is. The
// first call chooses; later calls do nothing.
void HostKeepFreedHeap();

// Asks Mesa for its software rasteriser (llvmpipe), so that the demo's frames and the tests'
// pixels are the same on a machine with a graphics card as on one without. Read when Mesa
// starts, so it is chosen before the first renderer opens; a driver the user chose
// (LIBGL_ALWAYS_SOFTWARE, GALLIUM_DRIVER) is left as it is.
void HostChooseSoftwareGL();
