// fntmake - makes the language font files (Languages\CODE.fnt) that a patch ships, and
// draws previews of them.
//
//   fntmake OUT.fnt --face NAME --height N [--weight N] [--chars FIRST-LAST] [--ansi]
//           [--file FONT.ttf]            (native build: rasterise this font file)
//   fntmake --preview FONT.fnt OUT.bmp TEXT [--width W]
//
// The font is rasterised by the toolkit itself (GDI on Windows, FreeType elsewhere),
// written as font chunk 0 of a record store, and read back to check that the file
// holds exactly the glyphs that were made. --height is the character height in pixels.
// A warning is printed when the font's line height exceeds the toolkit's line height.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "guib_font.h"
#include "guib_store.h"
#include "guib_text.h"
#include "pk_assets.h"
#include "rt.h"

namespace {

int Usage() {
  fprintf(stderr,
          "usage: fntmake OUT.fnt --face NAME --height N [--weight N] [--chars FIRST-LAST] "
          "[--ansi] [--file FONT.ttf]\n"
          "       fntmake --preview FONT.fnt OUT.bmp TEXT [--width W]\n");
  return 2;
}

bool Number(const char *s, long *out) {
  char *end;
  long v = strtol(s, &end, 0);
  if (!*s || *end) return false;
  *out = v;
  return true;
}

int Make(int argc, char **argv) {
  const char *out = argv[1], *face = nullptr, *file = nullptr;
  long height = 0, weight = 400, first = 32, last = 127;
  bool ansi = false;
  for (int i = 2; i < argc; i++) {
    const char *a = argv[i];
    bool more = i + 1 < argc;
    if (!strcmp(a, "--face") && more) {
      face = argv[++i];
    } else if (!strcmp(a, "--height") && more) {
      if (!Number(argv[++i], &height) || height < 1 || height > 100) {
        fprintf(stderr, "fntmake: --height wants 1 to 100 pixels\n");
        return 2;
      }
    } else if (!strcmp(a, "--weight") && more) {
      if (!Number(argv[++i], &weight) || weight < 0 || weight > 1000) {
        fprintf(stderr, "fntmake: --weight wants 0 to 1000\n");
        return 2;
      }
    } else if (!strcmp(a, "--chars") && more) {
      char buf[64];
      RT_StrLCpy(buf, sizeof(buf), argv[++i]);
      // The dash after the first character (FIRST may not be empty); an empty argument
      // has nothing after its terminator to search.
      char *dash = buf[0] ? strchr(buf + 1, '-') : nullptr;
      if (!dash) return Usage();
      *dash = 0;
      if (!Number(buf, &first) || !Number(dash + 1, &last) || first < 0 || last > 0xFFFF ||
          first > last) {
        fprintf(stderr, "fntmake: --chars wants FIRST-LAST within 0-65535\n");
        return 2;
      }
    } else if (!strcmp(a, "--ansi")) {
      ansi = true;
    } else if (!strcmp(a, "--file") && more) {
#ifdef _WIN32
      fprintf(stderr, "fntmake: --file needs the native build (GDI uses installed faces)\n");
      return 2;
#else
      file = argv[++i];
#endif
    } else {
      return Usage();
    }
  }
  if (!face || !height) return Usage();
  if (ansi && last > 255) {
    fprintf(stderr, "fntmake: --ansi codes are bytes (0-255)\n");
    return 2;
  }
  PK_FontSpec request;
  request.face = face;
  request.file = file ? file : "";
  request.height = (int32_t)height;
  request.weight = (int32_t)weight;
  request.first = (uint32_t)first;
  request.last = (uint32_t)last;
  request.ansi = ansi;
  PK_FontInfo info;
  std::string error;
  if (PK_MakeFont(request, out, &info, &error)) {
    fprintf(stderr, "fntmake: %s\n", error.c_str());
    return 1;
  }
  printf("%s: %u glyphs, line height %d, ascent %d\n", out, info.glyphs, info.lineHeight,
         info.ascent);
  if (info.lineHeight > PK_LINE_HEIGHT)
    fprintf(stderr,
            "fntmake: warning: the line height %d exceeds the toolkit's line height of %d: "
            "labels sized in toolkit lines (such as the two-line headline of the progress "
            "page) show fewer lines and end in \"...\"; choose a smaller --height\n",
            info.lineHeight, PK_LINE_HEIGHT);
  return 0;
}

int Preview(int argc, char **argv) {
  if (argc < 5) return Usage();
  const char *fnt = argv[2], *bmp = argv[3], *text = argv[4];
  long width = 400;
  for (int i = 5; i < argc; i++) {
    if (!strcmp(argv[i], "--width") && i + 1 < argc) {
      if (!Number(argv[++i], &width) || width < 8 || width > 8192) {
        fprintf(stderr, "fntmake: --width wants 8 to 8192 pixels\n");
        return 2;
      }
    } else {
      return Usage();
    }
  }
  c_GUIB_Font *font = PK_ReadFont(fnt);
  if (!font) {
    fprintf(stderr, "fntmake: cannot read %s\n", fnt);
    return 1;
  }
  uint32_t rc = 0;
  if (font->GetGlyphCount() == 0) {
    fprintf(stderr, "fntmake: %s holds no font\n", fnt);
    font->Release();
    return 1;
  }
  uint32_t n = RT_Utf8ToUtf16(nullptr, 0, text);
  std::vector<char16_t> wide(n + 1);
  RT_Utf8ToUtf16(wide.data(), wide.size(), text);
  const int margin = 4;
  uint32_t h = font->GetTextRectHeight(wide.data(), (uint32_t)width);
  if (h > 8192) h = 8192;
  c_GUIB_Bitmap *page = new c_GUIB_Bitmap((int32_t)width + 2 * margin, (int32_t)h + 2 * margin);
  page->SetColor(0xFFFFFFFF);
  page->FillRect(0, 0, page->Width(), page->Height());
  font->iOutTextRect(page, 0xFF000000, wide.data(),
                     {margin, margin, margin + (int32_t)width, margin + (int32_t)h});
  rc = GUIB_SaveBmp(page, bmp);
  page->Release();
  font->Release();
  if (rc) {
    fprintf(stderr, "fntmake: cannot write %s\n", bmp);
    return 1;
  }
  printf("%s: %ld x %u\n", bmp, width + 2 * margin, h + 2 * margin);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && !strcmp(argv[1], "--preview")) return Preview(argc, argv);
  if (argc < 2 || argv[1][0] == '-') return Usage();
  return Make(argc, argv);
}
