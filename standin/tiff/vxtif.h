// What the stand-in TIFF filter VXTIF62N.DLL reports of itself beyond the
// host records: its format code, which hosts see in ImageInfo::format and
// Bitmap::sourceFormat for a plain TIFF file.
#pragma once

enum { FORMAT_TIFF = 7 };
