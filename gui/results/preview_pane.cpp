/*
 * Shows a file's bytes as a picture, as text or as a hex dump, or a message when there are none to
 * show. Show() stores the name and status, empties the views and lets ShowBytes choose: a picture
 * that decodes, then text, then the dump. That choice is left in fields such as kind_ and
 * note_reason_, from which ApplyTexts words the message, note and caption, so it has to run after
 * each choice. SetTexts can thus change the language without having the bytes again. The decoding
 * functions keep no state and touch no widget.
 */
#include "gui/results/preview_pane.h"

#include <QBuffer>
#include <QEvent>
#include <QFontDatabase>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QVBoxLayout>
#include <array>

namespace kelvara::gui {

namespace {

QString DefaultText(shell::TextId id) {
  const std::string_view text = shell::EntryOf(id).Default;
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Tab, line feed, form feed and carriage return are the control characters a
// text holds; any other (C0, DEL, C1) marks bytes that are no text.
bool IsText(const QString& text) {
  // A single U+0000 is enough to refuse the whole, which sends such bytes on to the hex dump. An
  // empty text passes.
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if ((u < 0x20 && u != '\t' && u != '\n' && u != '\f' && u != '\r') ||
        (u >= 0x7F && u <= 0x9F)) {
      return false;
    }
  }
  return true;
}

// The length of bytes without a UTF-8 sequence that the end cuts off.
qsizetype WithoutCutUtf8(QByteArrayView bytes) {
  // Looks back from the end for the byte that begins the last sequence and compares the length it
  // calls for with the bytes that are there. 61 C3 ends in a lead byte of two with only one
  // present, so 1 is returned; 61 C3 A9 is complete, so 3. Four continuation bytes in a row belong
  // to no valid sequence: the size stays, and the decoder refuses them.
  const qsizetype size = bytes.size();
  for (qsizetype back = 1; back <= 4 && back <= size; ++back) {
    const auto b = static_cast<std::uint8_t>(bytes[size - back]);
    if ((b & 0xC0) == 0x80) {
      continue;  // a continuation byte: the sequence began further back
    }
    // An ASCII byte needs 1 and so ends the search with nothing taken off.
    const qsizetype needed = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return needed > back ? size - back : size;
  }
  return size;
}

std::optional<QString> DecodeWith(QStringConverter::Encoding encoding, QByteArrayView bytes) {
  // Stateless makes an incomplete sequence at the end an error instead of keeping it for a next
  // call, which is why a cut end has to be trimmed before.
  QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) {
    return std::nullopt;
  }
  return text;
}

// The characters of Windows-1252 at 0x80 to 0x9F; 0 where it has none.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

std::optional<QString> DecodeSingleByte(QByteArrayView bytes) {
  // One character for each byte, so the text has its final length at once; the loop fills every
  // place unless it gives up and drops the text.
  QString text(bytes.size(), Qt::Uninitialized);
  QChar* out = text.data();
  for (const char byte : bytes) {
    const auto b = static_cast<std::uint8_t>(byte);
    // Outside 0x80 to 0x9F a byte is its own code point: 0xE9 is U+00E9. 0x80 goes through the
    // table to U+20AC, and 0x81, which has no character there, refuses the whole text.
    char16_t u = b;
    if (b >= 0x80 && b <= 0x9F) {
      u = kWindows1252High[b - 0x80];
      if (u == 0) {
        return std::nullopt;
      }
    }
    *out++ = QChar(u);
  }
  return text;
}

// Wrapping at word boundaries lays a run of this many characters without a
// blank (minified code, a base64 block) out in a time that grows with its
// square: 64 KiB of it take a third of a second. Such a text is wrapped
// anywhere, which costs as much as any other.
constexpr qsizetype kLongestWord = 1000;

bool HasLongWord(const QString& text) {
  qsizetype run = 0;
  for (const QChar c : text) {
    // Line ends count as blanks too. A run of exactly 1000 characters still wraps by words; the
    // 1001st ends the search.
    run = c.isSpace() ? 0 : run + 1;
    if (run > kLongestWord) {
      return true;
    }
  }
  return false;
}

}  // namespace

