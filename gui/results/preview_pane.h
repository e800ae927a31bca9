#pragma once
// The results window's preview pane: the selected file's contents as read
// from the volume (recovery/preview_bytes.h), shown without any outside
// program. A picture Qt can decode is shown scaled to the pane; bytes that
// decode as text are shown as plain text; anything else as a hex view. Only
// the first kPreviewTextBytes of a text or of a hex view are shown. What
// the pane shows is taken from the bytes, never from the name alone, and
// nothing a volume holds (its names, its texts) is ever read as markup.

#include <QByteArrayView>
#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "recovery/preview_bytes.h"
#include "shell/texts.h"

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace kelvara::gui {

// The pane's texts, from the language pack; the defaults are its English texts.
struct PreviewPaneTexts {
  QString Name;           // the pane's name for screen readers
  QString Empty;          // nothing selected
  QString OnlyBeginning;  // "%1": KiB shown
  QString PictureSize;    // "%1" by "%2" pixels
  QString TooLarge;       // "%1": the largest picture, in MiB
  QString NotDecoded;     // a picture's header, but no picture
  QString NoData;
  QString NoRecord;
  QString Unsound;
  QString Unreadable;

  // Every text through look-up (LanguagePack::Text, as UTF-8).
  [[nodiscard]] static PreviewPaneTexts From(const std::function<QString(shell::TextId)>& text);
  // The built-in English texts.
  [[nodiscard]] static PreviewPaneTexts Defaults();
};

// What the pane shows.
enum class PreviewKind {
  Empty,    // nothing selected
  Message,  // why the file's contents are not shown
  Text,
  Picture,
  Hex,
};

// bytes as text when they are text: UTF-16 after its byte-order mark, UTF-8
// (after a mark or without one), otherwise one byte a character (Windows-1252).
// Nothing when the text holds a control character other than tab, line feed,
// form feed or carriage return, or bytes that no such encoding gives. A
// character cut off at the end of bytes (cut: bytes are only the file's
// beginning) is left out.
[[nodiscard]] std::optional<QString> DecodePreviewText(QByteArrayView bytes, bool cut);

// Lines of 16 bytes: the offset (8 hex digits), the bytes in hex (a gap after
// the eighth), and the printable ASCII ones ("." for the others).
[[nodiscard]] QString HexDump(QByteArrayView bytes);

// A picture decoded from bytes, as far as the pane keeps it.
struct PreviewPicture {
  // Null when Qt reads no picture from the bytes.
  QImage Image;
  // The picture's own size in pixels (Image may be smaller: see
  // kPreviewLargestSide).
  QSize PixelSize;
  // Qt knows the format of the bytes (whether or not it could decode them).
  bool Recognized = false;
};

// A decoded picture is kept at most this many pixels wide and high, about a
// 4K screen's width: the pane is never larger, and a 50-megapixel photograph
// held whole would take 200 MB.
inline constexpr int kPreviewLargestSide = 4096;

// bytes as a picture when Qt reads one from them, by their content, turned as
// its EXIF orientation says. Vector formats, which can name other files to
// draw, are left out.
[[nodiscard]] PreviewPicture DecodePreviewPicture(QByteArrayView bytes);
// Whether bytes begin as a picture of a format Qt reads (and the pane draws),
// without decoding it.
[[nodiscard]] bool IsPictureFormat(QByteArrayView bytes);

class PictureView;

class PreviewPane : public QWidget {
  Q_OBJECT

 public:
  explicit PreviewPane(const PreviewPaneTexts& texts = PreviewPaneTexts::Defaults(),
                       QWidget* parent = nullptr);
  ~PreviewPane() override;

  // The file called name (from the volume: shown as plain text) with what
  // ReadPreview read of it.
  void Show(const QString& name, const recovery::PreviewBytes& content);
  // Back to the empty state ("Select a file to see its contents").
  void Clear();
  // New texts (another language); what is shown is shown again in them.
  void SetTexts(const PreviewPaneTexts& texts);

  // What is shown, for the window and for tests.
  [[nodiscard]] PreviewKind Kind() const { return kind_; }
  // The name over the contents (elided to the pane's width).
  [[nodiscard]] QString Title() const;
  // The message of the Empty and Message states.
  [[nodiscard]] QString Message() const;
  // The line over the contents ("Only the first 64 KiB ..."); empty when none.
  [[nodiscard]] QString Note() const;
  // The text or hex view's text.
  [[nodiscard]] QString ShownText() const;
  // The picture as decoded, and its caption.
  [[nodiscard]] QImage Picture() const;
  [[nodiscard]] QString Caption() const;
  // The size the picture is drawn at (fitted to the pane, never enlarged).
  [[nodiscard]] QSize DrawnPictureSize() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Why a note stands over the contents.
  enum class NoteReason { None, OnlyBeginning, TooLarge, NotDecoded };

  void ShowBytes(const recovery::PreviewBytes& content);
  void ShowInView(const QString& text, bool hex);
  // The message, note and caption in the current texts.
  void ApplyTexts();
  void ElideTitle();

  PreviewPaneTexts texts_;
  PreviewKind kind_ = PreviewKind::Empty;
  QString name_;
  recovery::PreviewStatus status_ = recovery::PreviewStatus::NoRecord;
  NoteReason note_reason_ = NoteReason::None;
  QSize picture_size_;       // the picture's own size, for its caption
  qsizetype shown_kib_ = 0;  // the KiB a cut text or hex view shows (rounded up)
  QLabel* title_ = nullptr;
  QLabel* note_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QLabel* message_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
  QWidget* picture_page_ = nullptr;
  PictureView* picture_ = nullptr;
  QLabel* caption_ = nullptr;
};

}  // namespace kelvara::gui
