// kelvara-preview-bench: what the results window's preview pane costs when the
// selected row changes. Writes a synthetic volume (files of up to 512 KiB,
// most of them small), scans it, then for FILES of its files (2000 unless
// given) reads what the pane shows straight from the volume and shows it,
// printing the median and the slowest read and show. Then the show of a
// picture: a 6000 x 4000 photograph-like JPEG (about 32 MiB of pixels) and a
// 1200 x 800 PNG, decoded from memory and fitted to a pane of 480 x 360; and
// of 64 KiB of text, in one line and in short lines.
//
//   kelvara-preview-bench [FILES] [DIR]

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/scan/scan_pipeline.h"
#include "gui/results/preview_pane.h"
#include "platform/drive_table.h"
#include "recovery/file_restorer.h"
#include "recovery/preview_bytes.h"
#include "testkit/synthetic_volume.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

struct Figures {
  std::vector<double> Times;
  void Add(double ms) { Times.push_back(ms); }
  double Median() {
    if (Times.empty()) {
      return 0;
    }
    std::sort(Times.begin(), Times.end());
    return Times[Times.size() / 2];
  }
  double Slowest() const {
    return Times.empty() ? 0 : *std::max_element(Times.begin(), Times.end());
  }
};

QByteArray Encoded(int width, int height, const char* format) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  for (int y = 0; y < height; y += 50) {
    for (int x = 0; x < width; x += 50) {
      painter.fillRect(x, y, 50, 50, QColor::fromHsv((x + y) / 7 % 360, 160, 200));
    }
  }
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, 90);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  const fs::path image = dir / "kelvara-preview-bench.img";

  kelvara::bench::SyntheticVolumeSpec spec;
  spec.VolumeBytes = std::int64_t{1} << 30;
  spec.Folders = 100;
  spec.Files = files;
  spec.MaxFileClusters = 128;
  spec.SizeSkew = 3;
  kelvara::bench::SyntheticVolume volume;
  std::string why;
  if (!kelvara::bench::WriteSyntheticVolume(image, spec, volume, why)) {
    std::fprintf(stderr, "kelvara-preview-bench: %s\n", why.c_str());
    return 1;
  }
  kelvara::platform::DriveTable drives;
  drives.Add(kelvara::platform::MakeFileSource({image.string(), 0, 0, 0}));
  kelvara::engine::ScanSession session;
  session.Drives = &drives;
  kelvara::engine::ScanFrontEnd quiet;
  if (kelvara::engine::CheckScanStart(session, "C:") != kelvara::engine::StartCheck::Ready ||
      kelvara::engine::RunScan(session, quiet) != kelvara::engine::ScanOutcome::Results) {
    std::fprintf(stderr, "kelvara-preview-bench: the scan of %s found nothing\n",
                 image.string().c_str());
    fs::remove(image);
    return 1;
  }

  kelvara::gui::PreviewPane pane;
  pane.resize(480, 360);
  pane.show();
  Figures reads;
  Figures shows;
  std::int64_t bytes = 0;
  int shown = 0;
  for (const std::string& section : session.Catalog.ReadSections()) {
    for (const kelvara::engine::NamedEntry& file : session.Catalog.ReadEntries(section)) {
      const std::int64_t offset = kelvara::recovery::UsableRecordOffset(session, &file.Entry);
      const Clock::time_point read_start = Clock::now();
      const kelvara::recovery::PreviewBytes content =
          kelvara::recovery::ReadPreview(session, offset, file.Name);
      reads.Add(Milliseconds(Clock::now() - read_start));
      const Clock::time_point show_start = Clock::now();
      pane.Show(QString::fromStdString(file.Name), content);
      QCoreApplication::processEvents();
      shows.Add(Milliseconds(Clock::now() - show_start));
      bytes += static_cast<std::int64_t>(content.Bytes.size());
      ++shown;
    }
  }
  fs::remove(image);
  std::printf("files previewed: %d (%.1f KiB read each on average)\n", shown,
              shown > 0 ? static_cast<double>(bytes) / shown / 1024.0 : 0.0);
  std::printf("read from the volume: median %.3f ms, slowest %.3f ms\n", reads.Median(),
              reads.Slowest());
  std::printf("shown in the pane:    median %.3f ms, slowest %.3f ms\n", shows.Median(),
              shows.Slowest());

  const auto picture = [&pane](const char* label, const QByteArray& encoded) {
    // Read whole from memory, as ReadPreview hands a file on.
    kelvara::recovery::PreviewBytes content;
    content.Status = kelvara::recovery::PreviewStatus::Read;
    content.Bytes.assign(encoded.begin(), encoded.end());
    content.FileSize = encoded.size();
    const Clock::time_point start = Clock::now();
    pane.Show("picture", content);
    QCoreApplication::processEvents();
    (void)pane.grab();  // the fitted picture drawn once
    std::printf("%s (%.1f MiB): shown in %.1f ms\n", label,
                static_cast<double>(encoded.size()) / (1 << 20),
                Milliseconds(Clock::now() - start));
  };
  picture("JPEG 6000 x 4000", Encoded(6000, 4000, "JPEG"));
  picture("PNG 1200 x 800", Encoded(1200, 800, "PNG"));
  picture("text of one 64 KiB line", QByteArray(64 << 10, 'x'));
  QByteArray prose;
  while (prose.size() < (64 << 10)) {
    prose.append("The quick brown fox jumps over the lazy dog.\n");
  }
  picture("text of 64 KiB in short lines", prose.left(64 << 10));
  return 0;
}
