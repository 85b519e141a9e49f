// img_jpeg.cpp - JPEG decoding through libjpeg: a data source over an IMG_Reader (the
// virtual file system or memory) with a 32768-byte buffer, and an error manager that
// keeps the library silent.
//
// Fatal library errors jump back to the decoder (setjmp / longjmp), which destroys the
// decompressor and answers 0. Grey and CMYK files are decoded in their own component
// count into a buffer sized for it and converted to red, green, blue.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

#include "img.h"
#include "img_internal.h"

namespace {

constexpr uint32_t kBuffer = 32768;
// Compressed data cannot stand for more pixels than this per byte of file.
constexpr uint64_t kMaxPixelsPerByte = 1024;

// pub must stay the first member: libjpeg holds only a jpeg_source_mgr pointer, and the callbacks
// cast it back to Source.
struct Source {
  jpeg_source_mgr pub;
  IMG_Reader reader;
  JOCTET *buffer;
  // True until the first bytes arrive; it tells an empty source from one that ends early.
  boolean startOfFile;
};

// pub comes first here as well, because ErrorExit casts cinfo->err back to reach jump.
struct Errors {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

void InitSource(j_decompress_ptr cinfo) { ((Source *)cinfo->src)->startOfFile = TRUE; }

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  Source *src = (Source *)cinfo->src;
  uint32_t n = img_ReadSome(&src->reader, src->buffer, kBuffer);
  if (n == 0) {
    // An empty source is fatal, and ERREXIT does not return: it ends in ErrorExit's longjmp.
    if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    // Data that end early get a made-up end-of-image marker, so libjpeg finishes with what it has
    // instead of asking for more forever.
    src->buffer[0] = (JOCTET)0xFF;
    src->buffer[1] = (JOCTET)JPEG_EOI;
    n = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = n;
  src->startOfFile = FALSE;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long n) {
  Source *src = (Source *)cinfo->src;
  if (n <= 0) return;
  // A skip may span several buffers. With n 40000 and 10000 bytes left, 30000 remain after the
  // refill; a full 32768-byte buffer then keeps 2768. Past the end each refill still yields two
  // bytes, so the loop ends.
  while (n > (long)src->pub.bytes_in_buffer) {
    n -= (long)src->pub.bytes_in_buffer;
    FillInputBuffer(cinfo);
  }
  src->pub.next_input_byte += n;
  src->pub.bytes_in_buffer -= (size_t)n;
}

void TermSource(j_decompress_ptr) {}

void InstallSource(j_decompress_ptr cinfo, const IMG_Reader &reader) {
  // The permanent pool lives until the decompressor is destroyed, so neither block is freed by
  // hand. A second install reuses them, which requires that any source already present was made
  // here.
  if (!cinfo->src) {
    cinfo->src = (jpeg_source_mgr *)(*cinfo->mem->alloc_small)((j_common_ptr)cinfo, JPOOL_PERMANENT,
                                                               sizeof(Source));
    ((Source *)cinfo->src)->buffer =
        (JOCTET *)(*cinfo->mem->alloc_small)((j_common_ptr)cinfo, JPOOL_PERMANENT, kBuffer);
  }
  Source *src = (Source *)cinfo->src;
  src->reader = reader;
  src->pub.init_source = InitSource;
  src->pub.fill_input_buffer = FillInputBuffer;
  src->pub.skip_input_data = SkipInputData;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = TermSource;
  // With no bytes on hand, libjpeg calls FillInputBuffer at its first read.
  src->pub.bytes_in_buffer = 0;
  src->pub.next_input_byte = nullptr;
}

// libjpeg requires that error_exit never returns. The jump lands at whichever setjmp filled this
// buffer last.
void ErrorExit(j_common_ptr cinfo) { longjmp(((Errors *)cinfo->err)->jump, 1); }

void FormatMessage(j_common_ptr, char *buffer) { buffer[0] = 0; }

void EmitMessage(j_common_ptr cinfo, int level) {
  jpeg_error_mgr *err = cinfo->err;
  // Negative levels are warnings about damaged data; they are counted and decoding goes on.
  if (level < 0)
    err->num_warnings++;
  else if (err->trace_level >= level)
    err->output_message(cinfo);
}

// Converts one decoded row of comps components into red, green, blue.
void ToRgb(const JSAMPLE *in, uint8_t *out, uint32_t width, int comps, J_COLOR_SPACE space,
           bool inverted) {
  for (uint32_t x = 0; x < width; x++) {
    if (comps == 1) {
      out[0] = out[1] = out[2] = in[x];
    } else if (comps == 3) {
      memcpy(out, in + x * 3, 3);
    } else {
      uint32_t c = in[x * 4], m = in[x * 4 + 1], y = in[x * 4 + 2], k = in[x * 4 + 3];
      // The product below needs 255 to mean no ink, so values stored the other way are turned
      // round first. Stored c 55 and k 127 become 200 and 128, and 200 * 128 / 255 gives red 100.
      if (!inverted) {
        c = 255 - c;
        m = 255 - m;
        y = 255 - y;
        k = 255 - k;
      }
      out[0] = (uint8_t)(c * k / 255);
      out[1] = (uint8_t)(m * k / 255);
      out[2] = (uint8_t)(y * k / 255);
    }
    out += 3;
  }
  (void)space;
}

// Runs a decompression whose source is installed. Everything that must survive a
// longjmp lives in *state.
struct State {
  // Both buffers start null and are released or handed over by DecodeWith, so Decode can return at
  // any point without freeing.
  uint8_t *out;
  JSAMPLE *row;
};

int Decode(j_decompress_ptr cinfo, Errors *errs, uint64_t sourceSize, IMG_Image *img, State *st) {
  // Refills the jump buffer set in DecodeWith, so errors from here on return 0 through this frame.
  if (setjmp(errs->jump)) return 0;
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) return 0;
  uint64_t pixels = (uint64_t)cinfo->image_width * cinfo->image_height;
  if (pixels == 0 || pixels > IMG_MAX_PIXELS) return 0;
  // A source of 1000 bytes allows 1001 * 1024 = 1025024 pixels: 1000 x 1000 passes, 1100 x 1000 is
  // refused before any pixel buffer is allocated.
  if (sourceSize != IMG_SIZE_UNKNOWN && pixels > (sourceSize + 1) * kMaxPixelsPerByte) return 0;
  bool inverted = cinfo->saw_Adobe_marker;
  // The output space must be chosen between reading the header and starting decompression. libjpeg
  // turns YCCK into CMYK but not into RGB, so ToRgb does that last step.
  switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE:
      cinfo->out_color_space = JCS_GRAYSCALE;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      cinfo->out_color_space = JCS_CMYK;
      break;
    default:
      cinfo->out_color_space = JCS_RGB;
      break;
  }
  // The pixel limit keeps this product at 201326592 or less, well inside 32 bits.
  st->out = (uint8_t *)IMG_Alloc((uint32_t)(pixels * 3));
  if (!st->out) return 0;
  jpeg_start_decompress(cinfo);
  int comps = cinfo->output_components;
  if (comps != 1 && comps != 3 && comps != 4) return 0;
  // st->out was sized from the image dimensions, so rows of another size must not be written to
  // it.
  if (cinfo->output_width != cinfo->image_width || cinfo->output_height != cinfo->image_height)
    return 0;
  st->row = (JSAMPLE *)malloc((size_t)cinfo->output_width * comps);
  if (!st->row) return 0;
  memset(st->out, 0, (size_t)pixels * 3);
  uint32_t w = cinfo->output_width;
  while (cinfo->output_scanline < cinfo->output_height) {
    // Taken before the read, because jpeg_read_scanlines advances output_scanline.
    uint32_t y = cinfo->output_scanline;
    JSAMPROW rows[1] = {st->row};
    if (jpeg_read_scanlines(cinfo, rows, 1) != 1) break;
    ToRgb(st->row, st->out + (size_t)y * w * 3, w, comps, cinfo->out_color_space, inverted);
  }
  jpeg_finish_decompress(cinfo);
  img->width = cinfo->output_width;
  img->height = cinfo->output_height;
  img->size = (uint32_t)(pixels * 3);
  img->bytesPerPixel = 3;
  img->flags = 0;
  return 1;
}

