// The plug-in library itself adds nothing: the export lives in GLExport.cpp, linked whole.
