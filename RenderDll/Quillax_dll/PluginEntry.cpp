// The plug-in library itself adds nothing: the export lives in D3DRender.cpp, linked whole.