// The lookup is passed in, so a language pack and the built-in defaults fill the texts in the same
// way. A new member needs its line here to get either.
PreviewPaneTexts PreviewPaneTexts::From(const std::function<QString(shell::TextId)>& text) {
  using shell::TextId;
  PreviewPaneTexts texts;
  texts.Name = text(TextId::PreviewName);
  texts.Empty = text(TextId::PreviewEmpty);
  texts.OnlyBeginning = text(TextId::PreviewOnlyBeginning);
  texts.PictureSize = text(TextId::PreviewPictureSize);
  texts.TooLarge = text(TextId::PreviewTooLarge);
  texts.NotDecoded = text(TextId::PreviewNotDecoded);
  texts.NoData = text(TextId::PreviewNoData);
  texts.NoRecord = text(TextId::PreviewNoRecord);
  texts.Unsound = text(TextId::PreviewUnsound);
  texts.Unreadable = text(TextId::PreviewUnreadable);
  return texts;
}

PreviewPaneTexts PreviewPaneTexts::Defaults() {
  return From(DefaultText);
}

// Goes by a byte order mark if there is one, else tries UTF-8 and then Windows-1252; gives nothing
// when the result is no text. cut says that the bytes stop before the file does: only then is an
// incomplete character at the end trimmed, while in a whole file it is an error of that encoding.
std::optional<QString> DecodePreviewText(QByteArrayView bytes, bool cut) {
  const auto starts = [&](std::initializer_list<std::uint8_t> mark) {
    // Without this test the loop would read past the end of bytes shorter than the mark.
    if (bytes.size() < static_cast<qsizetype>(mark.size())) {
      return false;
    }
    qsizetype i = 0;
    for (const std::uint8_t b : mark) {
      if (static_cast<std::uint8_t>(bytes[i++]) != b) {
        return false;
      }
    }
    return true;
  };
  std::optional<QString> text;
  if (starts({0xFF, 0xFE}) || starts({0xFE, 0xFF})) {
    const bool little = static_cast<std::uint8_t>(bytes[0]) == 0xFF;
    QByteArrayView units = bytes.sliced(2);
    if (cut) {
      // Drops half a unit at the end: 7 bytes become 6.
      units.truncate(units.size() / 2 * 2);
      // A high surrogate whose low half the cut took.
      if (units.size() >= 2) {
        // The high byte of the last unit is the last byte in little endian and the one before it
        // in big endian; D8 to DB there means a high surrogate.
        const auto high = static_cast<std::uint8_t>(units[units.size() - (little ? 1 : 2)]);
        if (high >= 0xD8 && high <= 0xDB) {
          units.chop(2);
        }
      }
    }
    text = DecodeWith(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE, units);
  } else {
    const QByteArrayView body = starts({0xEF, 0xBB, 0xBF}) ? bytes.sliced(3) : bytes;
    text = DecodeWith(QStringConverter::Utf8, cut ? body.first(WithoutCutUtf8(body)) : body);
    // Equal sizes mean that no UTF-8 mark was taken off. Bytes that announce UTF-8 and then break
    // it are not tried as Windows-1252, where all but five byte values have a character.
    if (!text && body.size() == bytes.size()) {
      text = DecodeSingleByte(bytes);
    }
  }
  if (!text || !IsText(*text)) {
    return std::nullopt;
  }
  return text;
}

