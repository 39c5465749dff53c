/*
 * Decodes JPEG, PNG or WebP bytes, chosen by their leading signature bytes, into 8-bit RGB and
 * shrinks the result to fit a box, never enlarging it. Each decoder rejects a zero size, and the
 * JPEG and PNG decoders also reject more than kMaxPixels, before pixel memory is allocated. JPEG
 * is first scaled down by libjpeg in steps of n/8 while decoding. Any remaining difference is
 * closed by a separable Lanczos-3 resample. Failures come back inside FittedImage rather than as
 * exceptions.
 */
#include "sound/image_fit.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <png.h>
#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <numbers>

namespace quelto::sound {

namespace {

// Beyond this many pixels a picture is refused rather than decoded (a
// small file can claim a huge size).
constexpr std::int64_t kMaxPixels = 100'000'000;

// manager must stay the first member, because jpeg_fail casts libjpeg's error pointer back to the
// whole struct.
struct JpegError {
  jpeg_error_mgr manager{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
};

// Replaces libjpeg's default error exit, which ends the process. It stores the message and jumps
// back to decode_jpeg's setjmp.
void jpeg_fail(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  info->err->format_message(info, error->message);
  std::longjmp(error->jump, 1);
}

// libjpeg's warnings and trace messages are dropped.
void jpeg_quiet(j_common_ptr, int) {}

FittedImage decode_jpeg(std::string_view bytes, PixelSize box) {
  FittedImage out;
  RgbImage image;
  jpeg_decompress_struct info{};
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpeg_fail;
  error.manager.emit_message = jpeg_quiet;
  // Nonzero only when jpeg_fail jumps back. The decoder is then destroyed and its message
  // returned.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    out.error = error.message;
    return out;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  // Only the header is read, so the size checks run before any pixel memory is allocated.
  jpeg_read_header(&info, TRUE);
  const int width = static_cast<int>(info.image_width);
  const int height = static_cast<int>(info.image_height);
  if (width <= 0 || height <= 0) {
    jpeg_destroy_decompress(&info);
    out.invalid_dimensions = true;
    return out;
  }
  // Multiplied in 64 bits, so 50000 x 50000 cannot overflow int.
  if (std::int64_t{width} * height > kMaxPixels) {
    jpeg_destroy_decompress(&info);
    out.error = "image too large";
    return out;
  }
  const PixelSize target = fitted_size(width, height, box);
  // The smallest scale n/8 whose output is still at least the target.
  info.scale_denom = 8;
  info.scale_num = 8;
  // Sizes are rounded up the way libjpeg rounds its scaled output. For example, 4000x3000 with a
  // target of 746x560: n=1 gives 500x375, too small, while n=2 gives 1000x750. That is decoded and
  // then resampled. When no n below 8 is enough, 8/8 decodes at full size.
  for (unsigned n = 1; n <= 8; ++n) {
    const auto scaled_w = (static_cast<std::int64_t>(width) * n + 7) / 8;
    const auto scaled_h = (static_cast<std::int64_t>(height) * n + 7) / 8;
    if (scaled_w >= target.width && scaled_h >= target.height) {
      info.scale_num = n;
      break;
    }
  }
  // Grayscale files are expanded to three channels as well.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  image.width = static_cast<int>(info.output_width);
  image.height = static_cast<int>(info.output_height);
  image.pixels.resize(static_cast<size_t>(image.width) * image.height * 3);
  while (info.output_scanline < info.output_height) {
    // Each scanline is written straight into its row of the output buffer.
    JSAMPROW row = image.pixels.data() + static_cast<size_t>(info.output_scanline) * image.width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  if (image.width != target.width || image.height != target.height) image = resample_lanczos(image, target);
  out.image = std::move(image);
  return out;
}

FittedImage decode_png(std::string_view bytes, PixelSize box) {
  FittedImage out;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  // libpng's simplified API, with only the header read here.
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    out.error = png.message;
    return out;
  }
  if (png.width == 0 || png.height == 0) {
    png_image_free(&png);
    out.invalid_dimensions = true;
    return out;
  }
  // Widened before multiplying for the same overflow reason as the JPEG check.
  if (std::int64_t{png.width} * png.height > kMaxPixels) {
    png_image_free(&png);
    out.error = "image too large";
    return out;
  }
  // Read with alpha, then drop it: the colours stay as they are.
  png.format = PNG_FORMAT_RGBA;
  // The format is set first because PNG_IMAGE_SIZE depends on it.
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) {
    out.error = png.message;
    png_image_free(&png);
    return out;
  }
  RgbImage image;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.pixels.resize(static_cast<size_t>(image.width) * image.height * 3);
  // i walks RGBA four bytes at a time and j walks RGB three at a time.
  for (size_t i = 0, j = 0; j < image.pixels.size(); i += 4, j += 3) {
    image.pixels[j] = rgba[i];
    image.pixels[j + 1] = rgba[i + 1];
    image.pixels[j + 2] = rgba[i + 2];
  }
  out.image = fit_image(std::move(image), box);
  return out;
}

FittedImage decode_webp(std::string_view bytes, PixelSize box) {
  FittedImage out;
  int width = 0;
  int height = 0;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  // Reads only the header for the size.
  if (!WebPGetInfo(data, bytes.size(), &width, &height)) {
    out.error = "not a valid WebP image";
    return out;
  }
  if (width <= 0 || height <= 0) {
    out.invalid_dimensions = true;
    return out;
  }
  RgbImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * height * 3);
  // The row stride is width * 3, matching the buffer sized just above.
  if (!WebPDecodeRGBInto(data, bytes.size(), image.pixels.data(), image.pixels.size(), width * 3)) {
    out.error = "the WebP image could not be decoded";
    return out;
  }
  out.image = fit_image(std::move(image), box);
  return out;
}

// The Lanczos kernel with a = 3: 1 at zero, 0 outside (-3, 3), and 3·sin(πx)·sin(πx/3)/(πx)²
// between.
double lanczos(double x) {
  constexpr double kA = 3.0;
  if (x == 0.0) return 1.0;
  if (x <= -kA || x >= kA) return 0.0;
  const double px = std::numbers::pi * x;
  return kA * std::sin(px) * std::sin(px / kA) / (px * px);
}

// For each output position: the first source index and the weights.
struct Taps {
  // The leftmost source index each output position reads.
  std::vector<int> first;
  // How many source samples that position uses, at most width.
  std::vector<int> count;
  std::vector<float> weights;  // count entries per position, packed
  int width = 0;               // the largest count
};

// When shrinking, the kernel is stretched by the scale so each output covers its whole source
// footprint. When enlarging, it stays three wide. For example, source 1000 to target 760 gives a
// scale of about 1.316, a support of about 3.95 and a width of 9. Output 0 centres at 0.658 and
// reads sources 0 to 4, because the low end is clipped at 0.
Taps make_taps(int source, int target) {
  Taps taps;
  const double scale = static_cast<double>(source) / target;
  const double support = 3.0 * std::max(scale, 1.0);
  const double filter_scale = std::max(scale, 1.0);
  taps.width = static_cast<int>(std::ceil(support)) * 2 + 1;
  taps.first.resize(target);
  taps.count.resize(target);
  taps.weights.assign(static_cast<size_t>(target) * taps.width, 0.0f);
  for (int i = 0; i < target; ++i) {
    const double center = (i + 0.5) * scale;
    int lo = std::max(0, static_cast<int>(std::floor(center - support)));
    int hi = std::min(source, static_cast<int>(std::ceil(center + support)));
    // Keeps count within width so a position's weights stay inside its slot.
    hi = std::min(hi, lo + taps.width);
    double total = 0.0;
    float* w = &taps.weights[static_cast<size_t>(i) * taps.width];
    for (int s = lo; s < hi; ++s) {
      const double value = lanczos((s + 0.5 - center) / filter_scale);
      w[s - lo] = static_cast<float>(value);
      total += value;
    }
    // Weights are scaled to sum to 1, so a flat colour stays flat even where taps are clipped at
    // the edges.
    if (total != 0.0)
      for (int k = 0; k < hi - lo; ++k) w[k] = static_cast<float>(w[k] / total);
    taps.first[i] = lo;
    taps.count[i] = hi - lo;
  }
  return taps;
}

std::uint8_t clamp_byte(float v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

// Leaves a 20-pixel margin. A side of 20 or less falls back alone, so an 800x20 area gives
// 780x380.
PixelSize fitting_box(int area_width, int area_height) {
  PixelSize box{area_width - 20, area_height - 20};
  if (area_width <= 20) box.width = 760;
  if (area_height <= 20) box.height = 380;
  return box;
}

PixelSize fitted_size(int width, int height, PixelSize box) {
  // The smaller side ratio, capped at 1 so nothing is enlarged.
  const double scale =
      std::min({static_cast<double>(box.width) / width, static_cast<double>(box.height) / height, 1.0});
  if (scale >= 1.0) return {width, height};
  // For example, 4000x3000 into 760x560 has a scale of 560/3000. The allowance keeps 3000 * scale
  // at 560 instead of a floating-point 559.99..., and 4000 gives 746. Each side is at least 1, so
  // 10000x1 into 100x100 gives 100x1.
  constexpr double kAllowance = 1e-6;
  auto side = [&](int length) {
    return std::max(1, static_cast<int>(std::floor(length * scale + kAllowance)));
  };
  return {side(width), side(height)};
}

// Only leading bytes are checked. Input too short for a signature counts as other.
ImageKind sniff_image(std::string_view bytes) {
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF)
    return ImageKind::jpeg;
  if (bytes.size() >= 8 && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8))
    return ImageKind::png;
  // WebP is a RIFF container whose form type sits at offset 8.
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP")
    return ImageKind::webp;
  return ImageKind::other;
}

