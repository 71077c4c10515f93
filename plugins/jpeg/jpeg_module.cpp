// ft30jpg: the JPEG format plug-in, on libjpeg-turbo, written against the
// plug-in SDK (vkrsdk30.h) alone.
//
// Contents
//   streams     libjpeg's source and destination managers over DSIO
//   reading     header (JFIF or EXIF resolution, EXIF orientation), pixels
//               (gray, YCbCr and RGB straight into the page's rows; CMYK
//               and YCCK through CMYK)
//   writing     gray and colour with quality 'QUAL', subsampling 'SUBS',
//               progressive 'PROG'
//   entry point parameters, GetFormat, fmt_GetDllInfo
//
// Decoding uses the accurate integer inverse DCT and fancy upsampling.  The
// EXIF orientation becomes conversion steps that the library applies to the
// decoded page (mirror, turns).  Adobe CMYK (stored inverted) and plain
// CMYK become RGB as (255 - c)(255 - k) / 255, rounded.
//
// libjpeg reports errors by longjmp: every function that calls it keeps no
// object with a destructor between its setjmp and the calls.
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>

#include "../common/plugin_util.h"

namespace ft30jpg {
namespace {

// The same facility number serves the status codes of this module and the text registration, so
// InitModule and TermModule must both take it from here.
constexpr plugin::Statuses kStatus{112};
constexpr uint32_t kFormatId = VKR_FOURCC('J', 'P', 'E', 'G');
constexpr uint32_t kQual = VKR_FOURCC('Q', 'U', 'A', 'L');
constexpr uint32_t kSubs = VKR_FOURCC('S', 'U', 'B', 'S');
constexpr uint32_t kProg = VKR_FOURCC('P', 'R', 'O', 'G');
constexpr uint64_t kMaxRatio = 8192;            // far beyond any real picture
// ReadHeader puts this limit into the decoder's memory manager, which exists only once
// jpeg_create_decompress has run.
constexpr long kMaxMemory = 512L * 1024 * 1024;  // libjpeg's working memory
// Size of the stream buffers in Source and Destination: 1 << 16 is 65536 bytes. It makes both
// structs too large for comfort on the stack, and they are allocated with calloc.
constexpr uint32_t kBuffer = 1u << 16;

// ---- errors --------------------------------------------------------------------------

struct ErrorManager {
  // Must stay the first member: libjpeg knows only a jpeg_error_mgr pointer, and OnError casts it
  // back to the whole ErrorManager to reach the jump buffer.
  jpeg_error_mgr base;
  jmp_buf jump;
};

// libjpeg requires that error_exit does not return. The jump lands in the setjmp that ran last on
// this buffer, so a function that calls libjpeg must set its own first; a buffer filled by a
// function that has since returned may no longer be used.
void OnError(j_common_ptr c) { longjmp(reinterpret_cast<ErrorManager*>(c->err)->jump, 1); }
// Swallows warnings and trace messages, so damaged but decodable data does not stop the decoder
// and nothing is printed to stderr.
void OnMessage(j_common_ptr, int) {}

// ---- streams -------------------------------------------------------------------------

struct Source {
  // First member for the same reason as in ErrorManager: the callbacks cast c->src back to Source
  // to find the stream and the buffer.
  jpeg_source_mgr base;
  DSIO* stream;
  JOCTET buffer[kBuffer];
};

const JOCTET kEoi[2] = {0xFF, JPEG_EOI};

// Nothing to do here, because ReadHeader has already set the buffer to empty; the first read of a
// byte then calls FillInput.
void InitSource(j_decompress_ptr) {}
// Refills the whole buffer from the stream. A short read is fine, since bytes_in_buffer takes the
// count that really arrived. It returns TRUE in both cases, as FALSE would tell libjpeg to suspend
// and wait for more data.
boolean FillInput(j_decompress_ptr c) {
  Source* s = reinterpret_cast<Source*>(c->src);
  const int64_t n = s->stream->Read(s->buffer, kBuffer);
  if (n <= 0) {
    // A cut file ends as if its end marker came here: libjpeg warns and
    // leaves the rest of the picture gray.
    s->base.next_input_byte = kEoi;
    // Must match the length of kEoi. Each further call at the end of the stream hands out the same
    // two bytes again, so the decoder cannot wait forever for data.
    s->base.bytes_in_buffer = 2;
    return TRUE;
  }
  s->base.next_input_byte = s->buffer;
  s->base.bytes_in_buffer = size_t(n);
  return TRUE;
}
// Skips by using up buffers rather than by seeking. With 100 bytes left and n = 250, the first
// turn leaves n = 150 and refills, and the second moves the pointer 150 bytes on. Past the end of
// the stream FillInput supplies two bytes a time, so the loop still ends. Zero or a negative n
// does nothing.
void SkipInput(j_decompress_ptr c, long n) {
  Source* s = reinterpret_cast<Source*>(c->src);
  while (n > 0) {
    if (size_t(n) <= s->base.bytes_in_buffer) {
      s->base.next_input_byte += n;
      s->base.bytes_in_buffer -= size_t(n);
      return;
    }
    n -= long(s->base.bytes_in_buffer);
    s->base.bytes_in_buffer = 0;
    FillInput(c);
  }
}
void TermSource(j_decompress_ptr) {}

struct Destination {
  jpeg_destination_mgr base;
  DSIO* stream;
  // Set when a write comes up short. The encoder runs on regardless, and WriteImage looks at the
  // flag once everything has been flushed.
  bool failed;
  JOCTET buffer[kBuffer];
};

void InitDestination(j_compress_ptr c) {
  Destination* d = reinterpret_cast<Destination*>(c->dest);
  d->base.next_output_byte = d->buffer;
  d->base.free_in_buffer = kBuffer;
}
boolean EmptyOutput(j_compress_ptr c) {
  Destination* d = reinterpret_cast<Destination*>(c->dest);
  // libjpeg calls this when the buffer is full, and its contract is to write the whole buffer
  // whatever free_in_buffer says at that moment. Using free_in_buffer here, as TermDestination
  // does, would lose bytes.
  if (d->stream->Write(d->buffer, kBuffer) != int64_t(kBuffer)) d->failed = true;
  d->base.next_output_byte = d->buffer;
  d->base.free_in_buffer = kBuffer;
  return TRUE;
}
// Called from jpeg_finish_compress to write the part-filled last buffer. With free_in_buffer =
// 65000, n is 65536 - 65000 = 536 bytes; an empty buffer writes nothing.
void TermDestination(j_compress_ptr c) {
  Destination* d = reinterpret_cast<Destination*>(c->dest);
  const uint32_t n = kBuffer - uint32_t(d->base.free_in_buffer);
  if (n && d->stream->Write(d->buffer, n) != int64_t(n)) d->failed = true;
}

// ---- EXIF ------------------------------------------------------------------------------

struct Exif {
  uint32_t orientation;  // 1..8, 0 when absent
  uint32_t dpix, dpiy;
};

// Reads an n-byte unsigned number, n at most 4, in either byte order. The bytes 01 2C with big
// set, or 2C 01 without it, both give 0x012C = 300. The caller checks that the bytes lie inside
// the block.
uint32_t ExifGet(const uint8_t* p, uint32_t n, bool big) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < n; ++i) v |= uint32_t(p[big ? i : n - 1 - i]) << (8 * (n - 1 - i));
  return v;
}

