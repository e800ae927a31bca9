#include "engine/carving/signatures.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace kelvara::engine::carving {

namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;

// The most bytes of each kind: as large as such files commonly grow, and the
// bound of the search for an end that is never found.
constexpr std::int64_t kMostPictureBytes = 256 * kMiB;
constexpr std::int64_t kMostDocumentBytes = 512 * kMiB;
constexpr std::int64_t kMostArchiveBytes = 4096 * kMiB;
constexpr std::int64_t kMostMediaBytes = 4096 * kMiB;
// A gzip stream is inflated to find its end; this much output at most, so
// a stream that inflates a thousandfold costs bounded time.
constexpr std::int64_t kMostGzipOutputBytes = 2048 * kMiB;
// A ZIP's central directory is read whole; real ones stay far below this.
constexpr std::int64_t kMostZipDirectoryBytes = 64 * kMiB;

CarveEnd Invalid() {
  return {};
}
CarveEnd Found(std::int64_t length, std::string_view extension = {}) {
  return {EndKind::Found, length, extension};
}
// The start checked out and no end came before the bound: Unknown when the
// bound is the kind's own (the bytes ran on), Invalid when the free clusters
// or the volume ended first (the file is cut: what is there is not it).
CarveEnd RanOut(CandidateBytes& bytes, std::int64_t most) {
  if (bytes.Bound() >= most) {
    return {EndKind::Unknown, most, {}};
  }
  return Invalid();
}

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// --- JPEG ---------------------------------------------------------------
// Segments from SOI on, each FF marker [length]; after SOS the entropy-coded
// data runs to the next marker that is not a stuffed FF 00 or a restart
// marker. An EXIF thumbnail lies inside APP1 and is skipped with it.
CarveEnd JpegEnd(CandidateBytes& bytes) {
  std::int64_t at = 2;
  bool frame = false;
  bool scan = false;
  bool tables = false;
  while (true) {
    std::uint32_t ff = 0;
    std::uint32_t marker = 0;
    if (!bytes.U8(at, ff) || !bytes.U8(at + 1, marker)) {
      return RanOut(bytes, kMostPictureBytes);
    }
    if (ff != 0xFF) {
      return Invalid();
    }
    if (marker == 0xFF) {
      ++at;  // fill byte
      continue;
    }
    if (marker == 0xD9) {
      return frame && scan && tables ? Found(at + 2) : Invalid();
    }
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      return Invalid();  // no segment of a header
    }
    std::uint32_t length = 0;
    if (!bytes.U16BE(at + 2, length)) {
      return RanOut(bytes, kMostPictureBytes);
    }
    if (length < 2) {
      return Invalid();
    }
    if ((marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)) {
      frame = true;
    }
    if (marker == 0xDB || marker == 0xC4) {
      tables = true;
    }
    at += 2 + length;
    if (marker != 0xDA) {
      continue;
    }
    if (!frame) {
      return Invalid();
    }
    scan = true;
    // Entropy-coded data: to the next FF that is neither FF 00 nor a restart.
    while (true) {
      const std::span<const std::uint8_t> piece = bytes.Peek(at, CandidateBytes::kBlockBytes);
      if (piece.empty()) {
        return RanOut(bytes, kMostPictureBytes);
      }
      const auto* ffs =
          static_cast<const std::uint8_t*>(std::memchr(piece.data(), 0xFF, piece.size()));
      if (ffs == nullptr) {
        at += static_cast<std::int64_t>(piece.size());
        continue;
      }
      at += ffs - piece.data();
      std::uint32_t next = 0;
      if (!bytes.U8(at + 1, next)) {
        return RanOut(bytes, kMostPictureBytes);
      }
      if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
        at += next == 0xFF ? 1 : 2;
        continue;
      }
      break;  // a marker: the segments go on (progressive scans, EOI)
    }
  }
}

// --- PNG ----------------------------------------------------------------
// Chunks of length, type, data and a CRC-32 over type and data, from IHDR to
// IEND; every CRC is checked.
CarveEnd PngEnd(CandidateBytes& bytes) {
  std::int64_t at = 8;
  bool first = true;
  while (true) {
    std::uint32_t length = 0;
    std::uint8_t type[4];
    if (!bytes.U32BE(at, length) || !bytes.Read(at + 4, type)) {
      return RanOut(bytes, kMostPictureBytes);
    }
    if (length > 0x7FFFFFFFu) {
      return Invalid();
    }
    for (const std::uint8_t c : type) {
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
        return Invalid();
      }
    }
    if (first && (std::memcmp(type, "IHDR", 4) != 0 || length != 13)) {
      return Invalid();
    }
    first = false;
    uLong crc = crc32(0L, type, 4);
    std::int64_t done = 0;
    while (done < length) {
      const std::span<const std::uint8_t> piece =
          bytes.Peek(at + 8 + done, static_cast<std::int64_t>(length) - done);
      if (piece.empty()) {
        return RanOut(bytes, kMostPictureBytes);
      }
      crc = crc32(crc, piece.data(), static_cast<uInt>(piece.size()));
      done += static_cast<std::int64_t>(piece.size());
    }
    std::uint32_t stored = 0;
    if (!bytes.U32BE(at + 8 + length, stored)) {
      return RanOut(bytes, kMostPictureBytes);
    }
    if (stored != static_cast<std::uint32_t>(crc)) {
      return Invalid();
    }
    at += 12 + static_cast<std::int64_t>(length);
    if (std::memcmp(type, "IEND", 4) == 0) {
      return Found(at);
    }
  }
}

