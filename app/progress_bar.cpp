#include "app/progress_bar.h"

#include <algorithm>

namespace dorvane {

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent) {
  setRange(0, 100);
  setValue(0);
  setTextVisible(false);
  setOrientation(Qt::Horizontal);
}

bool ProgressBar::set_position(std::int32_t position) {
  position_ = position;
  const int shown = std::clamp(position, minimum(), maximum());
  if (value() == shown) return false;
  // QProgressBar paints at once on a visible change; with updates off it does not.
  // Whoever changed it turns them on again when it is time to paint.
  setUpdatesEnabled(false);
  setValue(shown);
  return true;
}

}  // namespace dorvane