// The orientation and resolution tags of IFD0 of an APP1 "Exif" block.
void ReadExif(const uint8_t* data, uint32_t size, Exif* e) {
  // 14 bytes are the 6 of the signature and the 8 of the TIFF header, so n below is at least 8 and
  // neither n - 2 nor n - 8 can wrap. Other APP1 blocks, such as XMP, fail the comparison and
  // leave e as it was.
  if (size < 14 || memcmp(data, "Exif\0\0", 6) != 0) return;
  // Offsets inside the block count from the TIFF header, not from the start of the marker data, so
  // everything below is relative to t.
  const uint8_t* t = data + 6;
  const uint32_t n = size - 6;
  const bool big = t[0] == 'M';
  if ((t[0] != 'I' && t[0] != 'M') || t[0] != t[1] || ExifGet(t + 2, 2, big) != 42) return;
  const uint32_t ifd = ExifGet(t + 4, 4, big);
  if (ifd > n - 2) return;
  const uint32_t count = ExifGet(t + ifd, 2, big);
  // Inches, the unit that holds when the block has no resolution unit tag.
  uint32_t unit = 2;
  double xres = 0, yres = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Entries are 12 bytes each and follow the 2-byte count: with ifd = 8, entry 2 starts at 8 + 2
    // + 24 = 34. The sum is 64 bits wide so that a large offset in the file cannot wrap round and
    // pass the check below.
    const uint64_t at = uint64_t(ifd) + 2 + 12ull * i;
    if (at + 12 > n) return;
    const uint8_t* entry = t + at;
    const uint32_t tag = ExifGet(entry, 2, big), type = ExifGet(entry + 2, 2, big);
    // A 16-bit value sits in the first two bytes of the 4-byte value field in both byte orders, so
    // two bytes are read at entry + 8.
    if (tag == 0x0112 && type == 3) e->orientation = ExifGet(entry + 8, 2, big);
    if (tag == 0x0128 && type == 3) unit = ExifGet(entry + 8, 2, big);
    if ((tag == 0x011A || tag == 0x011B) && type == 5) {
      // A rational does not fit in the value field, which holds the offset of its numerator and
      // denominator instead; both 4-byte numbers must lie inside the block. A zero denominator
      // counts as no resolution.
      const uint32_t off = ExifGet(entry + 8, 4, big);
      if (off <= n - 8) {
        const uint32_t num = ExifGet(t + off, 4, big), den = ExifGet(t + off + 4, 4, big);
        (tag == 0x011A ? xres : yres) = den ? double(num) / den : 0;
      }
    }
  }
  if (e->orientation > 8) e->orientation = 0;
  // Unit 1 means the numbers give only a ratio and no real size, so they are not taken as DPI.
  // Unit 3 is per centimetre: 11811/100 = 118.11 times 2.54 is 299.9994, which rounds to 300. A
  // missing vertical value takes the horizontal one.
  if (xres > 0 && unit != 1) {
    const double scale = unit == 3 ? 2.54 : 1.0;
    e->dpix = uint32_t(xres * scale + 0.5);
    e->dpiy = uint32_t((yres > 0 ? yres : xres) * scale + 0.5);
  }
}

