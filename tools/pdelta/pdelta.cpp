// pdelta - makes and applies the patcher's binary deltas from the command line (for the
// benchmark, the fuzz corpus and looking into a patch by hand).
//
//   pdelta make OLD NEW DELTA [--level N] [--segment MIB] [--whole-archive]
//   pdelta apply OLD DELTA NEW
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pd_delta.h"

static int usage() {
  std::fprintf(stderr,
               "usage: pdelta make OLD NEW DELTA [--level N] [--segment MIB] [--whole-archive]\n"
               "       pdelta apply OLD DELTA NEW\n");
  return 2;
}

int main(int argc, char **argv) {
  if (argc < 5) return usage();
  char error[256] = "";
  if (std::strcmp(argv[1], "make") == 0) {
    PD_DeltaOptions opt;
    PD_DeltaDefaults(&opt);
    for (int i = 5; i < argc; i++) {
      if (std::strcmp(argv[i], "--level") == 0 && i + 1 < argc)
        opt.level = std::atoi(argv[++i]);
      else if (std::strcmp(argv[i], "--segment") == 0 && i + 1 < argc)
        opt.segment = (uint64_t)std::strtoull(argv[++i], nullptr, 10) << 20;
      else if (std::strcmp(argv[i], "--whole-archive") == 0)
        opt.members = 0;
      else
        return usage();
    }
    PD_DeltaStats stats{};
    uint32_t code = PD_DeltaMake(argv[2], argv[3], argv[4], &opt, &stats, error, sizeof error);
    if (code != PD_OK) {
      std::fprintf(stderr, "pdelta: %s\n", error);
      return 1;
    }
    std::printf("%llu bytes, %u frames, %u copies%s\n", (unsigned long long)stats.deltaSize,
                stats.frames, stats.copied, stats.members ? ", member by member" : "");
    return 0;
  }
  if (std::strcmp(argv[1], "apply") == 0 && argc == 5) {
    uint32_t code = PD_DeltaApplyFiles(argv[2], argv[3], argv[4], error, sizeof error);
    if (code != PD_OK) {
      std::fprintf(stderr, "pdelta: %s\n", error);
      return 1;
    }
    return 0;
  }
  return usage();
}
