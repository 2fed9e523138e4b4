/*
 * Turns a list of blocks into a plane's bit stream in two stages. Each block method queues its
 * values in per-bundle lists and its block-local bits in the current row's sink, then calls
 * type(), which closes the row once the width is reached. finish() replays the recorded row ends
 * to place each batch before the row that first needs it, followed by that row's local bits.
 * Blocks must therefore arrive in raster order and fill whole rows; mistakes that are detected
 * abort the test.
 */
#include "tests/video_frame/plane_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/video_frame/coefficient_writer.h"

namespace vexo::test {

namespace {

// Fixture mistakes abort in every build type (assert is off in Release).
void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "PlaneWriter: %s\n", what);
  std::abort();
}

// These index bundles_ and batch_end, and finish() writes a row's batches in this order.
enum { BT, DBT, COL, PAT, XO, YO, IDC, EDC, RUN };

// Floor of the base-2 logarithm; 0 and 1 both give 0.
uint32_t lg(uint32_t x) {
  uint32_t n = 0;
  while (x >>= 1) ++n;
  return n;
}

// Count width and capacity (entries) per bundle, from the plane width.
void limits(uint32_t id, uint32_t width, uint32_t& bits, uint32_t& capacity) {
  const uint32_t bw = width / 8;
  uint32_t x = 0;
  switch (id) {
    case BT:
    case XO:
    case YO:
    case IDC:
    case EDC:
      x = bw;
      break;
    case DBT:
      x = width / 16;
      break;
    case COL:
      x = 64 * bw;
      break;
    case PAT:
      x = 8 * bw;
      break;
    case RUN:
      x = 48 * bw;
      break;
  }
  // For width 32, BT has x = 4: lg(515) + 1 = 10 count bits and (4 + 527) & ~15 = 528 entries. IDC
  // and EDC halve a size in bytes, as their entries take two.
  bits = lg(x + 511) + 1;
  capacity = (id == IDC || id == EDC) ? ((2 * bw + 1039) & ~15u) / 2 : (x + 527) & ~15u;
}

// Inverts the remapping by search. To get 34 it returns 222: the low seven bits are 94, and 128 -
// 94 = 34. No code yields 0, so that aborts.
uint8_t stored_colour(uint8_t want, bool pre_i) {
  if (!pre_i) return want;
  for (uint32_t v = 0; v < 256; ++v) {
    const uint32_t m = v & 0x7F;
    if (uint8_t(v < 128 ? m + 128 : 128 - m) == want) return uint8_t(v);
  }
  std::fprintf(stderr, "PlaneWriter: colour %u cannot be coded before revision 'i'\n", want);
  std::abort();
}

}  // namespace

PlaneWriter::PlaneWriter(uint32_t width, uint32_t height, bool pre_i)
    : width_(width), height_(height), pre_i_(pre_i), local_(1) {}

// Must come last in a block method: at the end of a row it records the row ends and opens a new
// local sink, so anything queued later would count towards the next row.
void PlaneWriter::type(uint32_t code, uint32_t advance) {
  bundles_[BT].v.push_back(int32_t(code));
  x_ += advance;
  if (x_ >= width_) {
    x_ = 0;
    // Bundles the row did not use get an entry too, so finish() can index each row_end by row.
    for (Values& b : bundles_) b.row_end.push_back(b.v.size());
    local_.emplace_back();
  }
}

void PlaneWriter::colour(uint8_t c) { bundles_[COL].v.push_back(c); }

void PlaneWriter::same() { type(0, 8); }
void PlaneWriter::untouched(uint32_t code) { type(code, 8); }

void PlaneWriter::solid(uint8_t c) {
  colour(c);
  type(6, 8);
}

void PlaneWriter::moved(int dx, int dy) {
  bundles_[YO].v.push_back(dy);
  bundles_[XO].v.push_back(dx);
  type(2, 8);
}

void PlaneWriter::dct(uint16_t dc, const int16_t* coeffs, uint32_t q) {
  bundles_[IDC].v.push_back(dc);
  // Only the DC travels in a bundle; the coefficients and the quantiser index are block-local, in
  // this order.
  write_coefficients(local_.back(), coeffs);
  local_.back().put(q, 4);
  type(5, 8);
}

void PlaneWriter::moved_dct(int dx, int dy, int16_t dc, const int16_t* coeffs, uint32_t q) {
  bundles_[YO].v.push_back(dy);
  bundles_[XO].v.push_back(dx);
  bundles_[EDC].v.push_back(dc);
  write_coefficients(local_.back(), coeffs);
  local_.back().put(q, 4);
  type(7, 8);
}

