#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelto::sound {

// The image viewer's pictures without the window: decoding to 8-bit RGB,
// the fitting box and size, and Lanczos resampling.

struct PixelSize {
  int width = 0;
  int height = 0;
  bool operator==(const PixelSize&) const = default;
};

// An 8-bit RGB picture, three bytes a pixel, rows top to bottom.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// The box an image must fit: the image area less 20 pixels each way; a
// side of 20 or less (an area not laid out yet) counts as 760 by 380.
PixelSize fitting_box(int area_width, int area_height);

// The size an image of `width` by `height` is shown at: scaled by the
// smallest of box/width, box/height and 1 (never enlarged), each side cut
// down to a whole number after a tiny allowance for rounding (1 by 624 in
// the 760 by 380 box gives 380 high), and never below 1 pixel. The image
// must have sides above 0.
PixelSize fitted_size(int width, int height, PixelSize box);

enum class ImageKind { jpeg, png, webp, other };
// Told by the first bytes.
ImageKind sniff_image(std::string_view bytes);

// What decoding gave: the picture, fitted to the box; or a failure.
struct FittedImage {
  std::optional<RgbImage> image;
  bool invalid_dimensions = false;  // a side of 0 or less
  std::string error;                // why it could not be decoded
};

// Decodes JPEG, PNG or WebP bytes to RGB (greyscale, palette and alpha
// images converted, alpha dropped) and fits the result to `box` with
// Lanczos resampling. A JPEG is decoded straight at the smallest of its
// built-in reduced scales that is still at least the fitted size. Other
// kinds give the error "unsupported image format" (the window decodes
// those with the toolkit and calls fit_image).
FittedImage decode_and_fit(std::string_view bytes, PixelSize box);

// Fits a decoded picture to `box` (resampled only when it must shrink).
RgbImage fit_image(RgbImage image, PixelSize box);

// Lanczos (a = 3) resampling to `size`.
RgbImage resample_lanczos(const RgbImage& image, PixelSize size);

}  // namespace quelto::sound