QString HexDump(QByteArrayView bytes) {
  constexpr qsizetype kPerLine = 16;
  // "00000000  " + 16 x "xx " + one gap + " |" + 16 + "|\n"
  constexpr qsizetype kLineLength = 10 + 3 * kPerLine + 1 + 2 + kPerLine + 2;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Written as ASCII bytes first: one character at a time into a QString
  // costs several times as much.
  QByteArray out;
  // An upper bound: 20 bytes make (20 + 15) / 16 = 2 lines of 79 characters, 158 in all. The last
  // line may be shorter, as its right-hand column is not filled up.
  out.reserve((bytes.size() + kPerLine - 1) / kPerLine * kLineLength);
  for (qsizetype at = 0; at < bytes.size(); at += kPerLine) {
    // The offset as eight hex digits, highest first: the second line, at 16, begins with 00000010.
    for (int shift = 28; shift >= 0; shift -= 4) {
      out.append(kDigits[(static_cast<std::uint64_t>(at) >> shift) & 0xF]);
    }
    out.append("  ");
    const qsizetype count = std::min(kPerLine, bytes.size() - at);
    for (qsizetype i = 0; i < kPerLine; ++i) {
      if (i == kPerLine / 2) {
        out.append(' ');
      }
      if (i < count) {
        const auto b = static_cast<std::uint8_t>(bytes[at + i]);
        out.append(kDigits[b >> 4]);
        out.append(kDigits[b & 0xF]);
        out.append(' ');
      } else {
        // Three blanks for each missing byte keep the bar of a short last line under those of the
        // lines above.
        out.append("   ");
      }
    }
    out.append(" |");
    for (qsizetype i = 0; i < count; ++i) {
      const auto b = static_cast<std::uint8_t>(bytes[at + i]);
      out.append(b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.');
    }
    out.append("|\n");
  }
  return QString::fromLatin1(out);
}

namespace {

// Whether reader, over bytes, knows a picture format it may read: vector
// formats are left out.
bool CanReadPicture(QImageReader& reader) {
  // Has to be set before canRead(), so that the bytes themselves settle the format. The prefix
  // test below also covers "svgz".
  reader.setDecideFormatFromContent(true);
  return reader.canRead() && !reader.format().toLower().startsWith("svg");
}

}  // namespace

bool IsPictureFormat(QByteArrayView bytes) {
  // fromRawData makes no copy, so the bytes have to stay in place as long as the buffer and the
  // reader use them, here until the return.
  QByteArray data = QByteArray::fromRawData(bytes.data(), bytes.size());
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  return CanReadPicture(reader);
}

// There are three outcomes: an unknown format leaves Recognized false; a known one that fails to
// decode has Recognized true and a null Image; a decoded one has its Image and PixelSize as well.
// ShowBytes tells the second case in a note.
PreviewPicture DecodePreviewPicture(QByteArrayView bytes) {
  PreviewPicture picture;
  QByteArray data = QByteArray::fromRawData(bytes.data(), bytes.size());
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  if (!CanReadPicture(reader)) {
    return picture;
  }
  picture.Recognized = true;
  reader.setAutoTransform(true);
  // Asked before read(), so that a large picture is known to be one before it is decoded; not
  // every format can tell, and the size is then invalid.
  const QSize stored = reader.size();
  const QSize bound(kPreviewLargestSide, kPreviewLargestSide);
  const bool large =
      stored.isValid() && (stored.width() > bound.width() || stored.height() > bound.height());
  // Here the format's own reader scales as part of decoding. Formats without this option are
  // decoded in full and scaled after it.
  if (large && reader.supportsOption(QImageIOHandler::ScaledSize)) {
    reader.setScaledSize(stored.scaled(bound, Qt::KeepAspectRatio));
  }
  QImage image = reader.read();
  if (image.isNull()) {
    return picture;
  }
  picture.PixelSize = stored.isValid() ? stored : image.size();
  // PixelSize tells the picture's own size, not the reduced one's. reader.size() is the size as
  // stored, before the turn, so a stored 4000 x 3000 with a quarter turn is given as 3000 x 4000.
  // The flag is set for a turn of 270 degrees too.
  if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90)) {
    picture.PixelSize.transpose();
  }
  if (image.width() > bound.width() || image.height() > bound.height()) {
    image = image.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  picture.Image = std::move(image);
  return picture;
}