// --- GIF ----------------------------------------------------------------
// Header and screen descriptor, colour table, then extension and image
// blocks of chained sub-blocks up to the trailer 3B.
bool SkipSubBlocks(CandidateBytes& bytes, std::int64_t& at) {
  while (true) {
    std::uint32_t size = 0;
    if (!bytes.U8(at, size)) {
      return false;
    }
    at += 1 + size;
    if (size == 0) {
      return true;
    }
  }
}

CarveEnd GifEnd(CandidateBytes& bytes) {
  std::uint32_t flags = 0;
  if (!bytes.U8(10, flags)) {
    return Invalid();
  }
  std::int64_t at = 13;
  if ((flags & 0x80) != 0) {
    at += 3 * (std::int64_t{2} << (flags & 7));
  }
  bool image = false;
  while (true) {
    std::uint32_t block = 0;
    if (!bytes.U8(at, block)) {
      return RanOut(bytes, kMostPictureBytes);
    }
    if (block == 0x3B) {
      return image ? Found(at + 1) : Invalid();
    }
    if (block == 0x21) {
      at += 2;
    } else if (block == 0x2C) {
      std::uint32_t local = 0;
      if (!bytes.U8(at + 9, local)) {
        return RanOut(bytes, kMostPictureBytes);
      }
      at += 10;
      if ((local & 0x80) != 0) {
        at += 3 * (std::int64_t{2} << (local & 7));
      }
      std::uint32_t code_size = 0;
      if (!bytes.U8(at, code_size)) {
        return RanOut(bytes, kMostPictureBytes);
      }
      if (code_size < 2 || code_size > 11) {
        return Invalid();
      }
      ++at;
      image = true;
    } else {
      return Invalid();
    }
    if (!SkipSubBlocks(bytes, at)) {
      return RanOut(bytes, kMostPictureBytes);
    }
  }
}

// --- BMP ----------------------------------------------------------------
// The file header states the size; the info header must be one Windows
// writes, and uncompressed pixels must fit in the size stated.
CarveEnd BmpEnd(CandidateBytes& bytes) {
  std::uint32_t size = 0;
  std::uint32_t reserved = 0;
  std::uint32_t pixels = 0;
  std::uint32_t header = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t planes = 0;
  std::uint32_t depth = 0;
  std::uint32_t compression = 0;
  if (!bytes.U32LE(2, size) || !bytes.U32LE(6, reserved) || !bytes.U32LE(10, pixels) ||
      !bytes.U32LE(14, header) || !bytes.U32LE(18, width) || !bytes.U32LE(22, height) ||
      !bytes.U16LE(26, planes) || !bytes.U16LE(28, depth) || !bytes.U32LE(30, compression)) {
    return Invalid();
  }
  constexpr std::array kHeaders{40u, 52u, 56u, 108u, 124u};
  constexpr std::array kDepths{1u, 4u, 8u, 16u, 24u, 32u};
  if (reserved != 0 || std::find(kHeaders.begin(), kHeaders.end(), header) == kHeaders.end() ||
      std::find(kDepths.begin(), kDepths.end(), depth) == kDepths.end() || planes != 1 ||
      width == 0 || height == 0 || pixels < 14 + header || pixels >= size ||
      static_cast<std::int64_t>(size) > kMostPictureBytes) {
    return Invalid();
  }
  const auto rows =
      static_cast<std::int64_t>(static_cast<std::int32_t>(height) < 0
                                    ? -static_cast<std::int64_t>(static_cast<std::int32_t>(height))
                                    : static_cast<std::int64_t>(height));
  if (compression == 0 && static_cast<std::int32_t>(width) > 0) {
    const std::int64_t row_bytes = (std::int64_t{width} * depth + 31) / 32 * 4;
    if (row_bytes * rows > static_cast<std::int64_t>(size - pixels)) {
      return Invalid();
    }
  }
  if (static_cast<std::int64_t>(size) > bytes.Bound()) {
    return Invalid();
  }
  return Found(size);
}

