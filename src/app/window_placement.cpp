/*
 * The frame shrinks to the work area before it moves, so neither clamp gets a lower bound above
 * its upper.
 */
#include "app/window_placement.h"

#include <algorithm>

QRect FrameInside(const QRect& frame, const QRect& workArea) {
  QRect fitted(frame.topLeft(), frame.size().boundedTo(workArea.size()));
  fitted.moveLeft(
      std::clamp(fitted.left(), workArea.left(), workArea.right() - fitted.width() + 1));
  fitted.moveTop(std::clamp(fitted.top(), workArea.top(), workArea.bottom() - fitted.height() + 1));
  return fitted;
}