// ---- reading ---------------------------------------------------------------------------

struct Decoder {
  jpeg_decompress_struct cinfo;
  ErrorManager error;
  Source* source;
  // True once cinfo has been set up; FreeDecoder relies on it to know whether there is anything to
  // destroy.
  bool created;
};

struct Header {
  uint32_t width, height, format;
  bool cmyk;
  uint32_t dpix, dpiy, orientation;
};

// Creates the decoder on the stream and reads the header; after setjmp.
void ReadHeader(Decoder* dec, DSIO* s, Header* h) {
  // Clears the whole struct apart from the error manager and client data, so cinfo.err has to be
  // set before this call and the source and the memory limit after it. It can itself raise an
  // error, in which case created stays false.
  jpeg_create_decompress(&dec->cinfo);
  dec->created = true;
  dec->cinfo.mem->max_memory_to_use = kMaxMemory;
  Source* src = dec->source;
  src->stream = s;
  src->base.init_source = InitSource;
  src->base.fill_input_buffer = FillInput;
  src->base.skip_input_data = SkipInput;
  src->base.resync_to_restart = jpeg_resync_to_restart;
  src->base.term_source = TermSource;
  // An empty buffer makes libjpeg call FillInput for its first byte.
  src->base.bytes_in_buffer = 0;
  src->base.next_input_byte = nullptr;
  dec->cinfo.src = &src->base;
  // Has to come before jpeg_read_header, which would otherwise skip the APP1 blocks. 0xFFFF is
  // above the largest marker payload, so blocks are kept whole.
  jpeg_save_markers(&dec->cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&dec->cinfo, TRUE);
  jpeg_decompress_struct& c = dec->cinfo;
  h->width = c.image_width;
  h->height = c.image_height;
  // libjpeg turns YCCK into CMYK but neither of them into RGB, so both are decoded as CMYK and
  // ReadRows does the rest.
  h->cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
  h->format = c.num_components == 1 ? 3 : 5;
  // These settings belong between jpeg_read_header, which fills in the defaults, and
  // jpeg_start_decompress, which acts on them. JCS_EXT_BGR yields blue, green, red, the byte order
  // of the page's 24-bit rows, so no swap is needed later.
  c.dct_method = JDCT_ISLOW;
  c.do_fancy_upsampling = TRUE;
  c.out_color_space = h->format == 3 ? JCS_GRAYSCALE : h->cmyk ? JCS_CMYK : JCS_EXT_BGR;
  Exif e = {0, 0, 0};
  for (jpeg_saved_marker_ptr m = c.marker_list; m; m = m->next)
    if (m->marker == JPEG_APP0 + 1) ReadExif(m->data, m->data_length, &e);
  h->orientation = e.orientation;
  h->dpix = h->dpiy = 0;
  // The JFIF density wins over EXIF. Unit 0 states only a pixel aspect ratio and is passed over.
  // Unit 2 is per centimetre: 28 gives 71.12, stored as 71. A zero Y_density takes the X value.
  if (c.saw_JFIF_marker && c.density_unit != 0 && c.X_density) {
    const double scale = c.density_unit == 2 ? 2.54 : 1.0;
    h->dpix = uint32_t(c.X_density * scale + 0.5);
    h->dpiy = uint32_t((c.Y_density ? c.Y_density : c.X_density) * scale + 0.5);
  } else if (e.dpix) {
    h->dpix = e.dpix, h->dpiy = e.dpiy;
  }
}