// --- PDF ----------------------------------------------------------------
// To the last %%EOF: an incremental update follows one directly with its
// objects or its cross-reference table; anything else ends the file. The
// trailer before each %%EOF must hold startxref.
CarveEnd PdfEnd(CandidateBytes& bytes) {
  constexpr std::string_view kEof = "%%EOF";
  constexpr std::int64_t kTrailerLook = 1024;
  // "%PDF-1.7" or "%PDF-2.0" and a line end: the version line, before the
  // search for the end reads on.
  std::uint8_t version[10];
  if (!bytes.Read(0, version) || (version[5] != '1' && version[5] != '2') || version[6] != '.' ||
      version[7] < '0' || version[7] > '9' ||
      (version[8] != '\r' && version[8] != '\n' && version[8] != ' ' && version[8] != '%')) {
    return Invalid();
  }
  std::int64_t from = 0;
  std::int64_t end = -1;
  while (true) {
    const std::int64_t hit = bytes.Find(Bytes(kEof), from, bytes.Bound());
    if (hit < 0) {
      break;
    }
    const std::int64_t look = std::max<std::int64_t>(0, hit - kTrailerLook);
    if (bytes.Find(Bytes("startxref"), look, hit) < 0) {
      from = hit + 1;
      continue;
    }
    std::int64_t after = hit + static_cast<std::int64_t>(kEof.size());
    std::uint32_t c = 0;
    while (after - hit < 8 && bytes.U8(after, c) && (c == '\r' || c == '\n')) {
      ++after;
    }
    end = after;
    // An update starts with an object ("12 0 obj") or "xref".
    std::uint8_t next[4] = {};
    if (!bytes.Read(after, next) ||
        !((next[0] >= '0' && next[0] <= '9') || std::memcmp(next, "xref", 4) == 0)) {
      return Found(end);
    }
    from = after;
  }
  if (end > 0) {
    return Found(end);
  }
  return RanOut(bytes, kMostDocumentBytes);
}

// --- ZIP ----------------------------------------------------------------
struct ZipEntry {
  std::int64_t Local = 0;
  std::int64_t Compressed = 0;
  std::string Name;
};

// The kind of a ZIP by its entries: OpenDocument and EPUB by their mimetype
// entry, Office files by their folders, Java archives by their manifest.
std::string_view ZipKind(CandidateBytes& bytes, const std::vector<ZipEntry>& entries) {
  if (entries.empty()) {
    return "zip";
  }
  if (entries.front().Name == "mimetype") {
    std::uint32_t name_length = 0;
    std::uint32_t extra_length = 0;
    const std::int64_t local = entries.front().Local;
    std::array<std::uint8_t, 64> type{};
    const std::int64_t stored = std::min<std::int64_t>(entries.front().Compressed, type.size());
    if (bytes.U16LE(local + 26, name_length) && bytes.U16LE(local + 28, extra_length) &&
        bytes.Read(local + 30 + name_length + extra_length,
                   std::span<std::uint8_t>(type.data(), static_cast<std::size_t>(stored)))) {
      const std::string_view text(reinterpret_cast<const char*>(type.data()),
                                  static_cast<std::size_t>(stored));
      constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kMimes{{
          {"application/vnd.oasis.opendocument.text", "odt"},
          {"application/vnd.oasis.opendocument.spreadsheet", "ods"},
          {"application/vnd.oasis.opendocument.presentation", "odp"},
          {"application/epub+zip", "epub"},
          {"application/vnd.oasis.opendocument.graphics", "odg"},
      }};
      for (const auto& [mime, extension] : kMimes) {
        if (text == mime) {
          return extension;
        }
      }
    }
  }
  for (const ZipEntry& entry : entries) {
    const std::string_view name = entry.Name;
    if (name.starts_with("word/")) {
      return "docx";
    }
    if (name.starts_with("xl/")) {
      return "xlsx";
    }
    if (name.starts_with("ppt/")) {
      return "pptx";
    }
  }
  for (const ZipEntry& entry : entries) {
    if (entry.Name == "META-INF/MANIFEST.MF") {
      return "jar";
    }
  }
  return "zip";
}

// Reads the central directory an end record at eocd describes and checks it
// against the local headers: each entry's local header is where it says,
// with the same name, and no entry's data overlaps the next one's (a ZIP
// bomb's directory points many entries at one stream).
bool ZipDirectory(CandidateBytes& bytes, std::int64_t eocd, std::vector<ZipEntry>& entries) {
  std::uint32_t disk = 0;
  std::uint32_t count = 0;
  std::uint32_t total = 0;
  std::uint32_t size = 0;
  std::uint32_t offset = 0;
  if (!bytes.U16LE(eocd + 4, disk) || !bytes.U16LE(eocd + 8, count) ||
      !bytes.U16LE(eocd + 10, total) || !bytes.U32LE(eocd + 12, size) ||
      !bytes.U32LE(eocd + 16, offset)) {
    return false;
  }
  if (disk != 0 || count != total || count == 0 || size > kMostZipDirectoryBytes ||
      std::int64_t{offset} + size != eocd) {
    return false;
  }
  std::vector<std::uint8_t> directory(size);
  if (!bytes.Read(offset, directory)) {
    return false;
  }
  entries.clear();
  std::size_t at = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (at + 46 > directory.size() || std::memcmp(&directory[at], "PK\1\2", 4) != 0) {
      return false;
    }
    const auto u16 = [&](std::size_t p) {
      return directory[at + p] | (directory[at + p + 1] << 8);
    };
    const auto u32 = [&](std::size_t p) {
      return static_cast<std::uint32_t>(u16(p)) | (static_cast<std::uint32_t>(u16(p + 2)) << 16);
    };
    const std::size_t name_length = static_cast<std::size_t>(u16(28));
    const std::size_t record =
        46 + name_length + static_cast<std::size_t>(u16(30)) + static_cast<std::size_t>(u16(32));
    if (at + record > directory.size() || name_length == 0) {
      return false;
    }
    ZipEntry entry;
    entry.Compressed = u32(20);
    entry.Local = u32(42);
    entry.Name.assign(reinterpret_cast<const char*>(&directory[at + 46]), name_length);
    std::uint8_t local[30];
    std::vector<std::uint8_t> local_name(name_length);
    if (!bytes.Read(entry.Local, local) || std::memcmp(local, "PK\3\4", 4) != 0 ||
        (local[26] | (local[27] << 8)) != static_cast<int>(name_length) ||
        !bytes.Read(entry.Local + 30, local_name) ||
        std::memcmp(local_name.data(), entry.Name.data(), name_length) != 0) {
      return false;
    }
    entries.push_back(std::move(entry));
    at += record;
  }
  std::vector<ZipEntry> by_place = entries;
  std::sort(by_place.begin(), by_place.end(),
            [](const ZipEntry& a, const ZipEntry& b) { return a.Local < b.Local; });
  for (std::size_t i = 0; i < by_place.size(); ++i) {
    const std::int64_t data_end = by_place[i].Local + 30 +
                                  static_cast<std::int64_t>(by_place[i].Name.size()) +
                                  by_place[i].Compressed;
    const std::int64_t next = i + 1 < by_place.size() ? by_place[i + 1].Local : offset;
    if (data_end > next) {
      return false;
    }
  }
  return by_place.front().Local == 0;
}

