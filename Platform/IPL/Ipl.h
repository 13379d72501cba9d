// Our stand-in for the three functions of the image-processing library that the renderer
// imports: image headers over the caller's pixels, and a resize with linear interpolation.
#pragma once

#define IPL_DEPTH_8U 8
#define IPL_DATA_ORDER_PIXEL 0
#define IPL_ORIGIN_TL 0
#define IPL_ALIGN_DWORD 4
#define IPL_INTER_NN 0
#define IPL_INTER_LINEAR 1

struct IplROI;
struct IplTileInfo;

// An image header; the pixels belong to whoever sets imageData.
struct IplImage
{
  int nChannels;
  int alphaChannel;
  int depth;             // bits per channel, IPL_DEPTH_8U
  char colorModel[4];
  char channelSeq[4];
  int dataOrder;
  int origin;
  int align;
  int width, height;
  int imageSize;         // bytes of the pixels: widthStep * height
  char* imageData;
  int widthStep;         // bytes per row, a multiple of align
};

IplImage* iplCreateImageHeader(int nChannels, int alphaChannel, int depth, const char* colorModel,
                               const char* channelSeq, int dataOrder, int origin, int align,
                               int width, int height, IplROI* roi, IplImage* maskROI,
                               void* imageId, IplTileInfo* tileInfo);
// Scales src into dst by xDst / xSrc across and yDst / ySrc down. Only 8-bit pixel-interleaved
// images are resized; others are left unchanged.
void iplResize(IplImage* src, IplImage* dst, int xDst, int xSrc, int yDst, int ySrc,
               int interpolate);
void iplDeallocateHeader(IplImage* image);