void PlaneWriter::moved_residue(int dx, int dy, const int8_t* residue) {
  bundles_[YO].v.push_back(dy);
  bundles_[XO].v.push_back(dx);
  require(write_residue(local_.back(), residue), "residue needs more than 128 operations");
  type(4, 8);
}

void PlaneWriter::raw(const uint8_t* px) {
  for (int i = 0; i < 64; ++i) colour(px[i]);
  type(9, 8);
}

void PlaneWriter::two_colour(uint8_t c0, uint8_t c1, const uint8_t* rows) {
  colour(c0);
  colour(c1);
  for (int i = 0; i < 8; ++i) bundles_[PAT].v.push_back(rows[i]);
  type(8, 8);
}

// Runs of equal values (at most 16 long), each as one colour; a last single
// position is the extra colour the reader takes at position 63.
void PlaneWriter::runs_body(uint32_t pattern, const uint8_t* s) {
  BitSink& out = local_.back();
  out.put(pattern, 4);
  uint32_t i = 0, left = 64;
  // Runs are stored as length - 1 to fit 4 bits. 63 equal values and a different last one give
  // runs of 16, 16, 16 and 15, then one bare colour; 64 equal values give four runs and no extra
  // colour.
  while (left > 1) {
    uint32_t n = 1;
    while (n < 16 && n < left && s[i + n] == s[i]) ++n;
    bundles_[RUN].v.push_back(int32_t(n - 1));
    out.put_bit(1);
    colour(s[i]);
    i += n;
    left -= n;
  }
  if (i == 63) colour(s[63]);
}

void PlaneWriter::runs(uint32_t pattern, const uint8_t* scan_values) {
  runs_body(pattern, scan_values);
  type(3, 8);
}

void PlaneWriter::doubled_solid(uint8_t c) {
  // A doubled block has type 1 in BT and its real coding in DBT.
  bundles_[DBT].v.push_back(6);
  colour(c);
  type(1, 16);
}

void PlaneWriter::doubled_dct(uint16_t dc, const int16_t* coeffs, uint32_t q) {
  bundles_[DBT].v.push_back(5);
  bundles_[IDC].v.push_back(dc);
  write_coefficients(local_.back(), coeffs);
  local_.back().put(q, 4);
  type(1, 16);
}

void PlaneWriter::doubled_raw(const uint8_t* px) {
  bundles_[DBT].v.push_back(9);
  for (int i = 0; i < 64; ++i) colour(px[i]);
  type(1, 16);
}

void PlaneWriter::doubled_two_colour(uint8_t c0, uint8_t c1, const uint8_t* rows) {
  bundles_[DBT].v.push_back(8);
  colour(c0);
  colour(c1);
  for (int i = 0; i < 8; ++i) bundles_[PAT].v.push_back(rows[i]);
  type(1, 16);
}

void PlaneWriter::doubled_runs(uint32_t pattern, const uint8_t* scan_values) {
  bundles_[DBT].v.push_back(3);
  runs_body(pattern, scan_values);
  type(1, 16);
}

// Queues no DBT value, as the row above already gave the coding for this area.
void PlaneWriter::doubled_below() { type(1, 16); }