CarveEnd ZipEnd(CandidateBytes& bytes) {
  // The first local header must be plausible before the end is looked for.
  std::uint32_t version = 0;
  std::uint32_t method = 0;
  std::uint32_t name_length = 0;
  if (!bytes.U16LE(4, version) || !bytes.U16LE(8, method) || !bytes.U16LE(26, name_length)) {
    return Invalid();
  }
  constexpr std::array kMethods{0u, 8u, 9u, 12u, 14u, 93u, 95u, 98u, 99u};
  if ((version & 0xFF) > 63 || name_length == 0 || name_length > 1024 ||
      std::find(kMethods.begin(), kMethods.end(), method) == kMethods.end()) {
    return Invalid();
  }
  std::vector<ZipEntry> entries;
  std::int64_t from = 30;
  while (true) {
    const std::int64_t eocd = bytes.Find(Bytes("PK\5\6"), from, bytes.Bound());
    if (eocd < 0) {
      return Invalid();
    }
    std::uint32_t comment = 0;
    if (ZipDirectory(bytes, eocd, entries) && bytes.U16LE(eocd + 20, comment) &&
        eocd + 22 + comment <= bytes.Bound()) {
      return Found(eocd + 22 + comment, ZipKind(bytes, entries));
    }
    // An end record of a ZIP stored inside this one, or chance bytes.
    from = eocd + 1;
  }
}

// --- gzip ---------------------------------------------------------------
// zlib inflates the stream and checks its CRC-32 and length; the end is
// where it stops. Members that follow one another are one file.
CarveEnd GzipEnd(CandidateBytes& bytes) {
  std::uint32_t flags = 0;
  if (!bytes.U8(3, flags) || (flags & 0xE0) != 0) {
    return Invalid();
  }
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
    return Invalid();
  }
  std::vector<std::uint8_t> out(256 * 1024);
  std::int64_t at = 0;
  std::int64_t produced = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    const std::span<const std::uint8_t> piece = bytes.Peek(at, CandidateBytes::kBlockBytes);
    if (piece.empty() || produced > kMostGzipOutputBytes) {
      inflateEnd(&stream);
      return produced > kMostGzipOutputBytes ? CarveEnd{EndKind::Unknown, at, {}} : Invalid();
    }
    stream.next_in = const_cast<Bytef*>(piece.data());
    stream.avail_in = static_cast<uInt>(piece.size());
    while (stream.avail_in > 0 && status != Z_STREAM_END) {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      status = inflate(&stream, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
        inflateEnd(&stream);
        return Invalid();
      }
      produced += static_cast<std::int64_t>(out.size() - stream.avail_out);
      if (status == Z_BUF_ERROR && stream.avail_out != 0) {
        break;  // wants more input
      }
    }
    at += static_cast<std::int64_t>(piece.size() - stream.avail_in);
  }
  inflateEnd(&stream);
  return Found(at);
}

// --- SQLite -------------------------------------------------------------
// The header states the page size and, where its change counter is current,
// the page count: the file is their product.
CarveEnd SqliteEnd(CandidateBytes& bytes) {
  std::uint32_t page_size = 0;
  std::uint32_t write_version = 0;
  std::uint32_t read_version = 0;
  std::uint32_t max_fraction = 0;
  std::uint32_t min_fraction = 0;
  std::uint32_t leaf_fraction = 0;
  std::uint32_t change = 0;
  std::uint32_t pages = 0;
  std::uint32_t valid_for = 0;
  std::uint32_t page_type = 0;
  if (!bytes.U16BE(16, page_size) || !bytes.U8(18, write_version) || !bytes.U8(19, read_version) ||
      !bytes.U8(21, max_fraction) || !bytes.U8(22, min_fraction) || !bytes.U8(23, leaf_fraction) ||
      !bytes.U32BE(24, change) || !bytes.U32BE(28, pages) || !bytes.U32BE(92, valid_for) ||
      !bytes.U8(100, page_type)) {
    return Invalid();
  }
  const std::int64_t page_bytes = page_size == 1 ? 65536 : page_size;
  if (page_bytes < 512 || page_bytes > 65536 || (page_bytes & (page_bytes - 1)) != 0 ||
      write_version < 1 || write_version > 2 || read_version < 1 || read_version > 2 ||
      max_fraction != 64 || min_fraction != 32 || leaf_fraction != 32 ||
      (page_type != 0x0D && page_type != 0x05) || pages == 0 || valid_for != change) {
    return Invalid();
  }
  const std::int64_t length = page_bytes * pages;
  if (length > kMostDocumentBytes * 8 || length > bytes.Bound()) {
    return Invalid();
  }
  return Found(length);
}

