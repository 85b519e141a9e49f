// mltool - the text database and patch checker for patch authors.
//
//   mltool dump FILE LANG     loads FILE as the patcher's ML_Init would under language LANG
//                             and prints "ID<TAB>TEXT" for every set id (line feeds as \n,
//                             backslashes as \\); a syntax error prints the database's own
//                             message on standard error and exits 1.
//   mltool check PATCH        reads a patch as the patcher will and reports every problem
//                             a patch author wants to know before shipping; exit 0 when
//                             clean, 1 when problems were found, 2 on bad usage.
//
// PATCH is a patcher.cbf (patch.cbf beside it is read when present), a folder holding
// them, or a source folder: one holding patcher.txt (with the patch sources in "patch"
// beside it), or one holding the folders "patcher" and "patch". Source folders are packed
// into temporary archives first, so that they are read exactly as archives are.

#include <cstdio>
#include <string>
#include <vector>

#include "bf.h"
#include "ml.h"
#include "pk_check.h"
#include "pk_texts.h"
#include "rt.h"

namespace {

int Usage() {
  fprintf(stderr,
          "usage: mltool dump FILE LANG\n"
          "       mltool check PATCHER_CBF | FOLDER\n");
  return 2;
}

// ---------------------------------------------------------------------------
// dump
// ---------------------------------------------------------------------------

int Dump(const char *file, const char *languageArg) {
  std::string language = languageArg;
  RT_StrUpr(language.data());
  BF_Settings s = {"*.cbf", nullptr, nullptr, 1, 0, 0, 0};
  if (BF_Init(&s) != 1) {
    fprintf(stderr, "mltool: cannot start the file system\n");
    return 1;
  }
  int ok = ML_Init(language.c_str(), file);
  BF_Done();
  if (!ok) {
    if (ML_GetError()[0])
      fprintf(stderr, "%s\n", PK_Utf8(ML_GetError()).c_str());
    else
      fprintf(stderr, "mltool: cannot read %s\n", file);
    ML_FreeAll();
    return 1;
  }
  for (uint32_t id = 0; id <= ML_MAX_ID; id++) {
    if (!ML_HasText(id)) continue;
    const char16_t *text = ML_GetTextW(id);
    if (id == ML_MAX_ID && !text[0]) continue;  // the empty fallback is not a set text
    std::u16string line;
    for (const char16_t *c = text; *c; c++) {
      if (*c == u'\n')
        line += u"\\n";
      else if (*c == u'\\')
        line += u"\\\\";
      else
        line += *c;
    }
    printf("%u\t%s\n", id, PK_Utf8(line.c_str()).c_str());
  }
  ML_FreeAll();
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  RT_Settings settings = {0, nullptr, nullptr};
  RT_Start(&settings);
  RT_SetMessageBoxHook(PK_AnswerBoxes, nullptr);
  int rc;
  if (argc == 4 && std::string(argv[1]) == "dump")
    rc = Dump(argv[2], argv[3]);
  else if (argc == 3 && std::string(argv[1]) == "check")
    rc = PK_CheckPatch(argv[2], stdout);
  else
    rc = Usage();
  RT_Stop();
  return rc;
}
