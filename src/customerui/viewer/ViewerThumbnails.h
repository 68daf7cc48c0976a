// ViewerThumbnails: the viewer canvas's thumbnails for other windows. It keeps the current
// thumbnail of the remote screen (or of the canvas's state screen), scaled copies of it on
// request, and the client windows: each new thumbnail drops every client's cached copy and posts
// the client message 40966 with the provider as its last parameter. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "capture/image/ZTImage.h"
#include "pal/gui/PalGuiPaint.h"

class ViewerThumbnails {
 public:
  static constexpr uint32_t kNewThumbnail = 40966;

  // w by w / ratio, or ratio·h by h when w / ratio exceeds h (ratio 1.0 for a zero height).
  static ZTSize fit(int32_t width, int32_t height, int32_t sourceWidth, int32_t sourceHeight);
  // A copy of `source` scaled to width by height; null when it cannot be made.
  static std::shared_ptr<ZTImage> scaled(const ZTImage& source, int32_t width, int32_t height);

  std::shared_ptr<ZTImage> getThumbnail() const { return current_; }
  // A copy fitting the rectangle, no larger than the thumbnail itself; 2021 without a thumbnail,
  // 2004 when the copy cannot be made.
  ZTResult getThumbnailFitting(const pal::Rect& rect, std::shared_ptr<ZTImage>& out) const;
  // The client's copy at that height, made on its first request after each new thumbnail.
  ZTResult getThumbnailFor(pal::WindowHandle client, int32_t height, std::shared_ptr<ZTImage>& out);
  void addThumbnailClient(pal::WindowHandle client);
  void removeThumbnailClient(pal::WindowHandle client);
  // The new current thumbnail: the clients' copies go and each client is told.
  void setThumbnail(std::shared_ptr<ZTImage> image);
  size_t clientCount() const { return clients_.size(); }

 private:
  struct Client {
    pal::WindowHandle window;
    std::shared_ptr<ZTImage> cached;
  };
  std::shared_ptr<ZTImage> current_;
  std::vector<Client> clients_;
};