// --- RIFF ---------------------------------------------------------------
// The RIFF header states the size; the chunks inside must chain to it.
CarveEnd RiffEnd(CandidateBytes& bytes) {
  std::uint32_t size = 0;
  std::uint8_t form[4];
  if (!bytes.U32LE(4, size) || !bytes.Read(8, form)) {
    return Invalid();
  }
  std::string_view extension;
  if (std::memcmp(form, "WAVE", 4) == 0) {
    extension = "wav";
  } else if (std::memcmp(form, "AVI ", 4) == 0) {
    extension = "avi";
  } else if (std::memcmp(form, "WEBP", 4) == 0) {
    extension = "webp";
  } else {
    return Invalid();
  }
  const std::int64_t end = std::int64_t{size} + 8;
  if (size < 12 || end > bytes.Bound()) {
    return Invalid();
  }
  std::int64_t at = 12;
  int chunks = 0;
  while (at + 8 <= end) {
    std::uint8_t id[4];
    std::uint32_t length = 0;
    if (!bytes.Read(at, id) || !bytes.U32LE(at + 4, length)) {
      return Invalid();
    }
    for (const std::uint8_t c : id) {
      if (c < 0x20 || c > 0x7E) {
        return Invalid();
      }
    }
    at += 8 + std::int64_t{length} + (length & 1);
    ++chunks;
  }
  // A writer may leave the last chunk's pad byte out of the size.
  if (chunks == 0 || (at != end && at != end + 1)) {
    return Invalid();
  }
  return Found(end, extension);
}

// --- 7z -----------------------------------------------------------------
// The start header holds the next header's offset and size and a CRC-32 of
// them; the archive ends with that header.
CarveEnd SevenZipEnd(CandidateBytes& bytes) {
  std::uint8_t start[20];
  std::uint32_t stored = 0;
  if (!bytes.U32LE(8, stored) || !bytes.Read(12, start)) {
    return Invalid();
  }
  if (crc32(0L, start, sizeof start) != stored) {
    return Invalid();
  }
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  if (!bytes.U64LE(12, offset) || !bytes.U64LE(20, size)) {
    return Invalid();
  }
  if (size == 0 || offset > static_cast<std::uint64_t>(kMostArchiveBytes) ||
      size > static_cast<std::uint64_t>(kMostArchiveBytes)) {
    return Invalid();
  }
  const auto length = static_cast<std::int64_t>(32 + offset + size);
  if (length > bytes.Bound()) {
    return Invalid();
  }
  return Found(length);
}

// --- MP4, MOV, M4A, 3GP ---------------------------------------------------
// A chain of boxes (size, type) from ftyp on; the file ends after the last
// box, and must hold its movie (moov) and media data (mdat).
CarveEnd Mp4End(CandidateBytes& bytes) {
  std::int64_t at = 0;
  bool moov = false;
  bool mdat = false;
  std::string_view extension = "mp4";
  std::uint8_t brand[4];
  if (bytes.Read(8, brand)) {
    if (std::memcmp(brand, "qt  ", 4) == 0) {
      extension = "mov";
    } else if (std::memcmp(brand, "M4A ", 4) == 0) {
      extension = "m4a";
    } else if (std::memcmp(brand, "3gp", 3) == 0) {
      extension = "3gp";
    }
  }
  while (true) {
    std::uint32_t size = 0;
    std::uint8_t type[4];
    if (!bytes.U32BE(at, size) || !bytes.Read(at + 4, type)) {
      break;
    }
    bool box = true;
    for (const std::uint8_t c : type) {
      box = box && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == ' ' || c == 0xA9);
    }
    std::int64_t length = size;
    if (size == 1) {
      std::uint64_t large = 0;
      if (!bytes.U64BE(at + 8, large) || large > static_cast<std::uint64_t>(kMostMediaBytes)) {
        break;
      }
      length = static_cast<std::int64_t>(large);
    }
    if (!box || length < 8 || at + length > bytes.Bound()) {
      break;
    }
    moov = moov || std::memcmp(type, "moov", 4) == 0;
    mdat = mdat || std::memcmp(type, "mdat", 4) == 0;
    at += length;
  }
  return moov && mdat ? Found(at, extension) : Invalid();
}

// --- Ogg (Vorbis, Opus, FLAC in Ogg) ------------------------------------
// A chain of pages, each with its CRC (polynomial 04C11DB7, not reflected,
// over the page with its CRC field as zeros), from a first page marked
// "beginning of stream" to one marked "end of stream".
std::uint32_t OggCrc(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  static const std::array<std::uint32_t, 256> kTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t r = i << 24;
      for (int bit = 0; bit < 8; ++bit) {
        r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
      }
      table[i] = r;
    }
    return table;
  }();
  for (const std::uint8_t b : bytes) {
    crc = (crc << 8) ^ kTable[((crc >> 24) ^ b) & 0xFF];
  }
  return crc;
}