// Works at every stage of OpenDecoder, including a failed allocation, because OpenDecoder clears
// the struct first. It leaves dec itself to the caller, who allocated it.
void FreeDecoder(Decoder* dec) {
  if (dec->created) jpeg_destroy_decompress(&dec->cinfo);
  dec->created = false;
  free(dec->source);
  dec->source = nullptr;
}

// On any result, success or failure, the caller must call FreeDecoder. On success the decoder
// stands just past the header, ready for jpeg_start_decompress. The jump buffer set here dies with
// this function, so DecodePage sets it again before it goes on.
uint32_t OpenDecoder(Decoder* dec, DSIO* s, Header* h) {
  memset(dec, 0, sizeof *dec);
  dec->source = static_cast<Source*>(calloc(1, sizeof(Source)));
  if (!dec->source) return kStatus.OutOfMemory();
  dec->cinfo.err = jpeg_std_error(&dec->error.base);
  dec->error.base.error_exit = OnError;
  dec->error.base.emit_message = OnMessage;
  if (s->Seek(0, VKR_SEEK_SET) != 0) return kStatus.BadData();
  if (setjmp(dec->error.jump)) return kStatus.OpenFailed();
  ReadHeader(dec, s, h);
  // Checked on the header alone, before any page store is allocated, so that a tiny file that
  // claims a huge picture is turned down early.
  if (plugin::TooLarge(h->width, h->height, h->format, s->GetDataSize(), kMaxRatio)) return kStatus.TooLarge();
  return 0;
}

struct Handle {
  uint32_t mode;
};

uint32_t VKR_CALL Recognize(DSIO* s) {
  uint8_t b[3];
  if (!s || !plugin::ReadAll(s, b, 3)) return VKR_RANK_NONE;
  // FF D8 is the start-of-image marker, and the third byte is the FF that opens the next marker.
  return b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF ? VKR_RANK_FIRST : VKR_RANK_NONE;
}

uint32_t VKR_CALL Open(uint32_t mode, void** out) {
  if (!out) return kStatus.BadArgument();
  *out = calloc(1, sizeof(Handle));
  if (!*out) return kStatus.OutOfMemory();
  static_cast<Handle*>(*out)->mode = mode;
  return 0;
}

uint32_t VKR_CALL Close(void* handle) {
  free(handle);
  return 0;
}

uint32_t VKR_CALL GetPageCount(void* handle, DSIO* s, uint32_t* count) {
  if (!handle || !s || !count) return kStatus.BadArgument();
  *count = 1;
  return 0;
}

uint32_t VKR_CALL GetPageInfo(void* handle, uint32_t page, DSIO* s, PageDescriptor* d) {
  if (!handle || !s || !d) return kStatus.BadArgument();
  if (page != 0) return kStatus.BadPage();
  // On the heap, like the Source inside it; the struct must also stay at one address while libjpeg
  // holds pointers into it.
  Decoder* dec = static_cast<Decoder*>(calloc(1, sizeof(Decoder)));
  if (!dec) return kStatus.OutOfMemory();
  Header h;
  uint32_t st = OpenDecoder(dec, s, &h);
  // Only the header values in h are needed from here on, so the decoder goes before the status is
  // looked at, which covers the failure path as well.
  FreeDecoder(dec);
  free(dec);
  if (VKR_FAILED(st)) return st;
  plugin::SetHeader(d, h.format, h.width, h.height, h.format == 3 ? 256 : 0);
  // The two DPI pairs stand last so that passing a count of 3 leaves them out when the file gives
  // no resolution. A missing orientation is reported as 1, upright.
  const uint32_t pairs[][2] = {{VKR_FOURCC('F', 'M', 'T', ' '), kFormatId},
                               {VKR_FOURCC('I', 'T', 'Y', 'P'), h.format == 3 ? 10u : 16u},
                               {VKR_FOURCC('O', 'R', 'N', 'T'), h.orientation ? h.orientation : 1},
                               {VKR_FOURCC('D', 'P', 'I', 'X'), h.dpix},
                               {VKR_FOURCC('D', 'P', 'I', 'Y'), h.dpiy}};
  return plugin::SetLongs(d, pairs, h.dpix ? 5 : 3) ? 0 : kStatus.OutOfMemory();
}

