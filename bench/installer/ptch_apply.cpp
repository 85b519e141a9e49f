// ptch_apply.cpp - applies a patch archive to a folder with the patch engine alone, as
// the progress page would (start, poll until the end). For the engine benchmark.
//
//   ptch_apply ARCHIVE GAMEDIR      exit status 0 when the patch was applied, else 1

#include <cstdio>

#include "bf.h"
#include "ml.h"
#include "ptch_app.h"
#include "ptch_engine.h"
#include "rt.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ptch_apply ARCHIVE GAMEDIR\n");
    return 2;
  }
  RT_Settings rs = {0, nullptr, nullptr};
  RT_Start(&rs);
  BF_Settings s = {"*.cbf", nullptr, nullptr, 0, 0, 0, 0};
  if (!BF_Init(&s) || BF_AddArchive(argv[1], BF_MOUNT_APPEND) != BF_OK) {
    std::fprintf(stderr, "ptch_apply: cannot mount %s\n", argv[1]);
    return 1;
  }
  ML_SetString(ML_MAX_ID, "");
  RT_StrLCpy(g_ptch.gameDir, sizeof g_ptch.gameDir, argv[2]);
  CopyState cs;
  uint32_t result = PTCH_POLL_FAILED;
  if (PTCH_CopyStateInit(&cs) && PTCH_StartCopy(&cs, "patch")) {
    while ((result = PTCH_PollCopy(&cs, nullptr)) == PTCH_POLL_NONE) RT_Sleep(1);
  }
  if (result != PTCH_POLL_SUCCEEDED) {
    char text[PTCH_ERROR_CHARS];
    RT_WideToAnsi(text, g_ptch.errorText);
    std::fprintf(stderr, "ptch_apply: the copy failed %s\n", text);
  }
  PTCH_CopyStateDone(&cs);
  BF_Done();
  ML_FreeAll();
  return result == PTCH_POLL_SUCCEEDED ? 0 : 1;
}