CarveEnd OggEnd(CandidateBytes& bytes) {
  constexpr std::int64_t kMostPageBytes = 27 + 255 + 255 * 255;
  std::vector<std::uint8_t> page;
  std::int64_t at = 0;
  bool first = true;
  while (true) {
    std::uint8_t header[27];
    if (!bytes.Read(at, header)) {
      return RanOut(bytes, kMostMediaBytes);
    }
    const std::uint8_t flags = header[5];
    if (std::memcmp(header, "OggS", 4) != 0 || header[4] != 0 || (flags & ~7u) != 0 ||
        first != ((flags & 2) != 0)) {
      return Invalid();
    }
    std::array<std::uint8_t, 255> lacing{};
    const std::size_t segments = header[26];
    if (!bytes.Read(at + 27, std::span<std::uint8_t>(lacing.data(), segments))) {
      return RanOut(bytes, kMostMediaBytes);
    }
    std::int64_t length = 27 + static_cast<std::int64_t>(segments);
    for (std::size_t i = 0; i < segments; ++i) {
      length += lacing[i];
    }
    page.resize(static_cast<std::size_t>(std::min(length, kMostPageBytes)));
    if (!bytes.Read(at, page)) {
      return RanOut(bytes, kMostMediaBytes);
    }
    const std::uint32_t stored = page[22] | (std::uint32_t{page[23]} << 8) |
                                 (std::uint32_t{page[24]} << 16) | (std::uint32_t{page[25]} << 24);
    std::fill(page.begin() + 22, page.begin() + 26, 0);
    if (OggCrc(page, 0) != stored) {
      return Invalid();
    }
    at += length;
    first = false;
    if ((flags & 4) != 0) {
      return Found(at);
    }
  }
}

// --- MP3 ----------------------------------------------------------------
// An ID3v2 tag (its size stated), then a chain of MPEG audio frames, each
// length from its header's bit rate and sample rate, and an optional ID3v1
// tag of 128 bytes after the last frame.
// The length of the MPEG audio frame whose header is at at; 0 when none is.
std::int64_t MpegFrameBytes(CandidateBytes& bytes, std::int64_t at) {
  std::uint32_t header = 0;
  if (!bytes.U32BE(at, header) || (header >> 21) != 0x7FF) {
    return 0;
  }
  const std::uint32_t version = (header >> 19) & 3;  // 3: MPEG 1, 2: MPEG 2, 0: MPEG 2.5
  const std::uint32_t layer = (header >> 17) & 3;    // 1: layer III, 2: II, 3: I
  const std::uint32_t rate_index = (header >> 12) & 15;
  const std::uint32_t sample_index = (header >> 10) & 3;
  const std::uint32_t padding = (header >> 9) & 1;
  if (version == 1 || layer == 0 || rate_index == 0 || rate_index == 15 || sample_index == 3) {
    return 0;
  }
  constexpr std::array<std::array<std::uint32_t, 15>, 2> kLayer3Rates{{
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},  // MPEG 1
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},      // MPEG 2, 2.5
  }};
  constexpr std::array<std::uint32_t, 3> kSampleRates{44100, 48000, 32000};
  if (layer != 1) {
    return 0;  // layers I and II are rare in files people keep
  }
  const bool mpeg1 = version == 3;
  const std::int64_t rate = std::int64_t{kLayer3Rates[mpeg1 ? 0 : 1][rate_index]} * 1000;
  const std::int64_t sample_rate = kSampleRates[sample_index] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  return (mpeg1 ? 144 : 72) * rate / sample_rate + padding;
}

CarveEnd Mp3End(CandidateBytes& bytes) {
  // Fewer frames than this after the tag are no music file.
  constexpr int kFewestFrames = 8;
  std::uint32_t major = 0;
  std::uint32_t flags = 0;
  std::uint8_t size[4];
  if (!bytes.U8(3, major) || !bytes.U8(5, flags) || !bytes.Read(6, size)) {
    return Invalid();
  }
  if (major < 2 || major > 4 || ((size[0] | size[1] | size[2] | size[3]) & 0x80) != 0) {
    return Invalid();
  }
  std::int64_t at = 10 + ((std::int64_t{size[0]} << 21) | (std::int64_t{size[1]} << 14) |
                          (std::int64_t{size[2]} << 7) | size[3]);
  at += (flags & 0x10) != 0 ? 10 : 0;
  // Writers may pad the tag with zeros beyond its stated size.
  std::uint32_t pad = 0;
  for (int i = 0; i < 4096 && bytes.U8(at, pad) && pad == 0; ++i) {
    ++at;
  }
  int frames = 0;
  while (true) {
    // The chain ends at bytes that are no frame; a frame cut by the bound
    // is a file cut short.
    if (at + 4 > bytes.Bound()) {
      return RanOut(bytes, kMostMediaBytes);
    }
    const std::int64_t frame = MpegFrameBytes(bytes, at);
    if (frame <= 4) {
      break;
    }
    if (at + frame > bytes.Bound()) {
      return RanOut(bytes, kMostMediaBytes);
    }
    at += frame;
    ++frames;
  }
  if (frames < kFewestFrames) {
    return Invalid();
  }
  std::uint8_t tag[3];
  if (bytes.Read(at, tag) && std::memcmp(tag, "TAG", 3) == 0 && at + 128 <= bytes.Bound()) {
    at += 128;
  }
  return Found(at);
}