// The steps that show the picture upright for an EXIF orientation.
uint32_t OrientationSteps(uint32_t orientation, ConversionStepList* list) {
  static const uint32_t kSteps[9][2] = {
      {0, 0}, {0, 0},
      {VKR_STEP_MIRROR, 0},                         // 2 mirrored
      {VKR_STEP_HALF_TURN, 0},                      // 3 upside down
      {VKR_STEP_UPSIDE_DOWN, 0},                    // 4 mirrored upside down
      {VKR_STEP_MIRROR, VKR_STEP_TURN_CCW},         // 5 transposed
      {VKR_STEP_TURN_CW, 0},                        // 6 turned left
      {VKR_STEP_MIRROR, VKR_STEP_TURN_CW},          // 7 transversed
      {VKR_STEP_TURN_CCW, 0},                       // 8 turned right
  };
  if (orientation > 8) return 0;
  // The order of the two steps matters: for 5 the mirror comes before the counter-clockwise turn,
  // and the other way round would give the result of 7. A zero ends the list, so 0 and 1 add
  // nothing.
  for (uint32_t k : kSteps[orientation]) {
    if (!k) break;
    const uint32_t st = plugin::AppendStep(list, k, 0);
    if (VKR_FAILED(st)) return st;
  }
  return 0;
}

// a * b / 255 rounded to nearest without a division, for a and b up to 255. For 200 and 100: t =
// 20128, t >> 8 = 78, (78 + 20128) >> 8 = 78, and 20000 / 255 is 78.4.
inline uint8_t MulDiv255(uint32_t a, uint32_t b) {
  const uint32_t t = a * b + 128;
  return uint8_t(((t >> 8) + t) >> 8);
}

// Scanlines into the page's rows; after setjmp.
uint32_t ReadRows(Decoder* dec, const Header& h, DFrameBuffer* fb, DCallback* progress, uint8_t* cmykRow,
                  volatile uint32_t* locked, DBitsData* bits) {
  jpeg_decompress_struct& c = dec->cinfo;
  jpeg_start_decompress(&c);
  // The rows of the frame buffer were sized from the header, so an output of another size must not
  // be written into them.
  if (c.output_width != h.width || c.output_height != h.height) return kStatus.BadData();
  const bool inverted = h.cmyk && c.saw_Adobe_marker;
  if (progress) progress->Start(h.height);
  while (c.output_scanline < c.output_height) {
    const uint32_t y = c.output_scanline;
    uint32_t st = 0;
    // One row is locked at a time, and locked is 1 exactly while libjpeg may jump out of
    // jpeg_read_scanlines. DecodePage reads it after a jump to decide whether the row must be
    // released.
    uint8_t* row = fb->LockRow(y, VKR_ACCESS_WRITE, bits, &st);
    if (!row) return VKR_FAILED(st) ? st : kStatus.BadData();
    *locked = 1;
    JSAMPROW target = h.cmyk ? cmykRow : row;
    jpeg_read_scanlines(&c, &target, 1);
    if (h.cmyk) {
      for (uint32_t x = 0; x < h.width; ++x) {
        const uint8_t* p = cmykRow + 4 * x;
        uint32_t cc = p[0], m = p[1], yy = p[2], k = p[3];
        if (inverted) cc = 255 - cc, m = 255 - m, yy = 255 - yy, k = 255 - k;
        // nk - nk * c / 255 equals nk * (255 - c) / 255. With k = 55 and c = 100, nk is 200 and
        // MulDiv255 gives 78, so red becomes 122. Yellow drives blue, which comes first in the
        // row, and cyan drives red, which comes last.
        const uint32_t nk = 255 - k;
        row[3 * x] = uint8_t(nk - MulDiv255(yy, nk));
        row[3 * x + 1] = uint8_t(nk - MulDiv255(m, nk));
        row[3 * x + 2] = uint8_t(nk - MulDiv255(cc, nk));
      }
    }
    *locked = 0;
    st = fb->UnlockRow(bits);
    if (VKR_FAILED(st)) return st;
    // A cancel leaves without jpeg_finish_decompress, which would raise an error while rows are
    // unread; destroying the decoder in FreeDecoder releases everything.
    if (progress && !progress->Tick(1)) return plugin::kCancelled;
  }
  jpeg_finish_decompress(&c);
  if (progress) progress->Finish();
  return 0;
}

