/*
 * Builds sample files in memory as byte vectors, with no disk access. The Put helpers append text
 * and integers to the end of a vector, so the order of calls is the layout of the file. The format
 * builders use them to write headers, lengths and checksums, and fill most payloads with Noise, so
 * the framing can be walked while the content mostly cannot be decoded. The same arguments give
 * the same bytes, and a sample ends at its format's last byte, so its size is the length a test
 * can expect from the carver.
 */
#pragma once
// Small files of each kind the carver knows, written byte by byte, and the
// images the tests carve them from.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::carving_tests {

using Bytes = std::vector<std::uint8_t>;

// Copies exactly the view's length. A literal with NUL bytes inside must come as a string_view
// with an explicit size, since the conversion from a plain literal stops at the first NUL.
inline void Put(Bytes& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}
inline void Put16BE(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
inline void Put32BE(Bytes& out, std::uint32_t v) {
  Put16BE(out, v >> 16);
  Put16BE(out, v & 0xFFFF);
}
// Keeps only the low 16 bits of v; the casts drop the rest without notice, so a longer name or
// count would be written wrapped.
inline void Put16LE(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32LE(Bytes& out, std::uint32_t v) {
  Put16LE(out, v & 0xFFFF);
  Put16LE(out, v >> 16);
}
inline void Put64LE(Bytes& out, std::uint64_t v) {
  Put32LE(out, static_cast<std::uint32_t>(v));
  Put32LE(out, static_cast<std::uint32_t>(v >> 32));
}
// The zlib CRC-32, as PNG, ZIP and 7z use it. Ogg computes its checksum differently and has
// OggPageCrc.
inline std::uint32_t Crc(const std::uint8_t* data, std::size_t size) {
  return static_cast<std::uint32_t>(crc32(0L, data, static_cast<uInt>(size)));
}

// Bytes that look like compressed data: no FF (JPEG markers), no zero runs.
inline Bytes Noise(std::size_t size, std::uint32_t seed) {
  Bytes out(size);
  for (auto& b : out) {
    // A linear congruential step that wraps at 32 bits. The byte comes from the top bits, because
    // the low bits of such a generator repeat quickly. The result lies in 1 to 254: a top byte of
    // 253 gives 254, and 254 starts again at 1.
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(1 + (seed >> 24) % 254);
  }
  return out;
}

// The length field counts its own two bytes but not the marker: a 65-byte body is stored as 67. It
// is 16 bits wide, so a body may hold at most 65533 bytes.
inline void JpegSegment(Bytes& out, std::uint8_t marker, const Bytes& body) {
  out.push_back(0xFF);
  out.push_back(marker);
  Put16BE(out, static_cast<std::uint32_t>(body.size() + 2));
  out.insert(out.end(), body.begin(), body.end());
}

// A baseline JPEG with tables, frame and scan; entropy data holding stuffed
// FF 00 bytes and a restart marker.
inline Bytes JpegBody(std::size_t scan_bytes, std::uint32_t seed) {
  // Leaves out the start and end markers, which Jpeg adds, so the same body serves the main
  // picture and the thumbnail.
  Bytes out;
  JpegSegment(out, 0xDB, Bytes(65, 1));
  JpegSegment(out, 0xC0, {8, 0, 16, 0, 16, 1, 1, 0x11, 0});
  JpegSegment(out, 0xC4, Bytes(20, 0));
  JpegSegment(out, 0xDA, {1, 1, 0, 0, 63, 0});
  Bytes scan = Noise(scan_bytes, seed);
  // Noise never yields FF, so these are the only FF bytes in the scan. They must not be taken for
  // its end: FF 00 is a data byte and FF D3 a restart marker. The fixed positions need scan_bytes
  // to be at least 22.
  scan[10] = 0xFF;
  scan[11] = 0x00;
  scan[20] = 0xFF;
  scan[21] = 0xD3;
  out.insert(out.end(), scan.begin(), scan.end());
  return out;
}

inline Bytes Jpeg(std::size_t scan_bytes, std::uint32_t seed, bool thumbnail = true) {
  Bytes out{0xFF, 0xD8};
  if (thumbnail) {
    // An EXIF segment that holds a whole small JPEG of its own.
    Bytes exif;
    Put(exif, std::string_view("Exif\0\0", 6));
    exif.push_back(0xFF);
    exif.push_back(0xD8);
    Bytes inner = JpegBody(100, seed + 1);
    exif.insert(exif.end(), inner.begin(), inner.end());
    // This end marker lies inside the E1 segment, so a reader that stops at the first FF D9 ends
    // too early; one that skips segments by their length passes over it.
    exif.push_back(0xFF);
    exif.push_back(0xD9);
    JpegSegment(out, 0xE1, exif);
  }
  Bytes body = JpegBody(scan_bytes, seed);
  out.insert(out.end(), body.begin(), body.end());
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

inline void PngChunk(Bytes& out, std::string_view type, const Bytes& data) {
  Put32BE(out, static_cast<std::uint32_t>(data.size()));
  // The CRC covers the type and the data but not the length, so its start is taken after the
  // length is written.
  const std::size_t start = out.size();
  Put(out, type);
  out.insert(out.end(), data.begin(), data.end());
  Put32BE(out, Crc(out.data() + start, out.size() - start));
}

// The size is data_bytes + 57: 8 for the signature, 25 for IHDR, 12 around the IDAT data and 12
// for the empty IEND. Png(9000, 2) is 9057 bytes long.
inline Bytes Png(std::size_t data_bytes, std::uint32_t seed) {
  Bytes out;
  Put(out, "\x89PNG\r\n\x1A\n");
  PngChunk(out, "IHDR", {0, 0, 0, 16, 0, 0, 0, 16, 8, 2, 0, 0, 0});
  PngChunk(out, "IDAT", Noise(data_bytes, seed));
  PngChunk(out, "IEND", {});
  return out;
}

inline Bytes Gif(std::size_t data_bytes, std::uint32_t seed) {
  Bytes out;
  Put(out, "GIF89a");
  Put16LE(out, 16);
  Put16LE(out, 16);
  out.push_back(0x80);  // a global colour table of 2 entries
  out.push_back(0);
  out.push_back(0);
  // Two colours of three bytes each, matching the table size given in the flags byte above.
  Bytes colours(6, 0x40);
  out.insert(out.end(), colours.begin(), colours.end());
  Put(out, "\x21\xF9\x04");
  Put(out, std::string_view("\0\0\0\0\0", 5));
  out.push_back(0x2C);
  Put16LE(out, 0);
  Put16LE(out, 0);
  Put16LE(out, 16);
  Put16LE(out, 16);
  out.push_back(0);
  out.push_back(2);  // LZW code size
  const Bytes data = Noise(data_bytes, seed);
  // Image data goes in sub-blocks whose length is one byte, so 255 is the most each can hold. 3000
  // bytes make eleven full blocks and one of 195; the zero length after the loop ends the chain,
  // and 3B ends the file.
  for (std::size_t at = 0; at < data.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - at);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  out.push_back(0);
  out.push_back(0x3B);
  return out;
}

inline Bytes Bmp(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  // Rows of 24-bit pixels are rounded up to a multiple of 4 bytes. A width of 50 needs 150 bytes
  // and takes 152, so 40 rows with the 54 header bytes give 6134.
  const std::uint32_t row = (width * 24 + 31) / 32 * 4;
  const std::uint32_t size = 54 + row * height;
  Bytes out;
  Put(out, "BM");
  Put32LE(out, size);
  Put32LE(out, 0);
  Put32LE(out, 54);
  Put32LE(out, 40);
  Put32LE(out, width);
  Put32LE(out, height);
  Put16LE(out, 1);
  Put16LE(out, 24);
  Put32LE(out, 0);
  Put32LE(out, row * height);
  Put32LE(out, 2835);
  Put32LE(out, 2835);
  Put32LE(out, 0);
  Put32LE(out, 0);
  const Bytes pixels = Noise(row * height, seed);
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

// A PDF with one incremental update after its first %%EOF.
inline Bytes Pdf(std::size_t body_bytes, bool update) {
  Bytes out;
  Put(out, "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\nstream\n");
  const Bytes body = Noise(body_bytes, 9);
  out.insert(out.end(), body.begin(), body.end());
  Put(out, "\nendstream\nxref\n0 1\ntrailer\n<< >>\nstartxref\n9\n%%EOF\n");
  if (update) {
    // With the update the file holds two %%EOF marks, and its true end is the second one.
    Put(out, "2 0 obj\n<< >>\nendobj\nxref\ntrailer\n<< /Prev 9 >>\nstartxref\n99\n%%EOF\n");
  }
  return out;
}

struct ZipMember {
  std::string Name;
  Bytes Data;
};

// A ZIP of stored members; with bomb set, every directory entry points at the
// first member's local header.
inline Bytes Zip(const std::vector<ZipMember>& members, bool bomb = false) {
  Bytes out;
  std::vector<std::uint32_t> locals;
  for (const ZipMember& m : members) {
    // Taken before the header is written, so it is the offset the directory entry must give. The
    // first is 0; after a member "a.txt" of 5000 bytes the next is 30 + 5 + 5000 = 5035.
    locals.push_back(static_cast<std::uint32_t>(out.size()));
    Put32LE(out, 0x04034B50);
    Put16LE(out, 20);
    Put16LE(out, 0);
    Put16LE(out, 0);  // stored
    Put32LE(out, 0);
    Put32LE(out, Crc(m.Data.data(), m.Data.size()));
    Put32LE(out, static_cast<std::uint32_t>(m.Data.size()));
    Put32LE(out, static_cast<std::uint32_t>(m.Data.size()));
    Put16LE(out, static_cast<std::uint32_t>(m.Name.size()));
    Put16LE(out, 0);
    Put(out, m.Name);
    out.insert(out.end(), m.Data.begin(), m.Data.end());
  }
  const auto directory = static_cast<std::uint32_t>(out.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    // With bomb set, every entry repeats the first member's name, CRC and sizes, so each one
    // agrees with the local header at offset 0. What gives the archive away is that the entries
    // overlap.
    const ZipMember& m = bomb ? members[0] : members[i];
    Put32LE(out, 0x02014B50);
    Put16LE(out, 20);
    Put16LE(out, 20);
    Put16LE(out, 0);
    Put16LE(out, 0);
    Put32LE(out, 0);
    Put32LE(out, Crc(m.Data.data(), m.Data.size()));
    Put32LE(out, static_cast<std::uint32_t>(m.Data.size()));
    Put32LE(out, static_cast<std::uint32_t>(m.Data.size()));
    Put16LE(out, static_cast<std::uint32_t>(m.Name.size()));
    Put16LE(out, 0);
    Put16LE(out, 0);
    Put16LE(out, 0);
    Put16LE(out, 0);
    Put32LE(out, 0);
    Put32LE(out, bomb ? 0 : locals[i]);
    Put(out, m.Name);
  }
  const auto directory_size = static_cast<std::uint32_t>(out.size() - directory);
  // The end record closes the archive with the entry count, written twice, then the directory's
  // size and offset. The counts are 16 bits wide, which limits members to 65535.
  Put32LE(out, 0x06054B50);
  Put16LE(out, 0);
  Put16LE(out, 0);
  Put16LE(out, static_cast<std::uint32_t>(members.size()));
  Put16LE(out, static_cast<std::uint32_t>(members.size()));
  Put32LE(out, directory_size);
  Put32LE(out, directory);
  Put16LE(out, 0);
  return out;
}

inline Bytes Gzip(const Bytes& data) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // The buffer is sized from deflateBound so that a single deflate call with Z_FINISH can write
  // the whole stream; it is cut to the bytes produced afterwards.
  Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())) + 64);
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

inline Bytes Sqlite(std::uint32_t page_size, std::uint32_t pages) {
  Bytes out(static_cast<std::size_t>(page_size) * pages, 0);
  const std::string_view magic("SQLite format 3\0", 16);
  std::copy(magic.begin(), magic.end(), out.begin());
  Bytes header;
  // These fields start at offset 16, right after the magic: two bytes of page size and six single
  // bytes put the change counter at 24 and the page count at 28. The file's length is page size
  // times page count.
  Put16BE(header, page_size);
  header.push_back(1);
  header.push_back(1);
  header.push_back(0);
  header.push_back(64);
  header.push_back(32);
  header.push_back(32);
  Put32BE(header, 7);  // change counter
  Put32BE(header, pages);
  std::copy(header.begin(), header.end(), out.begin() + 16);
  Bytes valid;
  Put32BE(valid, 7);
  // SQLite takes the page count in the header as valid only when the number at offset 92 equals
  // the change counter, so both are 7.
  std::copy(valid.begin(), valid.end(), out.begin() + 92);
  // The first page's own header follows the 100-byte file header; 0D marks a leaf page of a table.
  out[100] = 0x0D;
  for (std::size_t i = page_size; i < out.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(i * 7);
  }
  return out;
}

inline Bytes Wav(std::size_t samples) {
  Bytes out;
  Put(out, "RIFF");
  // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk, 8 for
  // the data header, then the samples. At one byte a sample, the file is samples + 44 bytes long.
  Put32LE(out, static_cast<std::uint32_t>(4 + 24 + 8 + samples));
  Put(out, "WAVEfmt ");
  Put32LE(out, 16);
  Put16LE(out, 1);
  Put16LE(out, 1);
  Put32LE(out, 8000);
  Put32LE(out, 8000);
  Put16LE(out, 1);
  Put16LE(out, 8);
  Put(out, "data");
  Put32LE(out, static_cast<std::uint32_t>(samples));
  const Bytes data = Noise(samples, 5);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

inline Bytes SevenZip(std::size_t packed) {
  Bytes out;
  Put(out, "7z\xBC\xAF\x27\x1C");
  out.push_back(0);
  out.push_back(4);
  // Built apart because its CRC stands before it in the file. The next header offset counts from
  // the end of the 32-byte start, so the file ends at 32 + packed + 16: 9048 for 9000.
  Bytes start;
  Put64LE(start, packed);  // next header offset
  Put64LE(start, 16);      // next header size
  Put32LE(start, 0x12345678);
  Put32LE(out, Crc(start.data(), start.size()));
  out.insert(out.end(), start.begin(), start.end());
  const Bytes data = Noise(packed + 16, 3);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

inline void Box(Bytes& out, std::string_view type, const Bytes& body) {
  // A box's size includes its 8 bytes of size and type.
  Put32BE(out, static_cast<std::uint32_t>(body.size() + 8));
  Put(out, type);
  out.insert(out.end(), body.begin(), body.end());
}

inline Bytes Mp4(std::size_t media) {
  Bytes out;
  Bytes brand;
  Put(brand, "isom");
  Put32BE(brand, 512);
  Put(brand, "isomiso2mp41");
  Box(out, "ftyp", brand);
  // The media comes before moov, so the end is reached only by stepping from box to box.
  Box(out, "mdat", Noise(media, 4));
  Box(out, "moov", Noise(200, 6));
  return out;
}

// An MP3 file: an ID3v2 tag, frames of MPEG 1 layer III at 128 kbit/s and
// 44.1 kHz (417 bytes, 418 with padding), and an ID3v1 tag.
inline Bytes Mp3(int frames) {
  Bytes out;
  Put(out, "ID3");
  out.push_back(3);
  out.push_back(0);
  out.push_back(0);
  const Bytes tag = Noise(300, 11);
  out.push_back(0);
  out.push_back(0);
  // ID3v2 sizes hold 7 bits a byte: 300 is written as 2 and 44, since 2 * 128 + 44 = 300. With the
  // two upper bytes fixed at 0, the tag may hold up to 16383 bytes.
  out.push_back(static_cast<std::uint8_t>(tag.size() >> 7));
  out.push_back(static_cast<std::uint8_t>(tag.size() & 0x7F));
  out.insert(out.end(), tag.begin(), tag.end());
  for (int i = 0; i < frames; ++i) {
    const bool padded = i % 3 == 0;
    out.push_back(0xFF);
    out.push_back(0xFB);
    // The padding bit is the difference between 92 and 90. It must agree with the data length
    // below, or the next frame would not start where this header says.
    out.push_back(padded ? 0x92 : 0x90);
    out.push_back(0x00);
    const Bytes data = Noise(padded ? 414 : 413, static_cast<std::uint32_t>(i + 40));
    out.insert(out.end(), data.begin(), data.end());
  }
  Put(out, "TAG");
  const Bytes v1 = Noise(125, 12);
  out.insert(out.end(), v1.begin(), v1.end());
  return out;
}

// A little-endian TIFF of two strips, its directory first, the strips'
// offsets and byte counts out of line, and the strips last.
inline Bytes Tiff(std::uint32_t strip_bytes) {
  Bytes out;
  Put(out, std::string_view("II*\0", 4));
  Put32LE(out, 8);
  const std::uint32_t entries = 4;
  // With four entries the arrays start at 62 and the strips at 78, so Tiff(6000) ends at 78 +
  // 12000 = 12078.
  const std::uint32_t arrays = 8 + 2 + 12 * entries + 4;  // after the directory
  const std::uint32_t strips = arrays + 16;
  Put16LE(out, entries);
  const auto entry = [&out](std::uint32_t tag, std::uint32_t type, std::uint32_t count,
                            std::uint32_t value) {
    Put16LE(out, tag);
    Put16LE(out, type);
    Put32LE(out, count);
    Put32LE(out, value);
  };
  entry(256, 3, 1, 64);
  entry(257, 3, 1, 32);
  // Two 4-byte values do not fit an entry's 4-byte value field, so these two entries hold the
  // offset of their array instead.
  entry(273, 4, 2, arrays);
  entry(279, 4, 2, arrays + 8);
  Put32LE(out, 0);
  Put32LE(out, strips);
  Put32LE(out, strips + strip_bytes);
  Put32LE(out, strip_bytes);
  Put32LE(out, strip_bytes);
  const Bytes data = Noise(2 * strip_bytes, 13);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// The CRC of an Ogg page, bit by bit (the carver uses a table).
inline std::uint32_t OggPageCrc(const Bytes& page) {
  // Starts from 0, takes the high bit first and has no final inversion, unlike zlib's crc32. The
  // page's CRC field must still be zero when this runs.
  std::uint32_t crc = 0;
  for (const std::uint8_t b : page) {
    crc ^= std::uint32_t{b} << 24;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
  }
  return crc;
}

// An Ogg stream of pages pages, each of segments 255-byte segments and one
// of 100 bytes, the first marked its beginning and the last its end.
inline Bytes Ogg(int pages, int segments) {
  Bytes out;
  for (int p = 0; p < pages; ++p) {
    Bytes page;
    Put(page, "OggS");
    page.push_back(0);
    // Flag 2 marks the first page and 4 the last; a stream of one page carries both.
    page.push_back(static_cast<std::uint8_t>((p == 0 ? 2 : 0) | (p == pages - 1 ? 4 : 0)));
    Put64LE(page, static_cast<std::uint64_t>(p) * 1000);
    Put32LE(page, 0x1234);
    Put32LE(page, static_cast<std::uint32_t>(p));
    Put32LE(page, 0);  // the CRC, filled in below
    // The segment count is one byte, so segments may be at most 254. A length of 255 means the
    // packet goes on, and the closing 100 ends it.
    page.push_back(static_cast<std::uint8_t>(segments + 1));
    for (int i = 0; i < segments; ++i) {
      page.push_back(255);
    }
    page.push_back(100);
    const Bytes data =
        Noise(static_cast<std::size_t>(segments) * 255 + 100, static_cast<std::uint32_t>(p + 20));
    page.insert(page.end(), data.begin(), data.end());
    const std::uint32_t crc = OggPageCrc(page);
    for (int i = 0; i < 4; ++i) {
      // The CRC field is at offset 22, after 4 + 1 + 1 + 8 + 4 + 4 bytes, and is stored low byte
      // first.
      page[22 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (8 * i));
    }
    out.insert(out.end(), page.begin(), page.end());
  }
  return out;
}

}  // namespace kelvara::carving_tests