// --- TIFF (and the camera raw files built on it) --------------------------
// The file ends with the last byte any of its directories points at: the
// directories themselves, their out-of-line values, and the strips, tiles
// and embedded JPEG pictures their offset and byte-count tags name.
struct TiffReader {
  CandidateBytes& Bytes;
  bool Little = true;
  bool U16(std::int64_t at, std::uint32_t& value) const {
    return Little ? Bytes.U16LE(at, value) : Bytes.U16BE(at, value);
  }
  bool U32(std::int64_t at, std::uint32_t& value) const {
    return Little ? Bytes.U32LE(at, value) : Bytes.U32BE(at, value);
  }
  // Element i of an entry's values of type (3: 16 bits, 4: 32 bits).
  bool Element(std::uint32_t type, std::uint32_t count, std::int64_t entry, std::uint32_t i,
               std::uint32_t& value) const {
    const std::int64_t size = type == 3 ? 2 : 4;
    std::int64_t at = entry + 8;
    if (size * count > 4) {
      std::uint32_t offset = 0;
      if (!U32(entry + 8, offset)) {
        return false;
      }
      at = offset;
    }
    at += size * i;
    return type == 3 ? U16(at, value) : U32(at, value);
  }
};

CarveEnd TiffEnd(CandidateBytes& bytes) {
  // Bounds of the walk, so a directory chain that loops costs little.
  constexpr int kMostDirectories = 64;
  constexpr std::uint32_t kMostEntries = 1000;
  constexpr std::uint32_t kMostPieces = 1u << 16;
  std::uint8_t order[2];
  if (!bytes.Read(0, order)) {
    return Invalid();
  }
  TiffReader tiff{bytes, order[0] == 'I'};
  std::uint32_t first = 0;
  if (!tiff.U32(4, first) || first < 8) {
    return Invalid();
  }
  std::vector<std::int64_t> directories{first};
  std::int64_t end = 8;
  bool picture = false;
  // Grows end to [at, at + length); false when that passes the bound.
  const auto cover = [&](std::int64_t at, std::int64_t length) {
    end = std::max(end, at + length);
    return at + length <= bytes.Bound();
  };
  for (int walked = 0; !directories.empty() && walked < kMostDirectories; ++walked) {
    const std::int64_t ifd = directories.back();
    directories.pop_back();
    std::uint32_t entries = 0;
    if (!tiff.U16(ifd, entries)) {
      return RanOut(bytes, kMostPictureBytes);
    }
    if (entries == 0 || entries > kMostEntries) {
      return Invalid();
    }
    if (!cover(ifd, 2 + 12 * std::int64_t{entries} + 4)) {
      return RanOut(bytes, kMostPictureBytes);
    }
    // Offsets and byte counts of the strips, tiles or JPEG picture.
    std::array<std::int64_t, 4> pieces{-1, -1, -1,
                                       -1};  // offsets entry, counts entry, jpeg at, length
    for (std::uint32_t e = 0; e < entries; ++e) {
      const std::int64_t entry = ifd + 2 + 12 * std::int64_t{e};
      std::uint32_t tag = 0;
      std::uint32_t type = 0;
      std::uint32_t count = 0;
      std::uint32_t value = 0;
      if (!tiff.U16(entry, tag) || !tiff.U16(entry + 2, type) || !tiff.U32(entry + 4, count) ||
          !tiff.U32(entry + 8, value)) {
        return Invalid();
      }
      constexpr std::array<std::int64_t, 14> kTypeBytes{0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
      if (type == 0 || type >= kTypeBytes.size()) {
        return Invalid();
      }
      const std::int64_t value_bytes = kTypeBytes[type] * count;
      if (value_bytes > 4 && !cover(value, value_bytes)) {
        return RanOut(bytes, kMostPictureBytes);
      }
      if (tag == 273 || tag == 324) {
        pieces[0] = entry;
      } else if (tag == 279 || tag == 325) {
        pieces[1] = entry;
      } else if (tag == 513) {
        pieces[2] = value;
      } else if (tag == 514) {
        pieces[3] = value;
      } else if ((tag == 330 || tag == 34665) && (type == 4 || type == 13)) {
        // Sub-directories (a raw file's full picture) and the EXIF directory.
        for (std::uint32_t i = 0; i < std::min<std::uint32_t>(count, 8); ++i) {
          std::uint32_t sub = 0;
          if (tiff.Element(4, count, entry, i, sub) && sub >= 8) {
            directories.push_back(sub);
          }
        }
      }
    }
    if (pieces[0] >= 0 && pieces[1] >= 0) {
      std::uint32_t type = 0;
      std::uint32_t count = 0;
      std::uint32_t count_type = 0;
      std::uint32_t counts = 0;
      if (!tiff.U16(pieces[0] + 2, type) || !tiff.U32(pieces[0] + 4, count) ||
          !tiff.U16(pieces[1] + 2, count_type) || !tiff.U32(pieces[1] + 4, counts) ||
          count != counts || count == 0 || count > kMostPieces || (type != 3 && type != 4) ||
          (count_type != 3 && count_type != 4)) {
        return Invalid();
      }
      for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        if (!tiff.Element(type, count, pieces[0], i, offset) ||
            !tiff.Element(count_type, count, pieces[1], i, length)) {
          return RanOut(bytes, kMostPictureBytes);
        }
        if (!cover(offset, length)) {
          return RanOut(bytes, kMostPictureBytes);
        }
      }
      picture = true;
    }
    if (pieces[2] > 0 && pieces[3] > 0) {
      if (!cover(pieces[2], pieces[3])) {
        return RanOut(bytes, kMostPictureBytes);
      }
      picture = true;
    }
    std::uint32_t next = 0;
    if (tiff.U32(ifd + 2 + 12 * std::int64_t{entries}, next) && next >= 8) {
      directories.push_back(next);
    }
  }
  return picture ? Found(end) : Invalid();
}