FittedImage decode_and_fit(std::string_view bytes, PixelSize box) {
  switch (sniff_image(bytes)) {
    case ImageKind::jpeg:
      return decode_jpeg(bytes, box);
    case ImageKind::png:
      return decode_png(bytes, box);
    case ImageKind::webp:
      return decode_webp(bytes, box);
    case ImageKind::other:
      break;
  }
  FittedImage out;
  out.error = "unsupported image format";
  return out;
}

// An empty image, or one that already fits, is returned untouched.
RgbImage fit_image(RgbImage image, PixelSize box) {
  if (image.width <= 0 || image.height <= 0) return image;
  const PixelSize target = fitted_size(image.width, image.height, box);
  if (target.width == image.width && target.height == image.height) return image;
  return resample_lanczos(image, target);
}

RgbImage resample_lanczos(const RgbImage& image, PixelSize size) {
  RgbImage out;
  out.width = size.width;
  out.height = size.height;
  // An empty source or target gives an image with the requested size and no pixels.
  if (image.width <= 0 || image.height <= 0 || size.width <= 0 || size.height <= 0) return out;
  // Across each row first, into floats, then down each column.
  const Taps across = make_taps(image.width, size.width);
  const Taps down = make_taps(image.height, size.height);
  // The horizontal result: target width by source height, kept in floats so rounding happens only
  // once, at the end.
  std::vector<float> middle(static_cast<size_t>(size.width) * image.height * 3);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* row = &image.pixels[static_cast<size_t>(y) * image.width * 3];
    float* into = &middle[static_cast<size_t>(y) * size.width * 3];
    for (int x = 0; x < size.width; ++x) {
      const float* w = &across.weights[static_cast<size_t>(x) * across.width];
      const std::uint8_t* from = row + static_cast<size_t>(across.first[x]) * 3;
      float r = 0, g = 0, b = 0;
      for (int k = 0; k < across.count[x]; ++k) {
        r += w[k] * from[k * 3];
        g += w[k] * from[k * 3 + 1];
        b += w[k] * from[k * 3 + 2];
      }
      into[x * 3] = r;
      into[x * 3 + 1] = g;
      into[x * 3 + 2] = b;
    }
  }
  out.pixels.resize(static_cast<size_t>(size.width) * size.height * 3);
  const size_t stride = static_cast<size_t>(size.width) * 3;
  std::vector<float> sum(stride);
  for (int y = 0; y < size.height; ++y) {
    std::fill(sum.begin(), sum.end(), 0.0f);
    const float* w = &down.weights[static_cast<size_t>(y) * down.width];
    // Each output row adds weighted whole rows of the intermediate buffer, one tap at a time.
    for (int k = 0; k < down.count[y]; ++k) {
      const float* from = &middle[static_cast<size_t>(down.first[y] + k) * stride];
      const float weight = w[k];
      for (size_t i = 0; i < stride; ++i) sum[i] += weight * from[i];
    }
    std::uint8_t* into = &out.pixels[static_cast<size_t>(y) * stride];
    for (size_t i = 0; i < stride; ++i) into[i] = clamp_byte(sum[i]);
  }
  return out;
}

}  // namespace quelto::sound