uint32_t VKR_CALL DecodePage(void* handle, uint32_t page, DSIO* s, PageDescriptor* d, ConversionStepList* steps,
                             DCallback* progress) {
  if (!handle || !s || !d || !d->frameBuffer) return kStatus.BadArgument();
  if (page != 0) return kStatus.BadPage();
  Decoder* dec = static_cast<Decoder*>(calloc(1, sizeof(Decoder)));
  if (!dec) return kStatus.OutOfMemory();
  Header h;
  uint32_t st = OpenDecoder(dec, s, &h);
  DFrameBuffer* fb = d->frameBuffer;
  const uint32_t bpp = plugin::BitsOfFormat(h.format);
  // A frame buffer of width 0 gets its store here. One that already has a store must match the
  // header in width, height and depth, because the rows are written unscaled.
  if (!VKR_FAILED(st) && fb->GetWidth() == 0) st = fb->InitStore(h.width, h.height, bpp, 4);
  if (!VKR_FAILED(st) && (fb->GetWidth() != h.width || fb->GetHeight() != h.height || fb->GetBPP() != bpp))
    st = kStatus.BadArgument();
  uint8_t* cmykRow = nullptr;
  if (!VKR_FAILED(st) && h.cmyk) {
    // Allocated before the setjmp and not changed after it, so the pointer is still valid for free
    // when libjpeg jumps back.
    cmykRow = static_cast<uint8_t*>(malloc(size_t(h.width) * 4));
    if (!cmykRow) st = kStatus.OutOfMemory();
  }
  if (!VKR_FAILED(st)) {
    // Volatile because it changes between setjmp and longjmp; a plain local could hold a stale
    // value after the jump.
    volatile uint32_t locked = 0;
    DBitsData bits;
    if (setjmp(dec->error.jump)) {
      if (locked) fb->UnlockRow(&bits);
      st = kStatus.BadData();
    } else {
      st = ReadRows(dec, h, fb, progress, cmykRow, &locked, &bits);
    }
  }
  // The pixels stay as stored in the file; the steps are added only after a complete decode.
  if (!VKR_FAILED(st)) st = OrientationSteps(h.orientation, steps);
  free(cmykRow);
  FreeDecoder(dec);
  free(dec);
  return st;
}

// ---- writing ---------------------------------------------------------------------------

uint32_t VKR_CALL PrepareSave(uint32_t pageCount, PageDescriptor**, PageDescriptor** prepared,
                              ConversionStepList** steps, uint32_t* statuses) {
  if (!pageCount || !prepared || !statuses || !prepared[0]) return kStatus.BadArgument();
  // A JPEG file holds one image, so the second page is marked as the point where this file stops.
  if (pageCount > 1) statuses[1] = VKR_SAVE_STOP_HERE;
  const uint32_t type = plugin::GetLong(prepared[0], VKR_FOURCC('I', 'T', 'Y', 'P'), 16);
  if (type != 10 && type != 16) return kStatus.BadType();
  uint32_t st = 0;
  plugin::PrepareTarget(prepared[0], type, steps ? steps[0] : nullptr, &st);
  return st;
}

struct Encoder {
  jpeg_compress_struct cinfo;
  ErrorManager error;
  Destination* dest;
  bool created;
};

// The whole file; after setjmp.
uint32_t WriteImage(Encoder* enc, DSIO* s, PageDescriptor* d, FMT_RowSourceProc source, void* context,
                    DCallback* progress, uint8_t* row) {
  jpeg_compress_struct& c = enc->cinfo;
  // As on the reading side, this clears the struct except for the error manager, so the
  // destination and the picture's values are set after it.
  jpeg_create_compress(&c);
  enc->created = true;
  Destination* dst = enc->dest;
  dst->stream = s;
  dst->base.init_destination = InitDestination;
  dst->base.empty_output_buffer = EmptyOutput;
  dst->base.term_destination = TermDestination;
  c.dest = &dst->base;
  const bool gray = d->pixelFormat == 3;
  c.image_width = uint32_t(d->bitmapInfo.biWidth);
  c.image_height = uint32_t(d->bitmapInfo.biHeight);
  c.input_components = gray ? 1 : 3;
  c.in_color_space = gray ? JCS_GRAYSCALE : JCS_EXT_BGR;
  // Needs in_color_space, and resets quality, sampling factors, scan script and DCT method, so
  // each setting below must come after it.
  jpeg_set_defaults(&c);
  const uint32_t quality = plugin::GetLong(d, kQual, 75);
  // Clamps to 1..100: 0 becomes 1 and 250 becomes 100. TRUE keeps the quantization values within 8
  // bits, as baseline files require.
  jpeg_set_quality(&c, int(quality < 1 ? 1 : quality > 100 ? 100 : quality), TRUE);
  if (!gray) {
    // 'SUBS': 0 4:4:4, 1 4:2:2, 2 4:2:0 (horizontal and vertical factors of luminance).
    const uint32_t subs = plugin::GetLong(d, kSubs, 2);
    // The chroma components keep the factor 1 x 1 from jpeg_set_defaults, so raising luminance to
    // 2 halves chroma in that direction. A value above 2 is handled like 2.
    c.comp_info[0].h_samp_factor = subs >= 1 ? 2 : 1;
    c.comp_info[0].v_samp_factor = subs >= 2 ? 2 : 1;
  }
  if (plugin::GetLong(d, kProg, 0)) jpeg_simple_progression(&c);
  c.dct_method = JDCT_ISLOW;
  const uint32_t dpix = plugin::GetLong(d, VKR_FOURCC('D', 'P', 'I', 'X'), 0);
  const uint32_t dpiy = plugin::GetLong(d, VKR_FOURCC('D', 'P', 'I', 'Y'), dpix);
  // If one direction is missing it takes the other: 0 and 300 write 300 x 300. The JFIF fields are
  // 16 bits wide, so with a larger value the density is left as jpeg_set_defaults put it, without
  // a unit.
  if ((dpix || dpiy) && dpix <= 65535 && dpiy <= 65535) {
    c.write_JFIF_header = TRUE;
    c.density_unit = 1;
    c.X_density = uint16_t(dpix ? dpix : dpiy);
    c.Y_density = uint16_t(dpiy ? dpiy : dpix);
  }
  jpeg_start_compress(&c, TRUE);
  if (progress) progress->Start(c.image_height);
  for (uint32_t y = 0; y < c.image_height; ++y) {
    const uint32_t st = plugin::NextRow(d, source, context, y, row, kStatus.BadData());
    if (VKR_FAILED(st)) return st;
    JSAMPROW r = row;
    jpeg_write_scanlines(&c, &r, 1);
    if (progress && !progress->Tick(1)) return plugin::kCancelled;
  }
  // Flushes the last buffer through TermDestination, so dst->failed is final only after this call.
  // For a progressive file the scans are also written here, since the rows so far have only filled
  // the coefficient store.
  jpeg_finish_compress(&c);
  if (progress) progress->Finish();
  return dst->failed ? kStatus.WriteFailed() : 0;
}