// A picture drawn centred in the widget, scaled down to fit it with its aspect
// kept, never enlarged past one picture pixel a pixel of the desktop's scale.
class PictureView : public QWidget {
 public:
  explicit PictureView(QWidget* parent) : QWidget(parent) {
    // Ignored both ways, so that a large picture cannot push the pane wider or higher: the view
    // takes the room the layout gives it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  }

  void SetImage(QImage image) {
    image_ = std::move(image);
    // paintEvent compares sizes only, so without this a new picture of the same size would be
    // painted as the old one.
    scaled_ = QPixmap();
    update();
  }
  [[nodiscard]] const QImage& Image() const { return image_; }

  // The picture's size on the pane.
  [[nodiscard]] QSize Drawn() const {
    QSize size = image_.size();
    // In a view of 400 x 400 a picture of 800 x 600 becomes 400 x 300, and one of 100 x 50 stays
    // as it is.
    if (size.width() > width() || size.height() > height()) {
      size.scale(this->size(), Qt::KeepAspectRatio);
    }
    return size;
  }

  QSize sizeHint() const override { return {160, 120}; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    (void)event;
    if (image_.isNull()) {
      return;
    }
    const QSize drawn = Drawn();
    if (drawn.isEmpty()) {
      return;
    }
    const qreal ratio = devicePixelRatioF();
    // At a device ratio of 2, a drawn size of 400 x 300 is 800 x 600 device pixels: a picture of
    // just that size is then painted without any scaling. The copy is kept until the view's size,
    // the ratio or the picture changes.
    const QSize device = (QSizeF(drawn) * ratio).toSize();
    if (scaled_.isNull() || scaled_.size() != device) {
      // Drawn() has already kept the aspect. Keeping it a second time could round one side a pixel
      // short, and the copy would then fail the size test at every paint.
      scaled_ =
          QPixmap::fromImage(device == image_.size() ? image_
                                                     : image_.scaled(device, Qt::IgnoreAspectRatio,
                                                                     Qt::SmoothTransformation));
      // Tells drawPixmap that the 800 x 600 copy covers 400 x 300 units; without it the picture
      // would come out twice as large.
      scaled_.setDevicePixelRatio(ratio);
    }
    QPainter painter(this);
    const QPoint at((width() - drawn.width()) / 2, (height() - drawn.height()) / 2);
    painter.drawPixmap(at, scaled_);
  }

 private:
  QImage image_;
  QPixmap scaled_;
};

PreviewPane::PreviewPane(const PreviewPaneTexts& texts, QWidget* parent)
    : QWidget(parent), texts_(texts) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  title_ = new QLabel(this);
  // A label left to guess the format could take a name with tags in it for rich text.
  title_->setTextFormat(Qt::PlainText);
  // The width is ignored so that a long name cannot widen the pane; ElideTitle fits the name to
  // the width there is.
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  // The label gets its width from the layout, after the text was set, so eventFilter elides the
  // name again at each resize.
  title_->installEventFilter(this);
  layout->addWidget(title_);

  note_ = new QLabel(this);
  note_->setTextFormat(Qt::PlainText);
  note_->setWordWrap(true);
  note_->hide();
  layout->addWidget(note_);

  pages_ = new QStackedWidget(this);
  layout->addWidget(pages_, 1);

  message_ = new QLabel(pages_);
  message_->setTextFormat(Qt::PlainText);
  message_->setWordWrap(true);
  message_->setAlignment(Qt::AlignCenter);
  message_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  pages_->addWidget(message_);