int DecodeWith(const IMG_Reader *reader, IMG_Image *img) {
  jpeg_decompress_struct cinfo;
  Errors errs;
  // With mem null, jpeg_destroy_decompress below has nothing to release if creation fails early.
  memset(&cinfo, 0, sizeof(cinfo));
  cinfo.err = jpeg_std_error(&errs.pub);
  errs.pub.error_exit = ErrorExit;
  errs.pub.format_message = FormatMessage;
  errs.pub.emit_message = EmitMessage;
  State st = {nullptr, nullptr};
  // volatile, because a plain local changed after setjmp has no dependable value after a longjmp.
  volatile int ok = 0;
  if (!setjmp(errs.jump)) {
    jpeg_create_decompress(&cinfo);
    InstallSource(&cinfo, *reader);
    ok = Decode(&cinfo, &errs, reader->size, img, &st);
  }
  // Success, refusal and library errors all arrive here; destroying the decompressor also releases
  // the Source and its buffer.
  jpeg_destroy_decompress(&cinfo);
  free(st.row);
  if (ok) {
    img->pixels = st.out;
  } else {
    IMG_Free(st.out);
    memset(img, 0, sizeof(*img));
  }
  return ok;
}

}  // namespace

int IMG_DecodeJpeg(IMG_Reader *reader, IMG_Image *img) {
  if (!img) return 0;
  memset(img, 0, sizeof(*img));
  // Reading works on a copy of the reader, so the caller's size field is not reduced.
  return DecodeWith(reader, img);
}

void img_JpegInstall(void *decompressor, const IMG_Reader *reader) {
  InstallSource((j_decompress_ptr)decompressor, *reader);
}