uint32_t VKR_CALL WritePages(void* handle, DSIO* s, PageDescriptor** prepared, FMT_RowSourceProc* sources,
                             void** contexts, uint32_t pageCount, DCallback* progress) {
  if (!handle || !s || !prepared || !pageCount || !prepared[0]) return kStatus.BadArgument();
  PageDescriptor* d = prepared[0];
  // 65500 is libjpeg's own limit for a side. Rows are written from gray or 24-bit pages only;
  // PrepareSave is what brings other pages to these formats.
  if (d->bitmapInfo.biWidth <= 0 || d->bitmapInfo.biHeight <= 0 || d->bitmapInfo.biWidth > 65500 ||
      d->bitmapInfo.biHeight > 65500 || (d->pixelFormat != 3 && d->pixelFormat != 5))
    return kStatus.BadType();
  Encoder* enc = static_cast<Encoder*>(calloc(1, sizeof(Encoder)));
  uint8_t* row = static_cast<uint8_t*>(malloc(plugin::PaddedRow(d) + 8));
  uint32_t st = 0;
  // The tests run left to right, so enc->dest is touched only when enc exists. The clean-up below
  // copes with each of the three being null.
  if (!enc || !row || !(enc->dest = static_cast<Destination*>(calloc(1, sizeof(Destination))))) {
    st = kStatus.OutOfMemory();
  } else {
    enc->cinfo.err = jpeg_std_error(&enc->error.base);
    enc->error.base.error_exit = OnError;
    enc->error.base.emit_message = OnMessage;
    if (setjmp(enc->error.jump)) {
      st = kStatus.WriteFailed();
    } else {
      st = WriteImage(enc, s, d, sources ? sources[0] : nullptr, contexts ? contexts[0] : nullptr, progress, row);
    }
  }
  if (enc) {
    // Also the way out after a cancel or a failed row, where the compressor is still in the middle
    // of the image.
    if (enc->created) jpeg_destroy_compress(&enc->cinfo);
    free(enc->dest);
    free(enc);
  }
  free(row);
  return st;
}

// ---- parameters and entry point ---------------------------------------------------------

const FormatNamedSubChoice kTypeChoices[] = {
    {10, 0, nullptr, PLUGIN_W("8 (Gray)")},
    {16, 0, nullptr, PLUGIN_W("24 (True-Color)")},
};
const uint32_t kTypeDefault = 16;
const uint32_t kQualityDefault = 75;
const FormatLongRange kQualityRange[] = {{1, 100}};
const uint32_t kSubsDefault = 2;
const FormatNamedChoice kSubsChoices[] = {
    {0, PLUGIN_W("4:4:4")}, {1, PLUGIN_W("4:2:2")}, {2, PLUGIN_W("4:2:0")}};
