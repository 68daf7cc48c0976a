// The platform part of the clipboard plug-in: reads and writes the local clipboard's text and tells
// its listener when another program changed it. Containers carry the text as "ClipboardText".
//
// ClipboardImplFactory is the one process-wide maker of platform parts; the plug-in asks it on
// initialize. The X11 factory is installed when nothing else is; tests install their own.
#pragma once

#include <memory>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTResult.h"

class IClipboardImplListener {
 public:
  virtual ~IClipboardImplListener() = default;
  // The local clipboard text changed (another program's write); called on the platform part's
  // thread. The answer is not looked at.
  virtual ZTResult localClipboardChanged(const ZTContainer& textContainer) = 0;
};

class IClipboardImpl {
 public:
  virtual ~IClipboardImpl() = default;
  // The listener must outlive the platform part.
  virtual ZTResult initialize(IClipboardImplListener* listener) = 0;
  virtual ZTResult getClipboard(ZTContainer& textContainer) = 0;
  virtual ZTResult setClipboard(const ZTContainer& textContainer) = 0;
  virtual ZTResult clearClipboard() = 0;
};

class ClipboardImplFactory {
 public:
  virtual ~ClipboardImplFactory() = default;
  // 2004 when the part cannot be made.
  virtual ZTResult create(std::unique_ptr<IClipboardImpl>& out) = 0;

  // The process's factory: the installed one, else the X11 one for $DISPLAY.
  static ClipboardImplFactory* instance();
  // Replaces the process's factory (null: back to X11); the caller keeps it alive while installed.
  static void install(ClipboardImplFactory* factory);
};
