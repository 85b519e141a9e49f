// Material list of the root node. For now the list is written empty (count 0); the
// records made from exp.materials and the per-node material tables go here.
#include "qmx_format.h"
#include "se_stages.h"

uint32_t SE_ExportMaterialList(QmxExporter &exp) {
  exp.image.Put32(QMX_MATERIALS);
  exp.image.Put32(12);
  exp.image.Put32(0);
  return 0;
}
