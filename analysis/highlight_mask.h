#pragma once
// The highlight mask: object pixels at or above a luminance threshold.

#include "core/image.h"

// target becomes the luminance's size: white where the matte holds the
// object and the luminance is at least threshold, black elsewhere. False,
// with target untouched, when the matte is not the luminance's size.
bool buildHighlightMask(const GrayImage& luminance, const ByteImage& matte, float threshold, ByteImage& target);
