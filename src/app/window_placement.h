#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

// Where a window's frame, title bar included, goes so that all of it is on the work area: moved
// in from whichever edge it crosses, and cut to the work area's size where it is larger (from
// the right and the bottom, so that the title bar stays in reach).
QRect FrameInside(const QRect& frame, const QRect& workArea);

// The frame a window manager is taken to draw around a window before the real one is known:
// `allowance` is the room the frame takes in all, most of its height in the title bar.
inline QMargins EstimatedFrame(const QSize& allowance) {
  const int side = allowance.width() / 2;
  return {side, allowance.height() - side, side, side};
}
