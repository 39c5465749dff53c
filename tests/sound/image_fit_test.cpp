/*
 * Tests fitting images into a box. fitting_box derives the box from a window size, and fitted_size
 * scales a picture's dimensions to fit it. decode_and_fit turns file bytes into packed RGB at the
 * fitted size, and resample_lanczos scales pixels directly. The decode tests build real image
 * files through test::make_image in a temporary home.
 */
#include "sound/image_fit.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"
#include "support/test_images.h"

namespace quelto::sound {
namespace {

TEST(ImageFit, TheBox) {
  // Each side over 20 loses 20, so 800x420 gives 780x400 and 21x21 gives 1x1; a side of 20 or less
  // falls back to 760 wide or 380 high.
  EXPECT_EQ(fitting_box(800, 420), (PixelSize{780, 400}));
  EXPECT_EQ(fitting_box(20, 20), (PixelSize{760, 380}));
  EXPECT_EQ(fitting_box(0, 500), (PixelSize{760, 480}));
  EXPECT_EQ(fitting_box(21, 21), (PixelSize{1, 1}));
}

TEST(ImageFit, SizesInTheStandardBox) {
  const PixelSize box{760, 380};
  struct Case {
    int w, h;
    PixelSize shown;
  };
  // The scale is the smaller box ratio and results are truncated: 4000x3000 by 380/3000 gives
  // 506.67, shown as 506, and 761x380 gives 379.5, shown as 379. Smaller pictures are not
  // enlarged, and a side never drops below 1.
  const Case cases[] = {
      {4000, 3000, {506, 380}}, {1000, 200, {760, 152}}, {500, 300, {500, 300}}, {1, 624, {1, 380}},
      {7, 3001, {1, 380}},      {3001, 7, {760, 1}},     {760, 380, {760, 380}}, {761, 380, {760, 379}},
  };
  for (const auto& c : cases) EXPECT_EQ(fitted_size(c.w, c.h, box), c.shown) << c.w << "x" << c.h;
}

class ImageDecode : public ::testing::Test {
 protected:
  test::TempHome home_;
  std::string image(const std::string& arguments, const std::string& name) {
    std::string bytes = test::make_image(home_.root(), arguments, name);
    EXPECT_FALSE(bytes.empty()) << "convert could not make " << name;
    return bytes;
  }
};

// The colour at the middle of the picture.
std::array<int, 3> middle(const RgbImage& image) {
  // Rows are stored one after another with 3 bytes per pixel; for 506x380 the middle is at
  // (190*506+253)*3.
  const size_t at = (static_cast<size_t>(image.height / 2) * image.width + image.width / 2) * 3;
  return {image.pixels[at], image.pixels[at + 1], image.pixels[at + 2]};
}

TEST_F(ImageDecode, EachKindDecodesToFittedRgb) {
  struct Case {
    std::string arguments, name;
    PixelSize shown;
    std::array<int, 3> colour;
  };
  // The palette case scales 900x100 by 760/900, giving 84.4 rows, truncated to 84.
  const Case cases[] = {
      {"-size 4000x3000 xc:'rgb(200,30,40)' -quality 90", "big.jpg", {506, 380}, {200, 30, 40}},
      {"-size 1000x200 xc:'rgb(10,200,30)'", "wide.png", {760, 152}, {10, 200, 30}},
      {"-size 500x300 xc:'rgb(20,40,220)'", "small.webp", {500, 300}, {20, 40, 220}},
      // Greyscale, palette and alpha pictures come out as RGB; alpha is
      // dropped, the colour kept.
      {"-size 300x200 xc:gray50 -colorspace Gray", "grey.jpg", {300, 200}, {127, 127, 127}},
      {"-size 300x200 xc:gray50 -colorspace Gray", "PNG8:grey.png", {300, 200}, {127, 127, 127}},
      {"-size 300x200 xc:'rgba(0,0,255,0.5)'", "PNG32:alpha.png", {300, 200}, {0, 0, 255}},
      {"-size 900x100 xc:red -type Palette", "PNG8:palette.png", {760, 84}, {255, 0, 0}},
  };
  for (const auto& c : cases) {
    // A name like PNG8:grey.png carries a format prefix; without a colon find returns npos, and
    // npos+1 wraps to 0, keeping the whole name.
    std::string file = c.name.substr(c.name.find(':') + 1);
    const std::string bytes = image(c.arguments, c.name);
    FittedImage fitted = decode_and_fit(bytes, {760, 380});
    ASSERT_TRUE(fitted.image) << file << ": " << fitted.error;
    EXPECT_EQ((PixelSize{fitted.image->width, fitted.image->height}), c.shown) << file;
    EXPECT_EQ(fitted.image->pixels.size(), static_cast<size_t>(c.shown.width) * c.shown.height * 3);
    auto colour = middle(*fitted.image);
    // A tolerance of 3 per channel allows for compression and resampling loss, so gray50 may come
    // out near 127.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(colour[i], c.colour[i], 3) << file << " channel " << i;
  }
}

TEST_F(ImageDecode, BadBytesAreClearFailures) {
  EXPECT_EQ(decode_and_fit("<html>not an image</html>", {760, 380}).error, "unsupported image format");
  const std::string jpeg = image("-size 50x50 xc:white", "cut.jpg");
  // A 20-byte head of a real JPEG must fail with a message rather than give an image.
  FittedImage cut = decode_and_fit(jpeg.substr(0, 20), {760, 380});
  EXPECT_FALSE(cut.image);
  EXPECT_FALSE(cut.error.empty());
  const std::string png = image("-size 50x50 xc:white", "cut.png");
  EXPECT_FALSE(decode_and_fit(png.substr(0, 30), {760, 380}).image);
  EXPECT_FALSE(decode_and_fit(std::string("RIFF\0\0\0\0WEBPVP8 ", 16), {760, 380}).image);
}

TEST(ImageResample, LanczosKeepsAFlatColourAndAnEdge) {
  RgbImage flat{40, 20, std::vector<std::uint8_t>(40 * 20 * 3, 90)};
  RgbImage shrunk = resample_lanczos(flat, {13, 7});
  ASSERT_EQ(shrunk.pixels.size(), 13u * 7 * 3);
  // A flat colour must come through exactly on every byte.
  for (auto v : shrunk.pixels) EXPECT_EQ(v, 90);
  // Left half black, right half white: the halves stay apart.
  RgbImage edge{100, 10, std::vector<std::uint8_t>(100 * 10 * 3, 0)};
  for (int y = 0; y < 10; ++y)
    for (int x = 50; x < 100; ++x)
      for (int c = 0; c < 3; ++c) edge.pixels[(y * 100 + x) * 3 + c] = 255;
  RgbImage half = resample_lanczos(edge, {50, 5});
  // Columns 5 and 45 of row 2 lie well inside the black and white halves; each must stay within 3
  // of its original value.
  EXPECT_LE(half.pixels[(2 * 50 + 5) * 3], 3);
  EXPECT_GE(half.pixels[(2 * 50 + 45) * 3], 252);
}

}  // namespace
}  // namespace quelto::sound