using namespace std::string_view_literals;

constexpr std::array kSignatures{
    Signature{"\xFF\xD8\xFF"sv, 0, &JpegEnd, kMostPictureBytes, "jpg", CarveCategory::Pictures},
    Signature{"\x89PNG\r\n\x1A\n"sv, 0, &PngEnd, kMostPictureBytes, "png", CarveCategory::Pictures},
    Signature{"GIF87a"sv, 0, &GifEnd, kMostPictureBytes, "gif", CarveCategory::Pictures},
    Signature{"GIF89a"sv, 0, &GifEnd, kMostPictureBytes, "gif", CarveCategory::Pictures},
    Signature{"BM"sv, 0, &BmpEnd, kMostPictureBytes, "bmp", CarveCategory::Pictures},
    Signature{"%PDF-"sv, 0, &PdfEnd, kMostDocumentBytes, "pdf", CarveCategory::Documents},
    Signature{"PK\3\4"sv, 0, &ZipEnd, kMostArchiveBytes, "zip", CarveCategory::Archives},
    Signature{"\x1F\x8B\x08"sv, 0, &GzipEnd, kMostArchiveBytes, "gz", CarveCategory::Archives},
    Signature{"7z\xBC\xAF\x27\x1C"sv, 0, &SevenZipEnd, kMostArchiveBytes, "7z",
              CarveCategory::Archives},
    Signature{"SQLite format 3\0"sv, 0, &SqliteEnd, kMostDocumentBytes * 8, "sqlite",
              CarveCategory::Databases},
    Signature{"RIFF"sv, 0, &RiffEnd, kMostMediaBytes, "riff", CarveCategory::Audio},
    Signature{"ftyp"sv, 4, &Mp4End, kMostMediaBytes, "mp4", CarveCategory::Video},
    Signature{"OggS\0\2"sv, 0, &OggEnd, kMostMediaBytes, "ogg", CarveCategory::Audio},
    Signature{"ID3"sv, 0, &Mp3End, kMostMediaBytes, "mp3", CarveCategory::Audio},
    Signature{"II*\0"sv, 0, &TiffEnd, kMostPictureBytes, "tif", CarveCategory::Pictures},
    Signature{"MM\0*"sv, 0, &TiffEnd, kMostPictureBytes, "tif", CarveCategory::Pictures},
};

}  // namespace

std::string_view CategoryName(CarveCategory category) {
  switch (category) {
    case CarveCategory::Pictures:
      return "Pictures";
    case CarveCategory::Documents:
      return "Documents";
    case CarveCategory::Archives:
      return "Archives";
    case CarveCategory::Audio:
      return "Audio";
    case CarveCategory::Video:
      return "Video";
    case CarveCategory::Databases:
      return "Databases";
  }
  return "Other";
}

CarveCategory CategoryOf(std::string_view extension, CarveCategory kind_category) {
  constexpr std::array<std::pair<std::string_view, CarveCategory>, 10> kMoreExact{{
      {"avi", CarveCategory::Video},
      {"webp", CarveCategory::Pictures},
      {"docx", CarveCategory::Documents},
      {"xlsx", CarveCategory::Documents},
      {"pptx", CarveCategory::Documents},
      {"odt", CarveCategory::Documents},
      {"ods", CarveCategory::Documents},
      {"odp", CarveCategory::Documents},
      {"epub", CarveCategory::Documents},
      {"m4a", CarveCategory::Audio},
  }};
  for (const auto& [known, category] : kMoreExact) {
    if (extension == known) {
      return category;
    }
  }
  return kind_category;
}

std::span<const Signature> Signatures() {
  return kSignatures;
}

const Signature* MatchSignature(std::span<const std::uint8_t> head) {
  for (const Signature& signature : kSignatures) {
    const auto at = static_cast<std::size_t>(signature.MagicOffset);
    if (head.size() >= at + signature.Magic.size() &&
        std::memcmp(head.data() + at, signature.Magic.data(), signature.Magic.size()) == 0) {
      return &signature;
    }
  }
  return nullptr;
}

}  // namespace kelvara::engine::carving
