// A HUD surface that keeps what it is given: where it was shown, each picture with its
// input region, and the hides; the pointer sink it holds lets a test click on the HUD.
#pragma once

#include <QImage>

#include <optional>
#include <vector>

#include "platform/desktop/capabilities.h"

namespace murvel::desktop {

class FakeHudSurface : public HudSurface {
public:
  struct Frame {
    QImage image;
    std::vector<SurfaceRect> inputRegion;
  };

  bool show(const HudAnchor& where) override {
    shows.push_back(where);
    shown = accept;
    return accept;
  }
  bool present(const HudFrame& frame, const std::vector<SurfaceRect>& inputRegion) override {
    if (!shown) {
      ++presentedWhileHidden;
      return false;
    }
    const QImage view(static_cast<const uchar*>(frame.pixels), frame.width, frame.height, frame.stride,
                      QImage::Format_ARGB32_Premultiplied);
    frames.push_back({view.copy(), inputRegion});
    return true;
  }
  void hide() override {
    shown = false;
    ++hides;
  }
  void setPointerSink(HudPointerSink* s) override { sink = s; }

  bool accept = true;  // whether show() succeeds
  bool shown = false;
  std::vector<HudAnchor> shows;
  std::vector<Frame> frames;
  int hides = 0;
  int presentedWhileHidden = 0;
  HudPointerSink* sink = nullptr;
};

}  // namespace murvel::desktop
