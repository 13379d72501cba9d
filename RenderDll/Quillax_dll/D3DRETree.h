// Quillax's half of the tree elements: their device buffers.
#pragma once

// Releases the buffers of every tree while their device is still there, before a close lets it
// go; the next open's build makes them again on the new device.
void D3D_ForgetTreeGeometry();