void PlaneWriter::write_batch(BitSink& out, uint32_t id, size_t from, size_t to) {
  uint32_t bits, capacity;
  limits(id, width_, bits, capacity);
  const std::vector<int32_t>& v = bundles_[id].v;
  const uint32_t n = uint32_t(to - from);
  require(n <= capacity, "batch larger than the bundle's capacity");
  out.put(n, bits);
  // A zero count stands alone, without a flag bit or values.
  if (n == 0) return;
  switch (id) {
    case BT:
    case DBT:
    case RUN: {
      bool same = true;
      for (size_t i = from; i < to; ++i) same = same && v[i] == v[from];
      // Equal values, including a batch of one, are written once after a 1 bit.
      out.put_bit(same);
      if (same) {
        out.put(uint32_t(v[from]), 4);
      } else {
        for (size_t i = from; i < to; ++i) out.put(uint32_t(v[i]), 4);
      }
      break;
    }
    case COL:
      out.put_bit(0);
      for (size_t i = from; i < to; ++i) {
        const uint8_t c = stored_colour(uint8_t(v[i]), pre_i_);
        out.put(c >> 4, 4);
        out.put(c & 15, 4);
      }
      break;
    case PAT:
      for (size_t i = from; i < to; ++i) {
        // Low half first, unlike colours: 0x3A goes out as 10, 3 here but as 3, 10 in COL.
        out.put(uint32_t(v[i]) & 15, 4);
        out.put(uint32_t(v[i]) >> 4, 4);
      }
      break;
    case XO:
    case YO:
      out.put_bit(0);
      for (size_t i = from; i < to; ++i) {
        out.put(uint32_t(std::abs(v[i])), 4);
        // Zero has no sign bit.
        if (v[i]) out.put_bit(v[i] < 0);
      }
      break;
    case IDC:
    case EDC: {
      // The first value is written in full; the rest follow as differences in groups of up to
      // eight, each group sharing one 4-bit width. 700 then 64 gives -636: width 10, magnitude
      // 636, sign bit 1.
      int32_t cur = v[from];
      if (id == IDC) {
        out.put(uint32_t(cur), 11);
      } else {
        out.put(uint32_t(std::abs(cur)), 10);
        if (cur) out.put_bit(cur < 0);
      }
      for (size_t g = from + 1; g < to; g += 8) {
        const size_t ge = std::min(to, g + 8);
        // c runs ahead to find the group's width, while cur stays put for the writing pass below.
        int32_t c = cur, w = 0;
        for (size_t i = g; i < ge; ++i) {
          const int32_t d = int16_t(v[i] - c);
          int32_t m = std::abs(d), nb = 0;
          while (m >> nb) ++nb;
          w = std::max(w, nb);
          c = v[i];
        }
        require(w <= 15, "DC difference wider than 15 bits");
        out.put(uint32_t(w), 4);
        for (size_t i = g; i < ge; ++i) {
          const int32_t d = int16_t(v[i] - cur);
          // With width 0 the whole group repeats the previous value and takes no further bits.
          if (w) {
            out.put(uint32_t(std::abs(d)), uint32_t(w));
            if (d) out.put_bit(d < 0);
          }
          cur = v[i];
        }
      }
      break;
    }
  }
}

std::vector<uint8_t> PlaneWriter::finish() {
  require(x_ == 0, "unfinished block row");
  const size_t rows = bundles_[BT].row_end.size();
  require(rows == height_ / 8, "wrong number of block rows");
  BitSink out;
  for (int t = 0; t < 23; ++t) out.put(0, 4);  // every tree: table 0, identity
  size_t batch_end[9] = {};
  for (size_t r = 0; r < rows; ++r) {
    for (uint32_t id : {BT, DBT, COL, PAT, XO, YO, IDC, EDC, RUN}) {
      const Values& b = bundles_[id];
      const size_t at = r == 0 ? 0 : b.row_end[r - 1];  // values taken so far
      if (at != batch_end[id]) continue;                // batch not used up
      if (batch_end[id] == SIZE_MAX) continue;          // ended
      size_t to = at;
      // Looks past rows that take nothing, since a zero count would end the bundle too early. With
      // row ends 4, 4, 8, row 1 already writes the four values that row 2 uses.
      for (size_t k = r; k < rows && to == at; ++k) to = b.row_end[k];
      write_batch(out, id, at, to);
      // SIZE_MAX matches no later position, so the zero count is written just once.
      batch_end[id] = to == at ? SIZE_MAX : to;
    }
    // local_ holds one spare empty sink after the last row, which is not written.
    out.append(local_[r]);
  }
  return out.finish();
}

std::vector<uint8_t> assemble_video(const std::vector<uint8_t>* alpha,
                                    const std::vector<uint8_t>& luma,
                                    const std::vector<uint8_t>& chroma1,
                                    const std::vector<uint8_t>& chroma2, bool revision_i) {
  std::vector<uint8_t> out;
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  if (alpha) {
    // The length counts its own four bytes, so 100 bytes of alpha store 104, the distance from
    // this field to the next section.
    put32(uint32_t(4 + alpha->size()));
    out.insert(out.end(), alpha->begin(), alpha->end());
  }
  if (revision_i) put32(uint32_t(4 + luma.size()));
  out.insert(out.end(), luma.begin(), luma.end());
  out.insert(out.end(), chroma1.begin(), chroma1.end());
  out.insert(out.end(), chroma2.begin(), chroma2.end());
  return out;
}

}  // namespace vexo::test