const uint32_t kProgDefault = 0;
const FormatNamedChoice kProgChoices[] = {{0, PLUGIN_W("Baseline")}, {1, PLUGIN_W("Progressive")}};
// What the parameter list offers. WriteImage falls back to 0 instead, so a page without these
// values gets no density.
const uint32_t kDpiDefault = 96;
const FormatLongRange kDpiRange[] = {{1, 65535}};
// The second number of each entry is the length of its choice or range array and must be changed
// together with it.
const FormatParameter kSaveParams[] = {
    {VKR_FOURCC('I', 'T', 'Y', 'P'), 2, VKR_PARAMKIND_NAMED_SUB, &kTypeDefault, kTypeChoices, PLUGIN_W("Image type")},
    {kQual, 1, VKR_PARAMKIND_LONG_RANGES, &kQualityDefault, kQualityRange, PLUGIN_W("Quality")},
    {kSubs, 3, VKR_PARAMKIND_NAMED, &kSubsDefault, kSubsChoices, PLUGIN_W("Subsampling")},
    {kProg, 2, VKR_PARAMKIND_NAMED, &kProgDefault, kProgChoices, PLUGIN_W("Encoding")},
    {VKR_FOURCC('D', 'P', 'I', 'X'), 1, VKR_PARAMKIND_LONG_RANGES, &kDpiDefault, kDpiRange, PLUGIN_W("DPI x")},
    {VKR_FOURCC('D', 'P', 'I', 'Y'), 1, VKR_PARAMKIND_LONG_RANGES, &kDpiDefault, kDpiRange, PLUGIN_W("DPI y")},
};
const uint32_t kOpenTypes[] = {10, 16};
const FormatLongRange kOrientationRange[] = {{1, 8}};
const FormatLongRange kAnyRange[] = {{0, 0x7FFFFFFF}};
const FormatParameter kOpenParams[] = {
    {VKR_FOURCC('I', 'T', 'Y', 'P'), 2, VKR_PARAMKIND_U32, nullptr, kOpenTypes, PLUGIN_W("Image type")},
    {VKR_FOURCC('O', 'R', 'N', 'T'), 1, VKR_PARAMKIND_LONG_RANGES, nullptr, kOrientationRange, PLUGIN_W("Orientation")},
    {VKR_FOURCC('D', 'P', 'I', 'X'), 1, VKR_PARAMKIND_LONG_RANGES, nullptr, kAnyRange, PLUGIN_W("DPI x")},
    {VKR_FOURCC('D', 'P', 'I', 'Y'), 1, VKR_PARAMKIND_LONG_RANGES, nullptr, kAnyRange, PLUGIN_W("DPI y")},
};

uint32_t VKR_CALL GetParams(FormatParameterList* buffer, uint32_t size, uint32_t forOpen) {
  return plugin::FillParams(buffer, size, forOpen, kOpenParams, kSaveParams);
}

// Pairs of page format and image type for saving. The formats with alpha, 4 and 6, go to plain
// gray and 24-bit colour, as this module writes no alpha.
const FormatDefaultType kDefaultTypes[] = {{1, 10}, {2, 16}, {3, 10}, {4, 10}, {5, 16}, {6, 16}};
// Leads from image types that this module does not write to one of the two it does, for instance
// 11 to 10 and 21 to 16.
const FormatTypeMapEntry kTypeMap[] = {{1, 10}, {2, 16}, {5, 16}, {9, 16}, {11, 10}, {19, 16}, {20, 16}, {21, 16}};

const plugin::FormatDescription kFormat = plugin::Describe(
    kFormatId, PLUGIN_W("JPEG - JFIF Compliant"), PLUGIN_W("*.jpg;*.jpeg;*.jpe;*.jfif"),
    PLUGIN_W("JPEG Files"), PLUGIN_W("image/jpeg"), kDefaultTypes, kTypeMap, 16, GetParams,
    {0, 0, Recognize, Open, Close, GetPageCount, GetPageInfo, DecodePage,
     nullptr, PrepareSave, WritePages, nullptr, nullptr, nullptr});

uint32_t VKR_CALL GetFormat(uint32_t index, FormatInfo* info, FormatFunctions* fn, VectorFunctions* vec) {
  return plugin::DescribeFormat(kFormat, kStatus, index, info, fn, vec);
}

uint32_t VKR_CALL InitModule(FormatDllInfo*) {
  plugin::RegisterTexts(kStatus.facility, "FormatJpeg");
  return 0;
}

uint32_t VKR_CALL TermModule(FormatDllInfo*) {
  UnRegisterFacilityErrorInfo(kStatus.facility);
  return 0;
}

}  // namespace
}  // namespace ft30jpg

VKR_FMT_EXPORT uint32_t VKR_CALL fmt_GetDllInfo(FormatDllInfo* info) {
  return plugin::DescribeModule(info, ft30jpg::kStatus, PLUGIN_W("JPEG (libjpeg-turbo)"),
                                ft30jpg::InitModule, ft30jpg::TermModule, ft30jpg::GetFormat);
}