  text_ = new QPlainTextEdit(pages_);
  text_->setReadOnly(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text_->setUndoRedoEnabled(false);
  pages_->addWidget(text_);

  picture_page_ = new QWidget(pages_);
  auto* picture_layout = new QVBoxLayout(picture_page_);
  picture_layout->setContentsMargins(0, 0, 0, 0);
  picture_ = new PictureView(picture_page_);
  picture_layout->addWidget(picture_, 1);
  caption_ = new QLabel(picture_page_);
  caption_->setTextFormat(Qt::PlainText);
  caption_->setAlignment(Qt::AlignHCenter);
  caption_->setWordWrap(true);
  picture_layout->addWidget(caption_);
  pages_->addWidget(picture_page_);

  // Comes last because it uses the widgets made above.
  Clear();
}

PreviewPane::~PreviewPane() = default;

void PreviewPane::Clear() {
  kind_ = PreviewKind::Empty;
  name_.clear();
  note_reason_ = NoteReason::None;
  text_->clear();
  picture_->SetImage({});
  pages_->setCurrentWidget(message_);
  ApplyTexts();
  ElideTitle();
}

void PreviewPane::Show(const QString& name, const recovery::PreviewBytes& content) {
  name_ = name;
  // A damaged name may hold line breaks; the title stays one line.
  for (QChar& c : name_) {
    if (c.unicode() < 0x20) {
      c = QChar(u' ');
    }
  }
  // Kept for ApplyTexts, which words the message from it again when the language changes.
  status_ = content.Status;
  note_reason_ = NoteReason::None;
  // Both views are emptied first because ShowBytes fills one at most, and Picture() hands out the
  // view's image whichever page is in front.
  text_->clear();
  picture_->SetImage({});
  ShowBytes(content);
  ApplyTexts();
  ElideTitle();
}

void PreviewPane::ShowBytes(const recovery::PreviewBytes& content) {
  using recovery::PreviewStatus;
  // With any other status the bytes are not looked at, and ApplyTexts words the message from
  // status_.
  if (content.Status != PreviewStatus::Read && content.Status != PreviewStatus::TooLarge) {
    kind_ = PreviewKind::Message;
    pages_->setCurrentWidget(message_);
    return;
  }
  const QByteArrayView all(content.Bytes.data(), static_cast<qsizetype>(content.Bytes.size()));
  // A picture is decoded from all the bytes, while text and dump show only this beginning. cut is
  // true when the file goes on past what was read, or what was read goes on past head.
  const QByteArrayView head = all.first(
      std::min<qsizetype>(all.size(), static_cast<qsizetype>(recovery::kPreviewTextBytes)));
  const bool cut = content.Longer || head.size() < all.size();
  // Rounded up to whole KiB: 1 byte counts as 1, 65536 bytes as 64 and 65537 as 65.
  shown_kib_ = (head.size() + 1023) / 1024;
  // A file read as a picture by its name alone (a large "photo.jpg" that is
  // a text) is shown as its bytes are.
  if (content.Status == PreviewStatus::TooLarge && IsPictureFormat(head)) {
    note_reason_ = NoteReason::TooLarge;
    ShowInView(HexDump(head), true);
    return;
  }
  // Only a picture read whole is decoded: a cut one would be drawn with its
  // missing part filled in.
  PreviewPicture picture;
  if (!content.Longer) {
    picture = DecodePreviewPicture(all);
  }
  if (!picture.Image.isNull()) {
    kind_ = PreviewKind::Picture;
    picture_->SetImage(picture.Image);
    picture_size_ = picture.PixelSize;
    pages_->setCurrentWidget(picture_page_);
    return;
  }
  // An empty file that was read whole ends here, as an empty text without a note.
  if (const std::optional<QString> text = DecodePreviewText(head, cut)) {
    note_reason_ = cut ? NoteReason::OnlyBeginning : NoteReason::None;
    ShowInView(*text, false);
    return;
  }
  // Bytes that stop early were not decoded above, so their beginning is asked for its format;
  // otherwise Recognized already tells. NotDecoded outranks OnlyBeginning, so a picture cut short
  // gets the first note only.
  const bool picture_format = content.Longer ? IsPictureFormat(head) : picture.Recognized;
  note_reason_ = picture_format ? NoteReason::NotDecoded
                 : cut          ? NoteReason::OnlyBeginning
                                : NoteReason::None;
  ShowInView(HexDump(head), true);
}

void PreviewPane::ShowInView(const QString& text, bool hex) {
  kind_ = hex ? PreviewKind::Hex : PreviewKind::Text;
  // Font and wrapping are set while the view is still empty, as Show has just cleared it, so that
  // a long text is laid out in its final form only.
  text_->setFont(hex ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : font());
  text_->setLineWrapMode(hex ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
  // Matters for text alone, as the dump is not wrapped at all.
  text_->setWordWrapMode(HasLongWord(text) ? QTextOption::WrapAnywhere
                                           : QTextOption::WrapAtWordBoundaryOrAnywhere);
  text_->setPlainText(text);
  text_->moveCursor(QTextCursor::Start);
  pages_->setCurrentWidget(text_);
}

void PreviewPane::ApplyTexts() {
  using recovery::PreviewStatus;
  setAccessibleName(texts_.Name);
  text_->setAccessibleName(texts_.Name);
  picture_->setAccessibleName(texts_.Name);
  if (kind_ == PreviewKind::Empty) {
    message_->setText(texts_.Empty);
  } else if (kind_ == PreviewKind::Message) {
    switch (status_) {
      case PreviewStatus::NoData:
        message_->setText(texts_.NoData);
        break;
      case PreviewStatus::Unsound:
        message_->setText(texts_.Unsound);
        break;
      case PreviewStatus::Unreadable:
        message_->setText(texts_.Unreadable);
        break;
      // Takes any status without a case of its own, so a new one reads as NoRecord until it is
      // added here.
      default:
        message_->setText(texts_.NoRecord);
        break;
    }
  }
  QString note;
  switch (note_reason_) {
    case NoteReason::None:
      break;
    case NoteReason::OnlyBeginning:
      note = texts_.OnlyBeginning.arg(shown_kib_);
      break;
    case NoteReason::TooLarge:
      // The shift turns bytes into MiB: 16777216 >> 20 is 16.
      note = texts_.TooLarge.arg(recovery::kPreviewPictureBytes >> 20);
      break;
    case NoteReason::NotDecoded:
      note = texts_.NotDecoded;
      break;
  }
  note_->setText(note);
  // A hidden label takes no height, so the page below moves up when there is no note.
  note_->setVisible(!note.isEmpty());
  // A screen reader tells the state or the note with the pane's name.
  setAccessibleDescription(
      kind_ == PreviewKind::Empty || kind_ == PreviewKind::Message ? message_->text() : note);
  if (kind_ == PreviewKind::Picture) {
    // The size given is the picture's own, not the one it is reduced to for the pane.
    caption_->setText(texts_.PictureSize.arg(picture_size_.width()).arg(picture_size_.height()));
    picture_->setAccessibleDescription(caption_->text());
  } else {
    // Otherwise Caption() and a screen reader would still tell the size of the picture before.
    caption_->clear();
    picture_->setAccessibleDescription({});
  }
}

void PreviewPane::SetTexts(const PreviewPaneTexts& texts) {
  texts_ = texts;
  ApplyTexts();
}

void PreviewPane::ElideTitle() {
  // Elided from the full name_, not from the label's text, so that a name shortened in a narrow
  // pane comes back when the pane is widened. Cutting in the middle keeps the end of the name,
  // where an extension stands.
  title_->setText(title_->fontMetrics().elidedText(name_, Qt::ElideMiddle, title_->width()));
  title_->setVisible(!name_.isEmpty());
}

bool PreviewPane::eventFilter(QObject* watched, QEvent* event) {
  // The resize is only watched: the event goes on to the base class, and the label still gets it.
  if (watched == title_ && event->type() == QEvent::Resize) {
    ElideTitle();
  }
  return QWidget::eventFilter(watched, event);
}

QString PreviewPane::Title() const {
  // The name as elided, so it may be shorter than the one given to Show.
  return title_->text();
}
QString PreviewPane::Message() const {
  // message_ keeps its last text while another page is in front, so kind_ decides whether it
  // counts.
  return kind_ == PreviewKind::Empty || kind_ == PreviewKind::Message ? message_->text()
                                                                      : QString();
}
QString PreviewPane::Note() const {
  return note_->text();
}
QString PreviewPane::ShownText() const {
  return kind_ == PreviewKind::Text || kind_ == PreviewKind::Hex ? text_->toPlainText() : QString();
}
QImage PreviewPane::Picture() const {
  return picture_->Image();
}
QString PreviewPane::Caption() const {
  return caption_->text();
}
QSize PreviewPane::DrawnPictureSize() const {
  // Worked out from the view's present size, so it changes when the pane is resized.
  return picture_->Drawn();
}

}  // namespace kelvara::gui
