// The codec benchmark's baselines on one tile of 32-bit pixels: libjpeg-turbo (quality 75, 4:2:0,
// a full JFIF stream), and a plain palette coder as screen sharing could have it: a tile of one
// colour is that colour; up to 256 colours are a palette and 1, 2, 4 or 8-bit indices per pixel
// (rows padded to a byte), deflated at the coder's zlib level with a stream kept from tile to
// tile (deflateReset); more colours go to the JPEG layer (the only inexact tiles).
#pragma once

#include <jpeglib.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codecs/base/ZTCodecImage.h"

namespace baseline {

inline std::vector<uint8_t> turboEncode(const ZTImage& image) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr error{};
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = image.getWidth();
  cinfo.image_height = image.getHeight();
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 75, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = image.getScanLine(cinfo.next_scanline);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> bytes(out, out + size);
  free(out);
  return bytes;
}

inline void turboDecode(const uint8_t* bytes, size_t size, ZTImage& image) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr error{};
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes, size);
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&cinfo);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = image.getScanLine(cinfo.output_scanline);
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
}

class PaletteZlib {
 public:
  enum : uint8_t { kFill = 0, kPalette = 1, kJpeg = 2 };

  explicit PaletteZlib(int level) {
    deflateInit(&deflate_, level);
    inflateInit(&inflate_);
  }
  ~PaletteZlib() {
    deflateEnd(&deflate_);
    inflateEnd(&inflate_);
  }
  PaletteZlib(const PaletteZlib&) = delete;
  PaletteZlib& operator=(const PaletteZlib&) = delete;

  // One tile: [kind] then [colour x3] | [count-1][palette x3][deflated indices] | [JFIF].
  std::vector<uint8_t> encode(const ZTImage& tile) {
    const int w = tile.getWidth(), h = tile.getHeight();
    std::vector<uint8_t> out;
    if (!collect(tile)) {
      out.push_back(kJpeg);
      const std::vector<uint8_t> jpeg = turboEncode(tile);
      out.insert(out.end(), jpeg.begin(), jpeg.end());
      return out;
    }
    if (colors_.size() == 1) {
      out = {kFill, uint8_t(colors_[0] >> 16), uint8_t(colors_[0] >> 8), uint8_t(colors_[0])};
      return out;
    }
    const int bits = colors_.size() <= 2 ? 1 : colors_.size() <= 4 ? 2 : colors_.size() <= 16 ? 4 : 8;
    const int rowBytes = (w * bits + 7) / 8;
    packed_.assign(static_cast<size_t>(rowBytes) * h, 0);
    for (int y = 0; y < h; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(tile.getScanLine(y));
      uint8_t* to = &packed_[static_cast<size_t>(y) * rowBytes];
      for (int x = 0; x < w; ++x) {
        const uint8_t index = indexOf(row[x] & 0xffffff);
        to[x * bits / 8] |= static_cast<uint8_t>(index << (8 - bits - (x * bits) % 8));
      }
    }
    out.push_back(kPalette);
    out.push_back(static_cast<uint8_t>(colors_.size() - 1));
    for (uint32_t c : colors_) out.insert(out.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    const size_t head = out.size();
    out.resize(head + deflateBound(&deflate_, packed_.size()));
    deflateReset(&deflate_);
    deflate_.next_in = packed_.data();
    deflate_.avail_in = static_cast<uInt>(packed_.size());
    deflate_.next_out = out.data() + head;
    deflate_.avail_out = static_cast<uInt>(out.size() - head);
    deflate(&deflate_, Z_FINISH);
    out.resize(out.size() - deflate_.avail_out);
    return out;
  }

  // False when the bytes do not make a tile of `tile`'s size.
  bool decode(const std::vector<uint8_t>& in, ZTImage& tile) {
    const int w = tile.getWidth(), h = tile.getHeight();
    if (in.empty()) return false;
    if (in[0] == kJpeg) {
      turboDecode(in.data() + 1, in.size() - 1, tile);
      return true;
    }
    if (in[0] == kFill) {
      const uint32_t c = uint32_t(in[1]) << 16 | uint32_t(in[2]) << 8 | in[3];
      for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(tile.getScanLine(y));
        for (int x = 0; x < w; ++x) row[x] = c;
      }
      return true;
    }
    const size_t count = static_cast<size_t>(in[1]) + 1;
    uint32_t palette[256];
    for (size_t i = 0; i < count; ++i)
      palette[i] = uint32_t(in[2 + i * 3]) << 16 | uint32_t(in[3 + i * 3]) << 8 | in[4 + i * 3];
    const int bits = count <= 2 ? 1 : count <= 4 ? 2 : count <= 16 ? 4 : 8;
    const int rowBytes = (w * bits + 7) / 8;
    packed_.resize(static_cast<size_t>(rowBytes) * h);
    inflateReset(&inflate_);
    const size_t head = 2 + count * 3;
    inflate_.next_in = const_cast<uint8_t*>(in.data() + head);
    inflate_.avail_in = static_cast<uInt>(in.size() - head);
    inflate_.next_out = packed_.data();
    inflate_.avail_out = static_cast<uInt>(packed_.size());
    if (inflate(&inflate_, Z_FINISH) != Z_STREAM_END) return false;
    const uint8_t mask = static_cast<uint8_t>((1 << bits) - 1);
    for (int y = 0; y < h; ++y) {
      const uint8_t* from = &packed_[static_cast<size_t>(y) * rowBytes];
      auto* row = reinterpret_cast<uint32_t*>(tile.getScanLine(y));
      for (int x = 0; x < w; ++x) row[x] = palette[(from[x * bits / 8] >> (8 - bits - (x * bits) % 8)) & mask];
    }
    return true;
  }

 private:
  // The tile's colours in order of appearance; false past 256.
  bool collect(const ZTImage& tile) {
    colors_.clear();
    std::memset(slots_, 0xff, sizeof slots_);
    for (int y = 0; y < tile.getHeight(); ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(tile.getScanLine(y));
      uint32_t last = 0xffffffff;
      for (int x = 0; x < tile.getWidth(); ++x) {
        const uint32_t c = row[x] & 0xffffff;
        if (c == last) continue;
        last = c;
        uint32_t s = (c * 2654435761u) >> 23;
        while (slots_[s] != 0xffffffff && colors_[slots_[s]] != c) s = (s + 1) & 511;
        if (slots_[s] != 0xffffffff) continue;
        if (colors_.size() == 256) return false;
        slots_[s] = static_cast<uint32_t>(colors_.size());
        colors_.push_back(c);
      }
    }
    return true;
  }
  uint8_t indexOf(uint32_t c) const {
    uint32_t s = (c * 2654435761u) >> 23;
    while (colors_[slots_[s]] != c) s = (s + 1) & 511;
    return static_cast<uint8_t>(slots_[s]);
  }

  z_stream deflate_{};
  z_stream inflate_{};
  std::vector<uint32_t> colors_;
  uint32_t slots_[512];
  std::vector<uint8_t> packed_;
};

}  // namespace baseline
