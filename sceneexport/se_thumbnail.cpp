// Thumbnail of the active viewport. For now no thumbnail is made and the 12288 bytes stay
// zero, which the format allows.
#include "se_stages.h"

uint32_t SE_MakeThumbnail(QmxExporter &exp, uint8_t *dest) {
  (void)exp;
  (void)dest;
  return 0;
}
