// Whole-scene smoothing over the finished scene image. For now it changes nothing.
#include "se_stages.h"

int SE_SmoothScene(QmxExporter &exp) {
  (void)exp;
  return 0;
}
